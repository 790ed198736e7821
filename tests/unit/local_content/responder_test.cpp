// The local-content origin's responder over request addresses.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "mistlane/content/embedded.hpp"
#include "mistlane/shell/local_content.hpp"

namespace mistlane {
namespace {

namespace responder = shell::local_responder;
using headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view origin = "mistlane://localhost";

std::string_view page() { return fixtures::as_text(fixtures::page_body()); }

TEST(NormalisePath, FollowsTheRequestPathRules) {
    struct row {
        const char* name;
        std::string_view address;
        std::string_view path;
    };
    const row rows[] = {
        {"root", "mistlane://localhost/", "index.html"},
        {"bare origin", "mistlane://localhost", "index.html"},
        {"http origin with port", "http://mistlane.localhost:8080/a/b", "a/b"},
        {"path only", "/index.html", "index.html"},
        {"one trailing slash dropped", "mistlane://localhost/docs/", "docs"},
        {"only one trailing slash dropped", "mistlane://localhost/docs//", "docs/"},
        {"double leading slash keeps one", "mistlane://localhost//x", "/x"},
        {"query dropped", "mistlane://localhost/a?b=/c#d", "a"},
        {"fragment dropped", "mistlane://localhost/a#/b?c", "a"},
        {"query on root", "mistlane://localhost/?app=desktop", "index.html"},
        {"query right after the host", "mistlane://localhost?x", "index.html"},
        {"percent-decoded", "mistlane://localhost/%69ndex%2Ehtml", "index.html"},
        {"encoded slash decoded after the slash rules", "mistlane://localhost/a%2F", "a/"},
        {"encoded query mark is path", "mistlane://localhost/a%3Fb", "a?b"},
        {"stray percent kept", "mistlane://localhost/100%", "100%"},
        {"bad hex kept", "mistlane://localhost/%zz%4", "%zz%4"},
        {"valid UTF-8 kept", "mistlane://localhost/caf%C3%A9", "caf\u00e9"},
        {"four-byte UTF-8 kept", "mistlane://localhost/%F0%9F%98%80", "\U0001F600"},
        {"lone continuation byte", "mistlane://localhost/%80", "\uFFFD"},
        {"invalid lead byte", "mistlane://localhost/a%FFb", "a\uFFFDb"},
        {"truncated sequence is one replacement", "mistlane://localhost/%E2%82x", "\uFFFDx"},
        {"overlong form", "mistlane://localhost/%C0%AF", "\uFFFD\uFFFD"},
        {"surrogate", "mistlane://localhost/%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "mistlane://localhost/%F4%90%80%80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"truncated at the end", "mistlane://localhost/%F0%9F%98", "\uFFFD"},
        {"dot segments are kept as text", "mistlane://localhost/../../etc/passwd", "../../etc/passwd"},
        {"encoded slash after the root", "mistlane://localhost/%2F", "/"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(responder::normalise_path(r.address), r.path);
    }
}

// Every address on the origin ends at the splash page of the real table:
// status 200, the page byte for byte, text/html, no policy header.
TEST(Respond, EveryRouteOfTheEmbeddedTableGivesTheSplashPage) {
    struct row {
        const char* name;
        std::string_view address;
    };
    const row rows[] = {
        {"root", "mistlane://localhost/"},
        {"bare origin", "mistlane://localhost"},
        {"the page", "mistlane://localhost/index.html"},
        {"the page as plain http origin", "http://mistlane.localhost/index.html"},
        {"path only", "/index.html"},
        {"site icon the engine asks for", "mistlane://localhost/favicon.ico"},
        {"trailing slash", "mistlane://localhost/some/dir/"},
        {"percent-encoded page name", "mistlane://localhost/%69ndex.html"},
        {"invalid UTF-8", "mistlane://localhost/%FF%FE%C0"},
        {"dot segments", "mistlane://localhost/../../../etc/passwd"},
        {"encoded dot segments", "mistlane://localhost/%2E%2E/%2e%2e/index.html"},
        {"query and fragment", "mistlane://localhost/index.html?x=1&y=2#top"},
        {"a route in the fragment", "mistlane://localhost/#/settings"},
        {"case differs from the key", "mistlane://localhost/INDEX.HTML"},
        {"NUL byte", "mistlane://localhost/index.html%00.png"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto response = responder::respond(content::embedded_table(), {}, r.address, origin);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.reason, "OK");
        EXPECT_EQ(response.headers,
                  (headers{{"access-control-allow-origin", std::string(origin)}, {"content-type", "text/html"}}));
        EXPECT_TRUE(response.body == page()) << "served bytes differ from the stored page";
    }
}

TEST(Respond, AllowOriginIsTheRequestingWindowsOrigin) {
    for (const std::string_view requester :
         {"mistlane://localhost", "http://mistlane.localhost", "https://app.mistlane.app"}) {
        SCOPED_TRACE(std::string(requester));
        const auto response = responder::respond(content::embedded_table(), {}, "mistlane://localhost/", requester);
        ASSERT_FALSE(response.headers.empty());
        EXPECT_EQ(response.headers[0].first, "access-control-allow-origin");
        EXPECT_EQ(response.headers[0].second, requester);
    }
}

TEST(Respond, SvgPathSkipsTheContentTest) {
    // A path naming an .svg skips the content test: the page is labelled by
    // the extension.
    const auto response = responder::respond(content::embedded_table(), {}, "mistlane://localhost/logo.svg", origin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers.at(1), (std::pair<std::string, std::string>{"content-type", "image/svg+xml"}));
    EXPECT_TRUE(response.body == page());
}

// A table with several entries shows the candidate order and the content
// type rules; the embedded table has only the page.
class FixtureTable : public ::testing::Test {
protected:
    static std::string_view text(std::span<const std::uint8_t> b) { return fixtures::as_text(b); }

    const std::vector<manifest::content_entry> m_entries = {
        {"/plain", fixtures::plain_stream()},
        {"/doc.html", fixtures::doc_stream()},
        {"/folder/index.html", fixtures::folder_stream()},
        {"/empty.txt", fixtures::empty_stream()},
        {"/pic", fixtures::png_stream()},
        {"/pic.html", fixtures::plain_stream()},
        {"/style.css", fixtures::plain_stream()},
        {"/both.html", fixtures::doc_stream()},
        {"/both/index.html", fixtures::folder_stream()},
        {"/index.html", content::embedded_table().entries[0].compressed},
    };
    const manifest::content_table m_table{m_entries};
};

TEST_F(FixtureTable, CandidatesAreTriedInOrder) {
    struct row {
        const char* name;
        std::string_view address;
        std::string_view body;
        std::string_view type;
    };
    const row rows[] = {
        {"exact key, plain text without extension", "mistlane://localhost/plain", text(fixtures::plain_body()),
         "text/html"},
        {"exact key wins over .html", "mistlane://localhost/pic", text(fixtures::png_body()), "image/png"},
        {"exact key with extension", "mistlane://localhost/doc.html", text(fixtures::doc_body()), "text/html"},
        {".html appended", "mistlane://localhost/doc", text(fixtures::doc_body()), "text/html"},
        {".html appended after a trailing slash", "mistlane://localhost/doc/", text(fixtures::doc_body()), "text/html"},
        {".html before /index.html", "mistlane://localhost/both", text(fixtures::doc_body()), "text/html"},
        {"/index.html appended", "mistlane://localhost/folder", text(fixtures::folder_body()), "text/html"},
        {"/index.html appended, trailing slash", "mistlane://localhost/folder/", text(fixtures::folder_body()),
         "text/html"},
        {"missing: the page", "mistlane://localhost/nothing/here", page(), "text/html"},
        {"keys are case-sensitive", "mistlane://localhost/PLAIN", page(), "text/html"},
        {"empty body, .txt", "mistlane://localhost/empty.txt", "", "text/plain"},
        {"the query is not the extension", "mistlane://localhost/plain?x.css", text(fixtures::plain_body()),
         "text/html"},
        {"plain text named by the extension", "mistlane://localhost/style.css", text(fixtures::plain_body()),
         "text/css"},
        {"HTML content wins over the extension", "mistlane://localhost/doc.png", page(), "text/html"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto response = responder::respond(m_table, {}, r.address, origin);
        EXPECT_EQ(response.status, 200);
        EXPECT_TRUE(response.body == r.body);
        ASSERT_EQ(response.headers.size(), 2u);
        EXPECT_EQ(response.headers[1].first, "content-type");
        EXPECT_EQ(response.headers[1].second, r.type);
    }
}

TEST_F(FixtureTable, ExtraHeadersFirstThenAllowOriginTypeAndPolicy) {
    manifest::security_settings security;
    security.extra_headers = {{"Cross-Origin-Opener-Policy", "same-origin"}, {"X-Content-Type-Options", "nosniff"}};
    security.csp = "default-src 'self'";
    const auto response = responder::respond(m_table, security, "mistlane://localhost/doc", origin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers, (headers{{"cross-origin-opener-policy", "same-origin"},
                                         {"x-content-type-options", "nosniff"},
                                         {"access-control-allow-origin", std::string(origin)},
                                         {"content-type", "text/html"},
                                         {"content-security-policy", "default-src 'self'"}}));
    EXPECT_TRUE(response.body == text(fixtures::doc_body())) << "the text is never rewritten";
}

// Streams that do not expand count as missing, for every candidate.
TEST(RespondFailure, CorruptStreamAnswers500WithTheNormalisedPath) {
    const auto good = content::embedded_table().entries[0].compressed;
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<std::uint8_t> flipped(good.begin(), good.end());
    for (std::size_t i = 0; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;
    const std::vector<std::uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<std::uint8_t> trailing(good.begin(), good.end());
    trailing.push_back(0x00);

    struct row {
        const char* name;
        std::span<const std::uint8_t> stream;
        std::string_view address;
        std::string_view body;
    };
    const row rows[] = {
        {"truncated, root", truncated, "mistlane://localhost/", "asset not found: index.html"},
        {"corrupted, other path", flipped, "mistlane://localhost/foo/", "asset not found: foo"},
        {"garbage, nested path", garbage, "mistlane://localhost/a/b?c#d", "asset not found: a/b"},
        {"data after the stream", trailing, "mistlane://localhost/index.html", "asset not found: index.html"},
        {"invalid UTF-8 in the path", garbage, "mistlane://localhost/%FF", "asset not found: \uFFFD"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const manifest::content_entry entries[] = {{"/index.html", r.stream}};
        const manifest::content_table table{entries};
        const auto response = responder::respond(table, {}, r.address, origin);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.headers,
                  (headers{{"access-control-allow-origin", std::string(origin)}, {"content-type", "text/plain"}}));
        EXPECT_EQ(response.body, r.body);
    }
}

TEST(RespondFailure, CorruptFirstCandidateFallsThroughToTheNext) {
    const std::vector<std::uint8_t> garbage = {0x1B, 0xFF, 0xFF, 0xFF, 0xFF};
    const manifest::content_entry entries[] = {
        {"/doc", garbage},
        {"/doc.html", fixtures::doc_stream()},
        {"/index.html", content::embedded_table().entries[0].compressed},
    };
    const manifest::content_table table{entries};
    const auto response = responder::respond(table, {}, "mistlane://localhost/doc", origin);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body == fixtures::as_text(fixtures::doc_body()));
}

TEST(RespondFailure, EmptyTableAnswers500) {
    const auto response = responder::respond(manifest::content_table{}, {}, "mistlane://localhost/", origin);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "asset not found: index.html");
}

TEST(RespondFailure, OverlongPathsAre500AtOnce) {
    const std::string ellipsis = "\xE2\x80\xA6";
    struct row {
        const char* name;
        std::string address;
        int status;
        std::string body_start;  // for 500 answers, the whole body
    };
    const std::string longest(responder::max_path_bytes - 1, 'a');  // after the leading "/"
    const row rows[] = {
        {"longest path", "mistlane://localhost/" + longest, 200, ""},
        {"one byte longer", "mistlane://localhost/" + longest + "b", 500,
         "asset not found: " + std::string(responder::shown_path_bytes - 1, 'a') + ellipsis},
        {"8 MB path", "mistlane://localhost/" + std::string(8u << 20, 'z'), 500,
         "asset not found: " + std::string(responder::shown_path_bytes - 1, 'z') + ellipsis},
        {"escapes count as written",
         "mistlane://localhost/" +
             [] {
                 std::string p;
                 while (p.size() < responder::max_path_bytes) p += "%41";
                 return p;
             }(),
         500, "asset not found: " + std::string(85, 'A') + ellipsis},
        {"a long query is not the path", "mistlane://localhost/?" + std::string(8u << 20, 'q'), 200, ""},
        {"a long fragment is not the path", "mistlane://localhost/x#" + std::string(8u << 20, 'f'), 200, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto response = responder::respond(content::embedded_table(), {}, r.address, origin);
        EXPECT_EQ(response.status, r.status);
        if (r.status == 500) {
            EXPECT_EQ(response.body, r.body_start);
            EXPECT_EQ(response.headers,
                      (headers{{"access-control-allow-origin", std::string(origin)}, {"content-type", "text/plain"}}));
        }
    }
}

}  // namespace
}  // namespace mistlane
