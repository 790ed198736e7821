// The URL library's API beyond the conformance data: failure kinds and
// their descriptions, component access, origin, parsing against a base
// given as text, the promise that ASCII hosts never reach the IDNA tables,
// and IDNA itself: mapping, NFC, Punycode, the Bidi and ContextJ rules.
#include "mistlane/url/url.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "idna.hpp"

namespace url = mistlane::url;

namespace {

// Gives the parser a heap copy that ends right after the last input byte, so a read one past the
// end leaves the allocation instead of landing on a string's terminating zero. The copy is freed
// on return and the callers read href() afterwards, so the result must own its text. Empty input
// works too: an array of zero chars is a valid allocation, and the view has size 0.
mistlane::result<url::url, url::failure> parse_exact(std::string_view input, const url::url* base = nullptr) {
    auto buf = std::make_unique<char[]>(input.size());
    std::copy(input.begin(), input.end(), buf.get());
    return url::parse(std::string_view(buf.get(), input.size()), base);
}

struct failure_row {
    // Used only in the trace, to say which row failed.
    const char* name;
    std::string input;
    url::failure kind;
    // Compared on its own because kinds can share a text: empty_host and invalid_credentials both
    // read "empty host", and invalid_domain_character and invalid_opaque_host both read "invalid
    // domain character". Checking just the text would not tell these kinds apart.
    std::string_view description;
};

TEST(url, failures_carry_their_kind_and_description) {
    const failure_row rows[] = {
        {"empty input", "", url::failure::relative_url_without_base, "relative URL without a base"},
        {"only spaces", "   ", url::failure::relative_url_without_base, "relative URL without a base"},
        {"path without scheme", "/index.html", url::failure::relative_url_without_base, "relative URL without a base"},
        {"special without host", "https://", url::failure::empty_host, "empty host"},
        {"special with port only", "http://:80/", url::failure::empty_host, "empty host"},
        {"port too large", "http://localhost:99999/", url::failure::invalid_port, "invalid port number"},
        {"port with letter", "http://localhost:8o/", url::failure::invalid_port, "invalid port number"},
        {"unclosed IPv6", "https://[::1", url::failure::invalid_ipv6, "invalid IPv6 address"},
        {"bad IPv6", "https://[::1::2]/", url::failure::invalid_ipv6, "invalid IPv6 address"},
        {"IPv4 out of range", "http://1.2.3.256/", url::failure::invalid_ipv4, "invalid IPv4 address"},
        {"IPv4 too many parts", "http://1.2.3.4.5/", url::failure::invalid_ipv4, "invalid IPv4 address"},
        {"space in host", "http://exa mple.org/", url::failure::invalid_domain_character, "invalid domain character"},
        {"percent-encoded forbidden", "http://a%25b/", url::failure::invalid_domain_character,
         "invalid domain character"},
        {"disallowed code point", "http://a\xE2\x80\x8B\xF0\x9F\x92\xA9\xC2\xAD\xEF\xBF\xBD/",
         url::failure::invalid_international_domain, "invalid international domain name"},
        {"soft hyphen only", "https://%C2%AD/", url::failure::invalid_international_domain,
         "invalid international domain name"},
        {"credentials without host", "http://user@/", url::failure::invalid_credentials, "empty host"},
        {"credentials without host, other scheme", "foo://user@/", url::failure::invalid_credentials, "empty host"},
        {"forbidden in opaque host", "sc://a<b/", url::failure::invalid_opaque_host, "invalid domain character"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = parse_exact(row.input);
        // An ASSERT, not an EXPECT: the next lines call error(), which a parsed URL does not have.
        // It leaves the whole test, so the rows after a URL that wrongly parses are not run. The
        // href is printed to show what was accepted.
        ASSERT_FALSE(r.has_value()) << r->href();
        EXPECT_EQ(r.error(), row.kind);
        EXPECT_EQ(url::describe(r.error()), row.description);
    }
}

struct components_row {
    const char* name;
    std::string input;
    std::string href, scheme, hostname, port, pathname, search, hash, origin;
    std::optional<std::string> host_text;
    // Nothing when the serialisation holds no port, which includes a default port that was written
    // out: https with :443 expects no number, http with :5173 expects 5173.
    std::optional<std::uint16_t> port_number;
    bool opaque_path;
    bool special;
    bool through_idna = false;  // the host goes through IDNA
};

TEST(url, components_borrow_from_the_serialisation) {
    // In the row with the upper case host, scheme and host are lower-cased, :443 goes as the
    // default of https, and a/.. cancels out, leaving /b. In 0x7f.1 the first part is 127 and the
    // last part fills the remaining three bytes, giving 127.0.0.1. The web+demo row keeps "/." in
    // the href so that the path's leading "//" is not taken for a host when the href is parsed
    // again; pathname leaves it out.
    const components_row rows[] = {
        {"default start address", "https://app.mistlane.example/?app=desktop",
         "https://app.mistlane.example/?app=desktop", "https", "app.mistlane.example", "", "/", "?app=desktop", "",
         "https://app.mistlane.example", "app.mistlane.example", std::nullopt, false, true},
        {"localhost with port, spaces around", "  http://localhost:5173/dev  ", "http://localhost:5173/dev", "http",
         "localhost", "5173", "/dev", "", "", "http://localhost:5173", "localhost", 5173, false, true},
        {"IPv6 loopback with port", "https://[0:0::1]:8443/", "https://[::1]:8443/", "https", "[::1]", "8443", "/", "",
         "", "https://[::1]:8443", "[::1]", 8443, false, true},
        {"default port dropped, upper case host", "HTTPS://App.Mistlane.EXAMPLE:443/a/../b?q#f",
         "https://app.mistlane.example/b?q#f", "https", "app.mistlane.example", "", "/b", "?q", "#f",
         "https://app.mistlane.example", "app.mistlane.example", std::nullopt, false, true},
        {"host:port without scheme is a scheme", "localhost:3000", "localhost:3000", "localhost", "", "", "3000", "",
         "", "null", std::nullopt, std::nullopt, true, false},
        {"about:blank", "about:blank", "about:blank", "about", "", "", "blank", "", "", "null", std::nullopt,
         std::nullopt, true, false},
        {"data address", "data:text/plain,hi there", "data:text/plain,hi there", "data", "", "", "text/plain,hi there",
         "", "", "null", std::nullopt, std::nullopt, true, false},
        {"mailto", "mailto:someone@example.org?subject=Hi", "mailto:someone@example.org?subject=Hi", "mailto", "", "",
         "someone@example.org", "?subject=Hi", "", "null", std::nullopt, std::nullopt, true, false},
        {"file with empty host", "file:///C:/Users/x/../a.txt", "file:///C:/Users/a.txt", "file", "", "",
         "/C:/Users/a.txt", "", "", "null", "", std::nullopt, false, true},
        {"international domain to punycode",
         "https://b\xC3\xBC"
         "cher.example/",
         "https://xn--bcher-kva.example/", "https", "xn--bcher-kva.example", "", "/", "", "",
         "https://xn--bcher-kva.example", "xn--bcher-kva.example", std::nullopt, false, true, true},
        {"IPv4 in hexadecimal", "http://0x7f.1/", "http://127.0.0.1/", "http", "127.0.0.1", "", "/", "", "",
         "http://127.0.0.1", "127.0.0.1", std::nullopt, false, true},
        {"empty query and fragment read as empty", "https://h/p?#", "https://h/p?#", "https", "h", "", "/p", "", "",
         "https://h", "h", std::nullopt, false, true},
        {"no host, path starting with empty segment", "web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/",
         "web+demo", "", "", "//not-a-host/", "", "", "null", std::nullopt, std::nullopt, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Read right before the parse so that the difference belongs to this row's input alone.
        // The second parse further down takes the serialised href, whose host is already ASCII,
        // and is not measured.
        const std::uint64_t uses = url::detail::idna_uses();
        auto r = parse_exact(row.input);
        // Stands before the ASSERT so that it is checked even when the parse fails. It asks only
        // whether the counter moved, not by how much.
        EXPECT_EQ(url::detail::idna_uses() != uses, row.through_idna);
        ASSERT_TRUE(r.has_value()) << url::describe(r.error());
        const url::url& u = *r;
        EXPECT_EQ(u.href(), row.href);
        EXPECT_EQ(u.scheme(), row.scheme);
        EXPECT_EQ(u.protocol(), row.scheme + ":");
        EXPECT_EQ(u.hostname(), row.hostname);
        EXPECT_EQ(u.port(), row.port);
        EXPECT_EQ(u.pathname(), row.pathname);
        EXPECT_EQ(u.search(), row.search);
        EXPECT_EQ(u.hash(), row.hash);
        EXPECT_EQ(u.origin(), row.origin);
        EXPECT_EQ(u.host_text(), row.host_text);
        EXPECT_EQ(u.port_number(), row.port_number);
        EXPECT_EQ(u.has_opaque_path(), row.opaque_path);
        EXPECT_EQ(u.is_special(), row.special);
        // Every component lies inside the href; none is a copy.
        const char* begin = u.href().data();
        const char* end = begin + u.href().size();
        for (std::string_view part : {u.protocol(), u.hostname(), u.pathname(), u.search(), u.hash()}) {
            // An empty view may point anywhere, or nowhere, so its address proves nothing and is
            // not compared.
            if (!part.empty()) {
                EXPECT_GE(part.data(), begin);
                EXPECT_LE(part.data() + part.size(), end);
            }
        }
        // The serialisation parses back to itself.
        auto again = parse_exact(u.href());
        // Round trip: parsing the href must succeed and give an equal URL. This is where a
        // serialisation that loses or changes meaning would show, for instance a path starting
        // with "//" that is read back as a host.
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, u);
    }
}

struct base_row {
    const char* name;
    std::string input;
    std::string base;
    std::optional<std::string> href;  // nothing: failure
    // Read only in rows without an href. The default merely fills the field in rows that are
    // expected to parse.
    url::failure kind = url::failure::other;
};

TEST(url, parses_against_a_base_given_as_text) {
    // Worked example for the first row: the base path /a/b/x loses its last segment x, ".." then
    // removes b, and c is appended, giving /a/c with the input's own query d. In the last row the
    // drive letter C: survives although "/x" replaces the rest of the base's path.
    const base_row rows[] = {
        {"relative path", "../c?d", "https://h/a/b/x", "https://h/a/c?d"},
        {"fragment only keeps query", "#f", "https://h/p?q", "https://h/p?q#f"},
        {"scheme-relative", "//other:81/x", "https://h/p", "https://other:81/x"},
        {"fragment against opaque base", "#top", "about:blank", "about:blank#top"},
        {"path against opaque base", "x", "about:blank", std::nullopt,
         url::failure::relative_url_with_cannot_be_a_base_base},
        {"base that does not parse", "x", "not a url", std::nullopt, url::failure::invalid_base},
        {"absolute input ignores base", "mailto:a@b", "https://h/", "mailto:a@b"},
        {"file drive letter kept", "/x", "file:///C:/dir/file", "file:///C:/x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The base goes in as a string_view, so this is the form of parse that must parse the base
        // itself and can fail with invalid_base. parse_exact uses the other form, with a pointer
        // to a URL that is already parsed.
        auto r = url::parse(row.input, std::string_view(row.base));
        if (row.href) {
            ASSERT_TRUE(r.has_value()) << url::describe(r.error());
            EXPECT_EQ(r->href(), *row.href);
        } else {
            ASSERT_FALSE(r.has_value()) << r->href();
            EXPECT_EQ(r.error(), row.kind);
        }
    }
    EXPECT_EQ(url::describe(url::failure::invalid_base), "invalid base URL");
}

TEST(url, ascii_hosts_never_reach_idna) {
    // The test compares counter readings, not absolute values, because tests run earlier in the
    // same process may have used IDNA already.
    const std::uint64_t before = url::detail::idna_uses();
    // The inputs cover the ways a host can be ASCII: upper case, an "xn--" label, IPv4, IPv6 and
    // an opaque host. The last one is percent-encoded, and %41 decodes to "A", so the decision
    // must be made on the decoded bytes. The "xn--" label is taken as it stands here, without
    // being decoded.
    for (const char* input : {"https://App.Mistlane.example/", "http://xn--bcher-kva.example/", "http://10.0.0.1/",
                              "https://[::1]/", "sc://opaque/", "http://%41.example/"}) {
        SCOPED_TRACE(input);
        EXPECT_TRUE(url::parse(input).has_value());
    }
    EXPECT_EQ(url::detail::idna_uses(), before);
    // A non-ASCII host does go through IDNA.
    EXPECT_TRUE(url::parse("https://\xC3\xA9.example/").has_value());
    // Exactly one more: a single parse of one non-ASCII host counts as one use. It also proves
    // that the counter works, without which the check above would pass for nothing.
    EXPECT_EQ(url::detail::idna_uses(), before + 1);
}

TEST(url, domain_to_ascii_strict_and_lenient) {
    struct row {
        const char* name;
        std::string domain;
        bool strict;
        std::optional<std::string> expected;
    };
    // One more than the 63 bytes DNS allows in a label, so it is the shortest label that strict
    // mode has to refuse for its length.
    const std::string long_label(64, 'a');
    // Several inputs appear twice and differ only in the strict flag, so the flag alone decides
    // between them: "a..b" is kept when lenient and refused when strict, and so is the label of 64
    // letters. A forbidden code point and invalid UTF-8 are refused even when lenient.
    const row rows[] = {
        {"lower-cases ASCII", "ExAmple.ORG", false, "example.org"},
        {"empty label allowed when lenient", "a..b", false, "a..b"},
        {"empty label refused when strict", "a..b", true, std::nullopt},
        {"long label allowed when lenient", long_label + ".x", false, long_label + ".x"},
        {"long label refused when strict", long_label + ".x", true, std::nullopt},
        {"strict checks punycode (U+0080, a C1 control)", "xn--a.example", true, std::nullopt},
        {"strict checks punycode (truncated)", "xn--z.example", true, std::nullopt},
        {"strict accepts valid punycode", "xn--bcher-kva.example", true, "xn--bcher-kva.example"},
        {"forbidden code point", "a b", false, std::nullopt},
        {"invalid UTF-8", std::string("a\xFF"), false, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto got = url::domain_to_ascii(r.domain, r.strict);
        if (r.expected) {
            ASSERT_TRUE(got.has_value()) << url::describe(got.error());
            EXPECT_EQ(*got, *r.expected);
        } else {
            EXPECT_FALSE(got.has_value()) << *got;
        }
    }
}

// Code points whose UTS #46 mapping changed after Unicode 15.0, and
// characters added in 16.0 and 17.0, are answered per the current mapping: in
// a host through the URL parser, and through domain to ASCII lenient and
// strict.
TEST(url, hosts_follow_the_current_uts46_mapping) {
    struct row {
        const char* name;
        std::string host;
        // Nothing means that the URL parser and the lenient conversion must both refuse the host.
        // Otherwise the parser, the lenient and the strict conversion must all give this same
        // text.
        std::optional<std::string> expected;
    };
    std::string long_host, long_expected;
    for (int label = 0; label < 5; ++label) {
        if (label > 0) {
            long_host += '.';
            long_expected += '.';
        }
        // Each U+1E9E is three bytes in UTF-8 and maps to U+00DF. The first one in a label encodes
        // as "zca"; each repeat has a delta of zero, written as "a", so 20 of them give "zc"
        // followed by 20 times "a".
        for (int i = 0; i < 20; ++i) long_host += "\xE1\xBA\x9E";
        long_expected += "xn--zcaaaaaaaaaaaaaaaaaaaa";
    }
    // Guards the row's premise that the host is longer than 256 bytes. It has 5 labels of 20
    // characters of 3 bytes, 300 bytes, and 4 dots: 304.
    ASSERT_GT(long_host.size(), 256u);
    // An ignored code point can leave a plain ASCII label, which then gets no "xn--": "A" with
    // U+206B becomes "a". In the last row the leading non-ASCII label makes the parser decode the
    // others as well. The decoded U+04C0 is a character the mapping would change, so it is not
    // valid inside an encoded label, although the same character written directly is accepted.
    const row rows[] = {
        {"U+180E ignored", "look\xE1\xA0\x8Eout.net", "lookout.net"},
        {"U+206B ignored", "look\xE2\x81\xABout.net", "lookout.net"},
        {"U+04C0 mapped to U+04CF", "\xD3\x80.com", "xn--s5a.com"},
        {"U+2183 mapped to U+2184", "\xE2\x86\x83.com", "xn--r5g.com"},
        {"U+1E9E mapped to U+00DF, not \"ss\"", "\xE1\xBA\x9E.com", "xn--zca.com"},
        {"U+2F868 mapped to U+36FC", "\xF0\xAF\xA1\xA8.com", "xn--snl.com"},
        {"U+2F874 mapped to U+5F53", "\xF0\xAF\xA1\xB4.com", "xn--u2t.com"},
        {"U+2F91F mapped to U+243AB", "\xF0\xAF\xA4\x9F.com", "xn--hb5j.com"},
        {"U+2F95F mapped to U+7AEE", "\xF0\xAF\xA5\x9F.com", "xn--ruz.com"},
        {"U+2F9BF mapped to U+45D7", "\xF0\xAF\xA6\xBF.com", "xn--gro.com"},
        {"inside a word in upper case",
         "STRA\xE1\xBA\x9E"
         "E.de",
         "xn--strae-oqa.de"},
        {"several in one host", "\xD3\x80\xE1\xA0\x8E.\xE2\x86\x83.\xE1\xBA\x9Ex", "xn--s5a.xn--r5g.xn--x-pfa"},
        {"an ignored one leaves an ASCII label", "A\xE2\x81\xAB.com", "a.com"},
        {"long host of changed code points", long_host, long_expected},
        {"Georgian capital (Mtavruli) mapped to lower case", "\xE1\x82\xBA.example", "xn--ilj.example"},
        {"TURNED CAPITAL F mapped to U+214E", "\xE2\x84\xB2.example", "xn--73g.example"},
        {"Garay capital letter (Unicode 16.0) mapped to small", "\xF0\x90\xB5\x90.example", "xn--dh0d.example"},
        {"Beria Erfe capital letter (Unicode 17.0) mapped to small", "\xF0\x96\xBA\xA0.example", "xn--zs0f.example"},
        {"unassigned in Unicode 17.0", "\xF0\x96\xBB\xBF.example", std::nullopt},
        {"still refused next to a disallowed one", "\xD3\x80\xEF\xBF\xBD.com", std::nullopt},
        {"punycode of U+04C0 stays invalid", "\xC3\xA9.xn--d5a.com", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto parsed = parse_exact("https://" + r.host + "/x");
        auto lenient = url::domain_to_ascii(r.host, false);
        if (!r.expected) {
            EXPECT_FALSE(parsed.has_value()) << parsed->href();
            EXPECT_FALSE(lenient.has_value()) << *lenient;
            // A refused row ends here. The checks below read the results' values, which do not
            // exist after a failure.
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << url::describe(parsed.error());
        EXPECT_EQ(parsed->hostname(), *r.expected);
        EXPECT_EQ(parsed->href(), "https://" + *r.expected + "/x");
        ASSERT_TRUE(lenient.has_value()) << url::describe(lenient.error());
        EXPECT_EQ(*lenient, *r.expected);
        // Strict mode runs on the same raw host, not on the lenient result, so it has to do the
        // mapping itself as well as its extra checks.
        auto strict = url::domain_to_ascii(r.host, true);
        ASSERT_TRUE(strict.has_value()) << url::describe(strict.error());
        EXPECT_EQ(*strict, *r.expected);
    }
}

// Punycode against the sample strings of RFC 3492 section 7.1 (expected
// values from an independent encoder), both ways, and the decoder's errors.
TEST(url, punycode_encodes_and_decodes) {
    struct row {
        const char* name;
        // One element per code point, so a character beyond U+FFFF is a single element and not a
        // surrogate pair. The encoded text next to it has no "xn--", because these functions work
        // on the bare Punycode.
        std::u32string text;
        const char* encoded;
    };
    // Basic code points are written first, in order, then a hyphen, then the deltas for the
    // others: "3B-" opens the row that mixes digits, letters and kanji. With basic code points
    // only, the hyphen still follows, hence "abc-". With none there is no hyphen at all.
    const row rows[] = {
        {"(A) Arabic (Egyptian)",
         U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
         "egbpdaj6bu4bxfgehfvwxn"},
        {"(B) Chinese (simplified)", U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587",
         "ihqwcrb4cv8a8dqg056pqjye"},
        {"(L) 3<nen>B<gumi><kinpachi><sensei>", U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
        {"(R) <sono><supiido><de>", U"\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", "d9juau41awczczp"},
        {"basic code points only", U"abc", "abc-"},
        {"astral", U"\U0001F4A9", "ls8h"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string encoded;
        ASSERT_TRUE(url::detail::punycode_encode(r.text, encoded));
        EXPECT_EQ(encoded, r.encoded);
        std::u32string decoded;
        ASSERT_TRUE(url::detail::punycode_decode(r.encoded, decoded));
        EXPECT_TRUE(decoded == r.text);
    }
    // Labels past the short ones (65 code points and far longer) with many
    // distinct code points, repeated, in every order, basic ones among them:
    // decoded back to the same text (the encoding is
    // unique, so a wrong delta anywhere would decode to another text).
    for (const std::uint32_t distinct : {2U, 37U, 600U, 5000U})
        for (const int length : {65, 6000}) {
            SCOPED_TRACE(std::to_string(length) + " code points, up to " + std::to_string(distinct) + " distinct");
            std::u32string text;
            // A fixed seed, so each run builds the same texts and a failure can be repeated. The
            // unsigned arithmetic below wraps modulo 2^32 by definition.
            std::uint32_t state = 12345;
            for (int i = 0; i < length; ++i) {
                state = state * 1103515245U + 12345U;
                // The low eight bits are dropped because the low bits of such a generator repeat
                // after very few steps.
                const std::uint32_t pick = (state >> 8) % distinct;
                // Picks divisible by 11 become a letter and the others a character from U+4E00
                // upwards. With 2 distinct values, pick 0 gives "a" and pick 1 gives U+4E01; pick
                // 22 would give "w". The largest pick, 4999, gives U+6187.
                text.push_back(pick % 11 == 0 ? static_cast<char32_t>('a' + pick % 26)
                                              : static_cast<char32_t>(0x4E00 + pick));
            }
            std::string encoded;
            ASSERT_TRUE(url::detail::punycode_encode(text, encoded));
            std::u32string decoded;
            ASSERT_TRUE(url::detail::punycode_decode(encoded, decoded));
            EXPECT_TRUE(decoded == text);
        }
    // In turn: a number that breaks off before its last digit, a character that is no digit, a
    // number too large to hold, a non-ASCII byte among the basic code points, and a hyphen with
    // nothing before it.
    for (const char* bad : {"z", "bcher-kv_", "99999999999999999999", "a\xC3\xA9-kva", "-bche"}) {
        SCOPED_TRACE(bad);
        std::u32string decoded;
        EXPECT_FALSE(url::detail::punycode_decode(bad, decoded));
    }
}

// A domain of many labels, encoded ones among them, comes out label for
// label in its place (the labels are decoded, checked and written again).
TEST(url, many_labels_keep_their_order) {
    std::string host, expected;
    for (int i = 0; i < 3000; ++i) {
        // Used only in the middle case. It makes each of those labels unique, so a label that
        // moved, was lost or came twice shows up in the comparison.
        const std::string number = std::to_string(i);
        switch (i % 3) {
        case 0:
            host += "xn--ls8h.";
            expected += "xn--ls8h.";
            break;
        case 1:
            host += 'L';
            host += number;
            host += '.';
            expected += 'l';
            expected += number;
            expected += '.';
            break;
        default: host += "\xC3\xA9."; expected += "xn--9ca.";
        }
    }
    // The loop leaves a dot at the end, and the last label closes the host, making 3001 labels.
    // Encoded, upper case ASCII and non-ASCII labels alternate, so i = 3, 4, 5 give xn--ls8h, l4
    // and xn--9ca. The host is far longer than DNS allows, which the parser does not mind.
    auto r = url::parse("https://" + host + "xn--bcher-kva/");
    ASSERT_TRUE(r.has_value()) << url::describe(r.error());
    EXPECT_EQ(r->href(), "https://" + expected + "xn--bcher-kva/");
}

// "xn--" labels are decoded and the result validated like any other label,
// when the domain is not plain ASCII or is checked strictly.
TEST(url, punycode_labels_are_checked) {
    struct row {
        const char* name;
        const char* label;  // without "xn--"
        bool valid;
    };
    // "e-xbb" would become a single accented letter under NFC, so the decoded text is not in the
    // form a label must have. "a-wbb" shows that the basic letter is written first even when the
    // decoded mark stands before it. "Bcher-kva" passes because it is lower-cased before decoding.
    const row rows[] = {
        {"b\xC3\xBC"
         "cher",
         "bcher-kva", true},
        {"sharp s", "zca", true},
        {"emoji", "ls8h", true},
        {"empty", "", false},
        {"only basic code points", "abc-", false},
        {"truncated", "z", false},
        {"invalid digit", "bcher-kv_", false},
        {"overflow", "99999999999999999999", false},
        {"decodes to a surrogate", "ib9b", false},
        {"decodes to a C1 control", "a", false},
        {"upper case is mapped before decoding", "Bcher-kva", true},
        {"decodes to a label that is not NFC (e + U+0301)", "e-xbb", false},
        {"decodes to a label starting with a mark", "a-wbb", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string domain = std::string("xn--") + r.label + ".example";
        EXPECT_EQ(url::domain_to_ascii(domain, true).has_value(), r.valid);
        // The non-ASCII label in front is what makes the parser decode the "xn--" label. A host of
        // ASCII labels only would just be lower-cased, and the invalid rows would be accepted.
        EXPECT_EQ(url::parse("https://\xC3\xA9." + domain + "/").has_value(), r.valid);
        // Lenient ASCII is only lower-cased, whatever the label holds.
        EXPECT_TRUE(url::domain_to_ascii(domain, false).has_value());
    }
}

// The validity criteria beyond the mapping: the Bidi rule over every label
// of a domain with a right-to-left label, the ContextJ rules for the
// joiners, marks at the start, and NFC before anything is checked.
TEST(url, idna_validity_rules) {
    struct row {
        const char* name;
        std::string domain;
        std::optional<std::string> expected;
    };
    // Two pairs of rows show that context decides. "0a" is refused beside a right-to-left label,
    // since the Bidi rule then covers the whole domain, and accepted beside an accented Latin one.
    // A ZWNJ is accepted after U+0628, which joins on both sides, and refused after U+0627, which
    // does not join to the letter that follows it.
    const row rows[] = {
        {"right-to-left label", "\xD7\x90\xD7\x91.example", "xn--4dbc.example"},
        {"RTL label ending in a digit",
         "\xD7\x90"
         "1.example",
         "xn--1-zhc.example"},
        {"RTL label starting with a digit", "1\xD7\x90.example", std::nullopt},
        {"LTR and RTL letters in one label", "a\xD7\x90.example", std::nullopt},
        {"ASCII label starting with a digit beside an RTL label", "0a.\xD7\x90", std::nullopt},
        {"the same without an RTL label", "0a.\xC3\xA9", "0a.xn--9ca"},
        {"Arabic-Indic and European digits mixed",
         "\xD8\xA7\xD9\xA1"
         "1",
         std::nullopt},
        {"ZWJ after a virama", "\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7", "xn--11b2ezcw70k"},
        {"ZWJ without a virama",
         "a\xE2\x80\x8D"
         "b\xC3\xA9",
         std::nullopt},
        {"ZWNJ between joining letters", "\xD8\xA8\xE2\x80\x8C\xD8\xA8", "xn--ngba799q"},
        {"ZWNJ after a right-joining letter", "\xD8\xA7\xE2\x80\x8C\xD8\xA8", std::nullopt},
        {"ZWNJ between Latin letters",
         "a\xE2\x80\x8C"
         "b\xC3\xA9",
         std::nullopt},
        {"label starting with a combining mark",
         "\xCC\x81"
         "a.example",
         std::nullopt},
        {"NFC composes before the checks",
         "e\xCC\x81"
         "cole.example",
         "xn--cole-9oa.example"},
        {"canonical order then composition", "a\xCC\xA3\xCC\x82", "xn--zkg"},
        {"Hangul jamo compose to a syllable", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "xn--p39a"},
        {"ideographic full stop separates labels",
         "\xC3\xA9\xE3\x80\x82"
         "example",
         "xn--9ca.example"},
        {"disallowed code point", "a\xE2\x80\x8B\xEF\xBF\xBD", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Lenient on purpose: these rules apply to non-ASCII domains even when the strict checks
        // on length and empty labels are off.
        auto got = url::domain_to_ascii(r.domain, false);
        if (r.expected) {
            ASSERT_TRUE(got.has_value()) << url::describe(got.error());
            EXPECT_EQ(*got, *r.expected);
        } else {
            EXPECT_FALSE(got.has_value()) << *got;
        }
    }
}

// IDNA keeps its scratch buffers per thread: parsing from several threads
// at once gives the same answers as one thread.
TEST(url, parses_concurrently_with_the_same_answers) {
    const std::vector<std::string> inputs = {"https://b\xC3\xBC"
                                             "cher.example/a",
                                             "https://\xE2\x98\x83.example/", "http://xn--n3h.example/",
                                             "https://app.mistlane.example/?app=desktop",
                                             "https://\xE0\xA4\x95\xE0\xA4\xBF.example/"};
    // Turns success and failure alike into one string, so the threads' answers can be compared
    // whatever the outcome was.
    auto answer = [](const std::string& in) {
        auto r = url::parse(in);
        return r ? std::string(r->href()) : "failure: " + std::string(url::describe(r.error()));
    };
    // Sized before any thread starts. Each thread then touches only its own element and the outer
    // vector does not reallocate, so no lock is needed.
    std::vector<std::vector<std::string>> seen(4);
    {
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t) {
            // The index is captured by value because the loop goes on changing its variable while
            // the threads run. The rest is captured by reference and outlives them, as they are
            // joined below.
            threads.emplace_back([&, t] {
                for (int round = 0; round < 200; ++round) {
                    for (const auto& in : inputs) {
                        const std::string a = answer(in);
                        // The first round stores the answers in input order. Later rounds add an
                        // entry only when an answer differs, so a single change makes the list
                        // longer than expected and the comparison at the end fails.
                        if (round == 0) seen[t].push_back(a);
                        else if (a != seen[t][&in - inputs.data()]) seen[t].push_back("changed: " + a);
                    }
                }
            });
        }
        for (auto& th : threads) th.join();
    }
    std::vector<std::string> expected;
    // Computed after the threads have finished, on this thread alone, to serve as the
    // single-threaded answer.
    for (const auto& in : inputs) expected.push_back(answer(in));
    for (const auto& s : seen) EXPECT_EQ(s, expected);
    EXPECT_EQ(expected[0], "https://xn--bcher-kva.example/a");
    EXPECT_EQ(expected[1], "https://xn--n3h.example/");
}

}  // namespace

TEST(url, percent_decode_takes_only_percent_and_two_hex_digits) {
    struct row {
        const char* name;
        std::string input;
        std::string expected;
    };
    // In "%%41" the first percent is followed by "%4", which is not two hex digits, so it stays;
    // the second one starts an escape for "A", giving "%A". "%2541" gives "%41", because output is
    // not read again. The row with the zero byte passes its length explicitly, since the string
    // would otherwise end at that byte.
    const row rows[] = {
        {"empty", "", ""},
        {"upper and lower hex", "%4A%6b", "Jk"},
        {"nul and high bytes", "%00%FF", std::string("\0\xFF", 2)},
        {"percent without digits stays", "100%", "100%"},
        {"one digit at the end stays", "a%4", "a%4"},
        {"non-hex digit stays", "%4G%g4", "%4G%g4"},
        {"percent before an escape", "%%41", "%A"},
        {"decoded percent is not decoded again", "%2541", "%41"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // An exact-size copy, so a read past the end is caught by the sanitizers.
        const std::unique_ptr<char[]> copy(new char[r.input.size()]);
        std::copy(r.input.begin(), r.input.end(), copy.get());
        // Compares whole strings, length included, so a decoded zero byte in the middle does not
        // cut the check short.
        EXPECT_EQ(url::percent_decode(std::string_view(copy.get(), r.input.size())), r.expected);
    }
}
