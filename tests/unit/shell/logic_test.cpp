// The shell's small procedures: the marker script, the navigation watch and
// the new-window handler.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "marker_script.hpp"
#include "mistlane/build_settings.hpp"
#include "navigation_watch.hpp"
#include "new_window_handler.hpp"
#include "shell_test_support.hpp"

namespace mistlane::shell {
namespace {

// Parses a test address and records a failure when the text is malformed, yet still returns a
// value, a default url::url. EXPECT is used because the fatal ASSERT macros return without a value
// and so do not compile in a function that returns one. The caller therefore runs on after a bad
// row, and later checks of that row may fail as well.
url::url parsed(std::string_view text) {
    auto u = url::parse(text);
    EXPECT_TRUE(u.has_value()) << text;
    return u ? *std::move(u) : url::url();
}

// ---- Marker script -------------------------------------------------------

TEST(marker_script, is_the_exact_template_for_this_release) {
    // The whole text is compared, so a changed space, quote or property order fails here. Since
    // defineProperty leaves writable at false, later page code can neither replace the property
    // nor change the frozen object in it.
    EXPECT_EQ(compose_marker_script("0.2.1", "windows"),
              "Object.defineProperty(window, '__MISTLANE_DESKTOP__', { value: Object.freeze({ version: \"0.2.1\", "
              "platform: \"windows\" }), configurable: false });");
    // This overload takes just the version and fills in the platform itself, so the expected text
    // is assembled from build::platform and holds on whatever platform the build names.
    EXPECT_EQ(compose_marker_script(manifest::semver{0, 2, 1, {}, {}}),
              "Object.defineProperty(window, '__MISTLANE_DESKTOP__', { value: Object.freeze({ version: \"0.2.1\", "
              "platform: \"" +
                  std::string(build::platform) + "\" }), configurable: false });");
}

TEST(marker_script, version_shows_pre_release_and_build) {
    // The last two fields are joined with '-' and '+', so rc.1 and build.7 after 1.0.0 give
    // 1.0.0-rc.1+build.7. The search takes in the closing quote and comma, which would expose
    // extra text after the version, and leaves the platform out.
    const std::string script = compose_marker_script(manifest::semver{1, 0, 0, "rc.1", "build.7"});
    EXPECT_NE(script.find("version: \"1.0.0-rc.1+build.7\", "), std::string::npos) << script;
}

TEST(marker_script, literals_escape_quotes_backslashes_and_controls) {
    struct row {
        std::string name;
        std::string text;
        std::string expected;
    };
    // The explicit length matters in the nul row: without it the string would end at the NUL and
    // only "a" would be tested. 0x7F is expected as an escape too, though JSON lets it stand. In
    // the last row C3 opens a two-byte UTF-8 sequence that '(' cannot continue, so C3 alone is
    // replaced and '(' is kept.
    const std::vector<row> rows = {
        {"plain", "0.2.1", "\"0.2.1\""},
        {"empty", "", "\"\""},
        {"double quote", "a\"b", "\"a\\\"b\""},
        {"backslash", "a\\b", "\"a\\\\b\""},
        {"named controls", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"other controls", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"single quote and utf-8 stay", "it's \xc3\xa9", "\"it's \xc3\xa9\""},
        {"ill-formed utf-8 becomes U+FFFD", "a\xc3(", "\"a\xef\xbf\xbd(\""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(json_string_literal(r.text), r.expected);
    }
    // Shows that both arguments pass through the escaping, not just the version. They land inside
    // script source, where a bare quote would end the literal early.
    EXPECT_EQ(compose_marker_script("1\"2", "x\\y"),
              "Object.defineProperty(window, '__MISTLANE_DESKTOP__', { value: Object.freeze({ version: \"1\\\"2\", "
              "platform: \"x\\\\y\" }), configurable: false });");
}

// ---- Navigation watch ----------------------------------------------------

TEST(navigation_watch, reports_only_addresses_off_the_web_application) {
    const std::optional<std::string> app_host = std::string(build::web_host);
    struct row {
        std::string name;
        std::optional<std::string> start_host;
        std::string address;
        bool reported;
    };
    // Two rules meet in these rows. The start host passes over http, https and web socket schemes
    // and on other ports; an allowed host passes only over https, with a port or user info if need
    // be. The web application's host over http is thus quiet while it is the start host and
    // reported when localhost or nothing is. Hosts match whole, so a subdomain or a trailing dot
    // is reported, as are addresses without a host.
    std::vector<row> rows = {
        {"start address", app_host, "https://app.mistlane.app/?app=desktop", false},
        {"allowed host with a port", app_host, "https://www.mistlane.app:8443/x", false},
        {"allowed host with user info", app_host, "https://u:p@api.mistlane.app/", false},
        {"upper-case allowed host in a link", app_host, "HTTPS://WWW.MISTLANE.APP/Path", false},
        {"allowed host over http", app_host, "http://www.mistlane.app/", true},
        {"start host over http", app_host, "http://app.mistlane.app/", false},
        {"subdomain of an allowed host", app_host, "https://x.app.mistlane.app/", true},
        {"trailing dot", app_host, "https://app.mistlane.app./", true},
        {"foreign site", app_host, "https://example.com/a?b#c", true},
        {"about:blank", app_host, "about:blank", true},
        {"data address", app_host, "data:text/html,<p>hi</p>", true},
        {"localhost start host, its port", std::string("localhost"), "http://localhost:5173/", false},
        {"localhost start host, other port and scheme", std::string("localhost"), "https://localhost:9/x", false},
        {"localhost start host, web socket scheme", std::string("localhost"), "ws://localhost/", false},
        {"localhost start host, allowed host over https", std::string("localhost"), "https://cdn.mistlane.app/", false},
        {"localhost start host, allowed host over http", std::string("localhost"), "http://app.mistlane.app/", true},
        {"bracketed IPv6 start host", std::string("[::1]"), "https://[::1]:8443/", false},
        {"no start host", std::nullopt, "http://app.mistlane.app/", true},
    };
    // Walks the build's own list, so a host added there gets its row without a change here. With
    // no start host given, the allow list is the only reason such an address can pass.
    for (std::string_view host : build::allowed_hosts)
        rows.push_back(
            {"allowed host " + std::string(host), std::nullopt, "https://" + std::string(host) + "/", false});

    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> lines;
        // The second argument is the reporting switch, here on, and the third takes the text of a
        // report. The watch holds lines by reference, so lines has to be declared before it.
        navigation_watch watch(
            r.start_host, [] { return true; }, [&](std::string_view text) { lines.emplace_back(text); });
        const url::url address = parsed(r.address);
        // The answer is true in reported rows as well: the watch tells of a navigation but does
        // not stop it.
        EXPECT_TRUE(watch(address));
        if (r.reported) {
            // The line carries the parsed form of the address, so the expectation is built from
            // href() and not from the row's text, which may differ in case or in a final slash.
            EXPECT_EQ(lines, std::vector<std::string>{"off-origin navigation: " + std::string(address.href())});
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// The switch is a callable asked again during the run, not a value read once when the watch is
// made. The addresses are of kinds that are reported while it is on, so the silence here is due to
// the switch alone.
TEST(navigation_watch, with_the_switch_off_nothing_is_reported) {
    int queries = 0;
    std::vector<std::string> lines;
    navigation_watch watch(
        std::string(build::web_host),
        [&] {
            ++queries;
            return false;
        },
        [&](std::string_view text) { lines.emplace_back(text); });
    for (std::string_view address : {"https://example.com/", "about:blank", "data:,x"}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(watch(parsed(address)));
    }
    // Three addresses, three questions; a watch that remembered its first answer would leave 1
    // here.
    EXPECT_EQ(queries, 3);
    EXPECT_TRUE(lines.empty());
}

// ---- New-window handler --------------------------------------------------

TEST(open_scope, matches_the_four_patterns_over_the_whole_address) {
    struct row {
        std::string name;
        std::string address;
        bool allowed;
    };
    // http and https need the two slashes, mailto and tel just the colon, which is why a bare
    // "mailto:" passes and "mailtox:" does not. The check works on the text as given and minds
    // case, so its caller must hand over a parsed address: the handler test below opens an
    // upper-case https address because parsing has lowered the scheme first.
    const std::vector<row> rows = {
        {"https", "https://example.com/", true},
        {"http", "http://example.com/", true},
        {"mailto", "mailto:a@example.com", true},
        {"tel", "tel:+15551234", true},
        {"bare scheme", "mailto:", true},
        {"scheme prefix only", "mailtox:a@example.com", false},
        {"http without slashes", "http:example.com", false},
        {"file", "file:///etc/passwd", false},
        {"custom", "mistlane://localhost/", false},
        {"upper case is not normalised here", "HTTPS://example.com/", false},
        {"empty", "", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(in_open_scope(r.address), r.allowed);
    }
}

// Runs the handler inside a set-up hook, since it needs a live app_handle to be built with. What
// was opened and what was written are kept in members, so a test can read them after the shell is
// gone. handle() does not empty them: a test that calls it more than once has to do so between
// calls.
class new_window_handler_test : public ::testing::Test {
protected:
    // Calls the handler once per address inside a running window shell.
    std::vector<new_window_response> handle(const std::vector<std::string>& addresses, bool with_opener = true) {
        // Declared before the builder and so destroyed after it, because the builder holds a back
        // end made from this simulator.
        sim::simulator sim;
        builder b(sim.make_backend());
        if (with_opener) b.register_opener(std::make_unique<testing::fake_opener>(log));
        std::vector<new_window_response> answers;
        b.setup([&](app_handle& app) -> result<void> {
            new_window_handler handler(app, [&](std::string_view text) { lines.emplace_back(text); });
            for (const auto& a : addresses) {
                window_features features;
                // Each request asks for a window position, and the answer must be deny all the
                // same.
                features.left = 10;
                answers.push_back(handler(new_window_request{parsed(a), features}));
            }
            return {};
        });
        EXPECT_TRUE(b.build_and_run(testing::test_manifest()).has_value());
        return answers;
    }

    // Shared with the fake opener, which is handed over to a builder that ends with handle();
    // shared ownership keeps the record readable afterwards.
    std::shared_ptr<testing::opener_log> log = std::make_shared<testing::opener_log>();
    std::vector<std::string> lines;
};

// A row that opens its address gets deny as well, because deny refuses a window in the application
// while the address goes to the system opener. Each row expects one of two traces, an opened
// address or a written line, and no row expects both.
TEST_F(new_window_handler_test, opens_allowed_schemes_refuses_others_and_always_denies) {
    struct row {
        std::string name;
        std::string address;
        std::optional<std::string> opened;  // the address handed to the opener
        std::optional<std::string> line;
    };
    // The opener gets the address as the parser writes it: scheme and host are lowered, but the
    // path keeps its case, as /X shows. In a refused row the line names the address twice, once in
    // the handler's own words and once in the error text added to them.
    const std::vector<row> rows = {
        {"https", "https://example.com/a?b#c", "https://example.com/a?b#c", std::nullopt},
        {"http gains its slash", "http://example.com", "http://example.com/", std::nullopt},
        {"mailto", "mailto:someone@example.com", "mailto:someone@example.com", std::nullopt},
        {"tel", "tel:+15551234", "tel:+15551234", std::nullopt},
        {"upper-case scheme and host", "HTTPS://EXAMPLE.COM/X", "https://example.com/X", std::nullopt},
        {"upper-case mailto", "MAILTO:a@b.example", "mailto:a@b.example", std::nullopt},
        {"file", "file:///etc/passwd", std::nullopt,
         "could not open file:///etc/passwd externally: Not allowed to open url file:///etc/passwd"},
        {"custom scheme", "custom:thing", std::nullopt,
         "could not open custom:thing externally: Not allowed to open url custom:thing"},
        {"javascript", "javascript:alert(1)", std::nullopt,
         "could not open javascript:alert(1) externally: Not allowed to open url javascript:alert(1)"},
        {"ftp", "ftp://example.com/", std::nullopt,
         "could not open ftp://example.com/ externally: Not allowed to open url ftp://example.com/"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // handle() only adds to these two, so without clearing them the entry of the first row
        // would still be there in the second.
        log->opened.clear();
        lines.clear();
        EXPECT_EQ(handle({r.address}), std::vector<new_window_response>{new_window_response::deny});
        if (r.opened) EXPECT_EQ(log->opened, std::vector<std::string>{*r.opened});
        else EXPECT_TRUE(log->opened.empty());
        if (r.line) EXPECT_EQ(lines, std::vector<std::string>{*r.line});
        else EXPECT_TRUE(lines.empty());
    }
}

TEST_F(new_window_handler_test, an_opener_failure_is_one_line_and_still_deny) {
    // Makes the fake opener fail with this text. The address is still expected in opened, which
    // shows that it passed the scheme check and that the error came from the opener.
    log->failure = "No application is registered for this scheme (os error 2)";
    EXPECT_EQ(handle({"tel:+15551234"}), std::vector<new_window_response>{new_window_response::deny});
    EXPECT_EQ(log->opened, std::vector<std::string>{"tel:+15551234"});
    EXPECT_EQ(lines, std::vector<std::string>{
                         "could not open tel:+15551234 externally: No application is registered for this scheme "
                         "(os error 2)"});
}

TEST_F(new_window_handler_test, without_an_opener_nothing_opens_and_a_line_says_so) {
    // The address is one that is opened when an opener exists, so the missing opener is the only
    // reason for the line.
    EXPECT_EQ(handle({"https://example.com/"}, false), std::vector<new_window_response>{new_window_response::deny});
    EXPECT_EQ(lines, std::vector<std::string>{
                         "could not open https://example.com/ externally: no system opener is registered"});
}

TEST(mail_attachments, attachment_headers_go_and_everything_else_stays_as_written) {
    struct row {
        std::string name;
        std::string address;
        // Separators are mended along with the cut: when the first field goes the next one follows
        // the '?', and when no field is left the '?' goes too. An empty field counts as a field,
        // so "?&attach=/x&" holds three and loses the middle one, which leaves "?&".
        std::string cleaned;
        // The fields cut out, in the order of the address and as they were written, still encoded
        // and without their separators.
        std::vector<std::string> removed;
    };
    // Names are compared after percent-decoding, without regard to case or outer blanks, and only
    // up to a decoded NUL: att%41chment becomes attAchment and matches, while attached and xattach
    // do not. Fields are split before decoding, so the %26 in body=x%26attach=y belongs to the
    // value and starts no new field.
    const std::vector<row> rows = {
        {"no headers", "mailto:a@b.example", "mailto:a@b.example", {}},
        {"other headers only",
         "mailto:a@b.example?subject=Hi%20there&body=x%26attach=y",
         "mailto:a@b.example?subject=Hi%20there&body=x%26attach=y",
         {}},
        {"attach", "mailto:a@b.example?attach=/etc/passwd", "mailto:a@b.example", {"attach=/etc/passwd"}},
        {"attachment among others",
         "mailto:a@b.example?subject=Hi&attachment=file:///home/u/.ssh/id_rsa&body=B",
         "mailto:a@b.example?subject=Hi&body=B",
         {"attachment=file:///home/u/.ssh/id_rsa"}},
        {"any case",
         "mailto:a@b.example?ATTACH=/x&AttachMent=/y&cc=c@d.example",
         "mailto:a@b.example?cc=c@d.example",
         {"ATTACH=/x", "AttachMent=/y"}},
        {"percent-encoded name",
         "mailto:a@b.example?%61ttach=/x&att%41chment=/y&%74o=c@d.example",
         "mailto:a@b.example?%74o=c@d.example",
         {"%61ttach=/x", "att%41chment=/y"}},
        {"a name that an encoded NUL ends",
         "mailto:a@b.example?attach%00x=/x&subject=s",
         "mailto:a@b.example?subject=s",
         {"attach%00x=/x"}},
        {"blanks around the name",
         "mailto:a@b.example?%20attach%09=/x&subject=s",
         "mailto:a@b.example?subject=s",
         {"%20attach%09=/x"}},
        {"a blank inside the name stays", "mailto:a@b.example?at%20tach=/x", "mailto:a@b.example?at%20tach=/x", {}},
        {"without a value", "mailto:?attach&subject=s", "mailto:?subject=s", {"attach"}},
        {"empty fields kept", "mailto:a@b.example?&attach=/x&", "mailto:a@b.example?&", {"attach=/x"}},
        {"a fragment stays", "mailto:a@b.example?attach=/x#top", "mailto:a@b.example#top", {"attach=/x"}},
        {"a similar name stays",
         "mailto:a@b.example?attached=1&xattach=2",
         "mailto:a@b.example?attached=1&xattach=2",
         {}},
        {"not a mail address", "https://example.com/?attach=/x", "https://example.com/?attach=/x", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto got = without_mail_attachments(r.address);
        EXPECT_EQ(got.address, r.cleaned);
        EXPECT_EQ(got.removed, r.removed);
    }
}

TEST_F(new_window_handler_test, a_mail_address_is_opened_without_its_attachments_and_a_line_says_so) {
    EXPECT_EQ(handle({"mailto:a@b.example?subject=Hi&Attach=%2Fetc%2Fpasswd"}),
              std::vector<new_window_response>{new_window_response::deny});
    // The opener sees the cleaned address only. The removal is reported although the opening
    // succeeds, and the line quotes the cut field with its capital letter and escapes unchanged.
    EXPECT_EQ(log->opened, std::vector<std::string>{"mailto:a@b.example?subject=Hi"});
    EXPECT_EQ(lines, std::vector<std::string>{"removed Attach=%2Fetc%2Fpasswd from the mail address "
                                              "mailto:a@b.example?subject=Hi before opening it"});
}

}  // namespace
}  // namespace mistlane::shell
