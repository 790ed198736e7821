#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "mistlane/manifest/permissions.hpp"
#include "mistlane/shell/access.hpp"

namespace mistlane::shell::access {
namespace {

constexpr std::array<std::string_view, 1> protocols{served_protocol};
// The two back ends' local-content origins.
const local_origin_settings gtk_origin{"mistlane://localhost", "mistlane://localhost", protocols};
const local_origin_settings win_origin{"http://mistlane.localhost", "https://mistlane.localhost", protocols};

constexpr std::string_view web_app = "https://app.mistlane.app/home?app=desktop";
constexpr std::string_view gtk_local = "mistlane://localhost/";
constexpr std::string_view win_local = "http://mistlane.localhost/";

const manifest::permission_data& permissions() {
    static const auto data = manifest::make_permission_data();
    return *data;
}

struct check_row {
    const char* name;
    std::string_view identifier;
    std::string_view window;
    std::string_view page;
    const local_origin_settings* origin;
    outcome expected;
    std::string message;  // for refusals
};

TEST(AccessCheck, DecidesByWindowOriginAndCommand) {
    const check_row rows[] = {
        {"web app in main, title query", "windows/get-title", "main", web_app, &gtk_origin, outcome::refused,
         "Command windows/get-title not allowed by ACL"},
        {"web app in main, title query (windows)", "windows/get-title", "main", web_app, &win_origin, outcome::refused,
         "Command windows/get-title not allowed by ACL"},
        {"web app in main, version query", "app/get-version", "main", web_app, &gtk_origin, outcome::refused,
         "Command app/get-version not allowed by ACL"},
        {"local page in main, title query", "windows/get-title", "main", gtk_local, &gtk_origin, outcome::allowed, ""},
        {"local page in main, title query (windows)", "windows/get-title", "main", win_local, &win_origin,
         outcome::allowed, ""},
        {"local page in main, maximise toggle", "windows/toggle-maximise", "main", gtk_local, &gtk_origin,
         outcome::allowed, ""},
        {"local page in main, set title", "windows/set-title", "main", gtk_local, &gtk_origin, outcome::refused,
         "Command windows/set-title not allowed by ACL"},
        {"local page in main, create web view", "webviews/create", "main", gtk_local, &gtk_origin, outcome::refused,
         "Command webviews/create not allowed by ACL"},
        {"local page in main, clear browsing data", "webviews/clear-browsing-data", "main", win_local, &win_origin,
         outcome::refused, "Command webviews/clear-browsing-data not allowed by ACL"},
        {"local page in main, default window icon", "app/get-default-window-icon", "main", gtk_local, &gtk_origin,
         outcome::refused, "Command app/get-default-window-icon not allowed by ACL"},
        {"splash page, version query", "app/get-version", "splash", gtk_local, &gtk_origin, outcome::refused,
         "Command app/get-version not allowed by ACL"},
        {"splash page, version query (windows)", "app/get-version", "splash", win_local, &win_origin, outcome::refused,
         "Command app/get-version not allowed by ACL"},
        {"window label that only starts with main", "app/get-version", "main2", gtk_local, &gtk_origin,
         outcome::refused, "Command app/get-version not allowed by ACL"},
        {"remote page, unknown name", "frobnicate", "main", web_app, &gtk_origin, outcome::refused,
         "Command frobnicate not allowed by ACL"},
        {"remote page, unknown command of a module", "windows/frobnicate", "main", web_app, &gtk_origin,
         outcome::refused, "Command windows/frobnicate not allowed by ACL"},
        {"sub-frame without an address, unknown name", "frobnicate", "main", "", &gtk_origin, outcome::refused,
         "Command frobnicate not allowed by ACL"},
        {"local page, unknown name", "frobnicate", "main", gtk_local, &gtk_origin, outcome::not_covered, ""},
        {"local splash page, unknown module command", "windows/frobnicate", "splash", win_local, &win_origin,
         outcome::not_covered, ""},
        {"local page, module name alone", "windows", "main", gtk_local, &gtk_origin, outcome::not_covered, ""},
        {"channel fetch from a remote page", channel_fetch_command, "main", web_app, &gtk_origin, outcome::exempt, ""},
        {"channel fetch from the splash page", channel_fetch_command, "splash", gtk_local, &gtk_origin, outcome::exempt,
         ""},
        {"sub-frame of another origin in main", "windows/get-title", "main", "https://ads.example.com/frame",
         &gtk_origin, outcome::refused, "Command windows/get-title not allowed by ACL"},
        {"look-alike host", "windows/get-title", "main", "http://mistlane.localhost.evil.com/", &win_origin,
         outcome::refused, "Command windows/get-title not allowed by ACL"},
        {"local host with credentials in main", "windows/get-title", "main", "http://user:pw@mistlane.localhost/",
         &win_origin, outcome::refused, "Command windows/get-title not allowed by ACL"},
        {"local host with a user name in main, https", "app/get-version", "main",
         "https://admin@mistlane.localhost/index.html", &win_origin, outcome::refused,
         "Command app/get-version not allowed by ACL"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto d = check(permissions(), *row.origin, {row.identifier, row.window, row.window, row.page});
        EXPECT_EQ(d.result, row.expected);
        EXPECT_EQ(d.message, row.message);
        if (row.expected == outcome::allowed) {
            ASSERT_EQ(d.entries.size(), 1u);
            ASSERT_EQ(d.entries[0]->window_patterns.size(), 1u);
            EXPECT_EQ(d.entries[0]->window_patterns[0], "main");
        } else {
            EXPECT_TRUE(d.entries.empty());
        }
    }
}

TEST(AccessCheck, EverySystemOpenerCommandIsRefusedToEveryPage) {
    const auto* opener = permissions().find_module("opener");
    ASSERT_NE(opener, nullptr);
    ASSERT_FALSE(opener->commands.empty());
    struct page {
        const char* name;
        std::string_view window;
        std::string_view address;
        const local_origin_settings* origin;
    };
    const page pages[] = {
        {"local main", "main", gtk_local, &gtk_origin},
        {"local main (windows)", "main", win_local, &win_origin},
        {"local splash", "splash", gtk_local, &gtk_origin},
        {"remote main", "main", web_app, &gtk_origin},
        {"sub-frame", "main", "", &win_origin},
    };
    for (const auto& cmd : opener->commands) {
        const std::string id = "opener/" + std::string(cmd.name);
        for (const auto& p : pages) {
            SCOPED_TRACE(id + " from " + p.name);
            const auto d = check(permissions(), *p.origin, {id, p.window, p.window, p.address});
            EXPECT_EQ(d.result, outcome::refused);
            EXPECT_EQ(d.message, "Command " + id + " not allowed by ACL");
        }
    }
}

TEST(AccessCheck, AWebViewPatternAloneCanHold) {
    // An entry that names only a web view pattern holds for that web view in
    // any window; a remote entry holds only for addresses its pattern matches.
    static constexpr std::string_view webview_pattern[] = {"panel-*"};
    static constexpr std::string_view window_pattern[] = {"main"};
    static constexpr manifest::grant_entry entries[] = {
        {{}, webview_pattern, manifest::origin_kind::local, {}, std::nullopt},
        {window_pattern, {}, manifest::origin_kind::remote, "https://app.mistlane.app/*", std::nullopt},
    };
    static constexpr manifest::grant_row rows[] = {{"windows", "get-title", entries}};
    manifest::permission_data data = permissions();
    data.grants = rows;

    struct row {
        const char* name;
        std::string_view window, webview, page;
        std::size_t entries;
    };
    const row table[] = {
        {"web view pattern, local", "other", "panel-1", gtk_local, 1},
        {"web view pattern, remote page", "other", "panel-1", "https://example.com/", 0},
        {"remote entry, matching address", "main", "main", web_app, 1},
        {"remote entry, other host", "main", "main", "https://app.mistlane.app.evil.com/", 0},
        {"remote entry, local page", "main", "main", gtk_local, 0},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.name);
        const auto d = check(data, gtk_origin, {"windows/get-title", r.window, r.webview, r.page});
        EXPECT_EQ(d.entries.size(), r.entries);
        EXPECT_EQ(d.result, r.entries > 0 ? outcome::allowed : outcome::refused);
    }
}

TEST(AccessCheck, AnExplicitRefusalWinsOverAGrant) {
    static constexpr std::string_view window_pattern[] = {"main"};
    static constexpr manifest::grant_entry entries[] = {
        {window_pattern, {}, manifest::origin_kind::local, {}, std::nullopt}};
    static constexpr manifest::grant_row refusals[] = {{"windows", "get-title", entries}};
    manifest::permission_data data = permissions();
    data.refusals = refusals;
    const auto refused = check(data, gtk_origin, {"windows/get-title", "main", "main", gtk_local});
    EXPECT_EQ(refused.result, outcome::refused);
    EXPECT_EQ(refused.message, "Command windows/get-title not allowed by ACL");
    const auto other = check(data, gtk_origin, {"windows/get-theme", "main", "main", gtk_local});
    EXPECT_EQ(other.result, outcome::allowed);
}

struct classify_row {
    const char* name;
    std::string_view address;
    const local_origin_settings* origin;
    page_kind expected;
};

TEST(AccessCheck, ClassifiesLocalAndRemotePages) {
    constexpr std::array<std::string_view, 1> assets{"assets"};
    const local_origin_settings with_assets{"http://mistlane.localhost", "https://mistlane.localhost", assets};
    const classify_row rows[] = {
        {"gtk root", "mistlane://localhost/", &gtk_origin, page_kind::local},
        {"gtk path, query, fragment", "mistlane://localhost/index.html?a=1#top", &gtk_origin, page_kind::local},
        {"gtk port ignored", "mistlane://localhost:8080/x", &gtk_origin, page_kind::local},
        {"gtk served protocol host", "mistlane://mistlane.localhost/", &gtk_origin, page_kind::local},
        {"gtk other host", "mistlane://other/", &gtk_origin, page_kind::remote},
        {"gtk host with suffix", "mistlane://localhost.evil.com/", &gtk_origin, page_kind::remote},
        {"gtk http localhost", "http://localhost/", &gtk_origin, page_kind::remote},
        {"gtk https page against a plain-only origin", "https://localhost/", &gtk_origin, page_kind::remote},
        {"gtk served protocol host on http", "http://mistlane.localhost/", &gtk_origin, page_kind::remote},
        {"windows root", "http://mistlane.localhost/", &win_origin, page_kind::local},
        {"windows upper case", "HTTP://MISTLANE.LOCALHOST/Index.html", &win_origin, page_kind::local},
        {"windows https variant", "https://mistlane.localhost/", &win_origin, page_kind::local},
        // Another port on the loopback is another program's server.
        {"windows other port", "http://mistlane.localhost:4321/", &win_origin, page_kind::remote},
        {"windows https other port", "https://mistlane.localhost:4443/", &win_origin, page_kind::remote},
        {"windows default port written out", "http://mistlane.localhost:80/", &win_origin, page_kind::local},
        {"windows https default port written out", "https://mistlane.localhost:443/", &win_origin, page_kind::local},
        // Credentials go to a server: an address with them is not the shell's
        // over http or https, whichever rule would take it.
        {"windows user and password", "http://user:pw@mistlane.localhost/", &win_origin, page_kind::remote},
        {"windows user name only", "http://user@mistlane.localhost/", &win_origin, page_kind::remote},
        {"windows password only", "http://:pw@mistlane.localhost/", &win_origin, page_kind::remote},
        {"windows https variant with credentials", "https://user:pw@mistlane.localhost/", &win_origin,
         page_kind::remote},
        {"windows empty credentials are dropped by the parser", "http://:@mistlane.localhost/", &win_origin,
         page_kind::local},
        {"windows credentials with path and default port", "http://a:b@mistlane.localhost:80/index.html", &win_origin,
         page_kind::remote},
        {"served protocol host with credentials", "http://user:pw@assets.localhost/a", &with_assets, page_kind::remote},
        {"served protocol host with a user name", "http://user@assets.localhost/a", &with_assets, page_kind::remote},
        // The shell's own scheme reaches no server: credentials select nothing.
        {"gtk credentials under the own scheme", "mistlane://user:pw@localhost/", &gtk_origin, page_kind::local},
        {"windows look-alike", "http://mistlane.localhost.evil.com/", &win_origin, page_kind::remote},
        {"windows credentials look-alike", "http://mistlane.localhost@evil.com/", &win_origin, page_kind::remote},
        {"windows origin in the query", "https://evil.com/?u=http://mistlane.localhost/", &win_origin,
         page_kind::remote},
        {"windows trailing dot", "http://mistlane.localhost./", &win_origin, page_kind::remote},
        {"windows sub-domain", "http://x.mistlane.localhost/", &win_origin, page_kind::remote},
        {"windows other scheme", "ws://mistlane.localhost/", &win_origin, page_kind::remote},
        {"windows web app", web_app, &win_origin, page_kind::remote},
        {"windows loopback web app", "http://127.0.0.1:8000/", &win_origin, page_kind::remote},
        {"served protocol host", "http://assets.localhost/a", &with_assets, page_kind::local},
        {"served protocol host needs the plain scheme", "https://assets.localhost/a", &with_assets, page_kind::remote},
        {"served protocol host prefix", "http://xassets.localhost/", &with_assets, page_kind::remote},
        {"served protocol host on another port", "http://assets.localhost:8080/a", &with_assets, page_kind::remote},
        {"empty address", "", &gtk_origin, page_kind::remote},
        {"not an address", "mistlane localhost", &gtk_origin, page_kind::remote},
        {"about:blank", "about:blank", &gtk_origin, page_kind::remote},
        {"data address", "data:text/html,<p>x", &win_origin, page_kind::remote},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(classify(row.address, *row.origin), row.expected);
    }
}

TEST(AccessCheck, GlobMatchesWholeLabels) {
    struct row {
        std::string_view pattern, text;
        bool expected;
    };
    const row rows[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "", false},
        {"main", "Main", false},
        {"", "", true},
        {"*", "", true},
        {"*", "anything", true},
        {"m*n", "main", true},
        {"m*n", "mains", false},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"*a*b", "xxaxxb", true},
        {"*a*b", "xxbxxa", false},
        {"**", "abc", true},
        {"[mn]ain", "nain", true},
        {"[!m]ain", "main", false},
        {"[!m]ain", "rain", true},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[]]", "]", true},
        {"[", "[", true},
        {"a[b", "a[b", true},
        {"a[b", "ab", false},
        {"*-[0-9]", "panel-7", true},
        {"*-[0-9]", "panel-x", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.pattern) + " ~ " + std::string(r.text));
        EXPECT_EQ(glob_match(r.pattern, r.text), r.expected);
    }
}

TEST(AccessCheck, SplitsIdentifiersAtTheFirstSeparator) {
    EXPECT_EQ(split_identifier("windows/get-title").module, "windows");
    EXPECT_EQ(split_identifier("windows/get-title").command, "get-title");
    EXPECT_EQ(split_identifier("a/b/c").module, "a");
    EXPECT_EQ(split_identifier("a/b/c").command, "b/c");
    EXPECT_EQ(split_identifier("plain").module, "");
    EXPECT_EQ(split_identifier("plain").command, "plain");
}

}  // namespace
}  // namespace mistlane::shell::access
