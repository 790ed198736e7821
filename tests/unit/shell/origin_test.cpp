// The one origin rule of the window shell: the origin a page has (for
// local-content responses and kept permission answers) and the page address
// a bridge call keeps when its sender and the current page may differ.
#include <gtest/gtest.h>

#include <string>

#include "mistlane/shell/origin.hpp"

namespace mistlane::shell {
namespace {

// Local content has a custom-scheme origin and an http and https pair. Tests that use the custom
// form pass it for both local origins.
constexpr const char* custom_local = "mistlane://localhost";
constexpr const char* http_local = "http://mistlane.localhost";
constexpr const char* https_local = "https://mistlane.localhost";

// An origin is plain text here: scheme, host and a port that is not the default for http and
// https, or "null" when there is no such triple. A custom scheme would be "null" too and gets an
// origin of its own only by matching a local origin passed in.
TEST(PageOrigin, TupleOpaqueAndLocalOrigins) {
    struct row {
        const char* name;
        std::string address;
        std::string plain, secure;
        std::string origin;
    };
    // The localhost.evil row begins with the very text of the local origin, so a comparison by
    // prefix would take it for local. Port 443 is the default of https and is left out, while 8080
    // stays. Without a local origin, an http address still gets its ordinary one.
    const row rows[] = {
        {"http with port", "http://127.0.0.1:8080/a/b?c", custom_local, custom_local, "http://127.0.0.1:8080"},
        {"https default port left out", "https://app.mistlane.app:443/?app=desktop", custom_local, custom_local,
         "https://app.mistlane.app"},
        {"IPv6 host", "http://[::1]:9000/", custom_local, custom_local, "http://[::1]:9000"},
        {"custom local scheme, a page", "mistlane://localhost/index.html?x=1#y", custom_local, custom_local,
         custom_local},
        {"custom local scheme, the root", "mistlane://localhost", custom_local, custom_local, custom_local},
        {"custom scheme of another host is opaque", "mistlane://other/", custom_local, custom_local, "null"},
        {"a longer host is not the local one", "mistlane://localhost.evil/", custom_local, custom_local, "null"},
        {"http local origin", "http://mistlane.localhost/app", http_local, https_local, http_local},
        {"https local origin", "https://mistlane.localhost/app", http_local, https_local, https_local},
        {"no local origin given", "http://mistlane.localhost/app", "", "", "http://mistlane.localhost"},
        {"data address is opaque", "data:text/html,hi", custom_local, custom_local, "null"},
        {"about:blank is opaque", "about:blank", custom_local, custom_local, "null"},
        {"empty address", "", custom_local, custom_local, "null"},
        {"not an address", "not an address", custom_local, custom_local, "null"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(page_origin(r.address, r.plain, r.secure), r.origin);
    }
}

// When the origins agree, the current address is returned and not the sender's; when they do not,
// the result is empty.
TEST(TrustedPageAddress, KeptOnlyWhenSenderAndCurrentPageShareAnOrigin) {
    struct row {
        const char* name;
        std::string sender, current;
        std::string kept;
    };
    // Path and query may differ, but 8080 against 8081 is already another origin. In the
    // remote-to-local row, a call sent by a remote page must not count as one from the local page
    // that has since replaced it.
    const row rows[] = {
        {"same page", "https://app.example/a", "https://app.example/a", "https://app.example/a"},
        {"same origin, another path: the current address", "https://app.example/a", "https://app.example/b?x",
         "https://app.example/b?x"},
        {"local page to local page", "mistlane://localhost/index.html", "mistlane://localhost/other.html",
         "mistlane://localhost/other.html"},
        {"navigated to another origin", "https://app.example/a", "https://evil.example/", ""},
        {"navigated from remote to local", "https://evil.example/", "mistlane://localhost/index.html", ""},
        {"another port", "http://127.0.0.1:8080/", "http://127.0.0.1:8081/", ""},
        {"sender unknown", "", "https://app.example/a", ""},
        {"no current address", "https://app.example/a", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(trusted_page_address(r.sender, r.current, custom_local, custom_local), r.kept);
    }
}

}  // namespace
}  // namespace mistlane::shell
