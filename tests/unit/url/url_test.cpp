// The URL library's API beyond the conformance data: failure kinds and
// their descriptions, component access, origin, parsing against a base
// given as text, and the promise that ASCII hosts never reach ICU.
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

mistlane::result<url::url, url::failure> parse_exact(std::string_view input, const url::url* base = nullptr) {
    auto buf = std::make_unique<char[]>(input.size());
    std::copy(input.begin(), input.end(), buf.get());
    return url::parse(std::string_view(buf.get(), input.size()), base);
}

struct failure_row {
    const char* name;
    std::string input;
    url::failure kind;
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
        {"credentials without host, other scheme", "foo://user@/", url::failure::invalid_credentials,
         "empty host"},
        {"forbidden in opaque host", "sc://a<b/", url::failure::invalid_opaque_host, "invalid domain character"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = parse_exact(row.input);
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
    std::optional<std::uint16_t> port_number;
    bool opaque_path;
    bool special;
    bool needs_icu = false;
};

TEST(url, components_borrow_from_the_serialisation) {
    const components_row rows[] = {
        {"default start address", "https://app.mistlane.example/?app=desktop", "https://app.mistlane.example/?app=desktop",
         "https", "app.mistlane.example", "", "/", "?app=desktop", "", "https://app.mistlane.example",
         "app.mistlane.example", std::nullopt, false, true},
        {"localhost with port, spaces around", "  http://localhost:5173/dev  ", "http://localhost:5173/dev", "http",
         "localhost", "5173", "/dev", "", "", "http://localhost:5173", "localhost", 5173, false, true},
        {"IPv6 loopback with port", "https://[0:0::1]:8443/", "https://[::1]:8443/", "https", "[::1]", "8443", "/", "",
         "", "https://[::1]:8443", "[::1]", 8443, false, true},
        {"default port dropped, upper case host", "HTTPS://App.Mistlane.EXAMPLE:443/a/../b?q#f",
         "https://app.mistlane.example/b?q#f", "https", "app.mistlane.example", "", "/b", "?q", "#f",
         "https://app.mistlane.example", "app.mistlane.example", std::nullopt, false, true},
        {"host:port without scheme is a scheme", "localhost:3000", "localhost:3000", "localhost", "", "", "3000", "", "",
         "null", std::nullopt, std::nullopt, true, false},
        {"about:blank", "about:blank", "about:blank", "about", "", "", "blank", "", "", "null", std::nullopt,
         std::nullopt, true, false},
        {"data address", "data:text/plain,hi there", "data:text/plain,hi there", "data", "", "", "text/plain,hi there",
         "", "", "null", std::nullopt, std::nullopt, true, false},
        {"mailto", "mailto:someone@example.org?subject=Hi", "mailto:someone@example.org?subject=Hi", "mailto", "", "",
         "someone@example.org", "?subject=Hi", "", "null", std::nullopt, std::nullopt, true, false},
        {"file with empty host", "file:///C:/Users/x/../a.txt", "file:///C:/Users/a.txt", "file", "", "",
         "/C:/Users/a.txt", "", "", "null", "", std::nullopt, false, true},
        {"international domain to punycode", "https://b\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example/",
         "https", "xn--bcher-kva.example", "", "/", "", "", "https://xn--bcher-kva.example", "xn--bcher-kva.example",
         std::nullopt, false, true, true},
        {"IPv4 in hexadecimal", "http://0x7f.1/", "http://127.0.0.1/", "http", "127.0.0.1", "", "/", "", "",
         "http://127.0.0.1", "127.0.0.1", std::nullopt, false, true},
        {"empty query and fragment read as empty", "https://h/p?#", "https://h/p?#", "https", "h", "", "/p", "", "",
         "https://h", "h", std::nullopt, false, true},
        {"no host, path starting with empty segment", "web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/",
         "web+demo", "", "", "//not-a-host/", "", "", "null", std::nullopt, std::nullopt, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_icu && !url::idna_available()) continue;
        auto r = parse_exact(row.input);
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
            if (!part.empty()) {
                EXPECT_GE(part.data(), begin);
                EXPECT_LE(part.data() + part.size(), end);
            }
        }
        // The serialisation parses back to itself.
        auto again = parse_exact(u.href());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, u);
    }
}

struct base_row {
    const char* name;
    std::string input;
    std::string base;
    std::optional<std::string> href;  // nothing: failure
    url::failure kind = url::failure::other;
};

TEST(url, parses_against_a_base_given_as_text) {
    const base_row rows[] = {
        {"relative path", "../c?d", "https://h/a/b/x", "https://h/a/c?d"},
        {"fragment only keeps query", "#f", "https://h/p?q", "https://h/p?q#f"},
        {"scheme-relative", "//other:81/x", "https://h/p", "https://other:81/x"},
        {"fragment against opaque base", "#top", "about:blank", "about:blank#top"},
        {"path against opaque base", "x", "about:blank", std::nullopt, url::failure::relative_url_with_cannot_be_a_base_base},
        {"base that does not parse", "x", "not a url", std::nullopt, url::failure::invalid_base},
        {"absolute input ignores base", "mailto:a@b", "https://h/", "mailto:a@b"},
        {"file drive letter kept", "/x", "file:///C:/dir/file", "file:///C:/x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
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
    const std::uint64_t before = url::detail::idna_uses();
    for (const char* input : {"https://App.Mistlane.example/", "http://xn--bcher-kva.example/", "http://10.0.0.1/",
                              "https://[::1]/", "sc://opaque/", "http://%41.example/"}) {
        SCOPED_TRACE(input);
        EXPECT_TRUE(url::parse(input).has_value());
    }
    EXPECT_EQ(url::detail::idna_uses(), before);
    // A non-ASCII host does go through IDNA.
    EXPECT_TRUE(url::parse("https://\xC3\xA9.example/").has_value() || !url::idna_available());
    EXPECT_EQ(url::detail::idna_uses(), before + 1);
}

TEST(url, domain_to_ascii_strict_and_lenient) {
    struct row {
        const char* name;
        std::string domain;
        bool strict;
        std::optional<std::string> expected;
    };
    const std::string long_label(64, 'a');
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

// Code points whose UTS #46 mapping changed in Unicode 15.1 (U+1E9E) and
// 16.0 (the rest) are answered per the current mapping whatever Unicode data
// ICU carries: in a host through the URL parser, and through domain to ASCII
// lenient and strict.
TEST(url, hosts_follow_the_current_uts46_mapping) {
    if (!url::idna_available()) GTEST_SKIP() << "ICU is not available";
    struct row {
        const char* name;
        std::string host;
        std::optional<std::string> expected;
    };
    std::string long_host, long_expected;
    for (int label = 0; label < 5; ++label) {
        if (label > 0) {
            long_host += '.';
            long_expected += '.';
        }
        for (int i = 0; i < 20; ++i) long_host += "\xE1\xBA\x9E";
        long_expected += "xn--zcaaaaaaaaaaaaaaaaaaaa";
    }
    ASSERT_GT(long_host.size(), 256u);  // past the rewrite's stack buffer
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
        {"inside a word in upper case", "STRA\xE1\xBA\x9E" "E.de", "xn--strae-oqa.de"},
        {"several in one host", "\xD3\x80\xE1\xA0\x8E.\xE2\x86\x83.\xE1\xBA\x9Ex", "xn--s5a.xn--r5g.xn--x-pfa"},
        {"an ignored one leaves an ASCII label", "A\xE2\x81\xAB.com", "a.com"},
        {"host longer than the stack buffer", long_host, long_expected},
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
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << url::describe(parsed.error());
        EXPECT_EQ(parsed->hostname(), *r.expected);
        EXPECT_EQ(parsed->href(), "https://" + *r.expected + "/x");
        ASSERT_TRUE(lenient.has_value()) << url::describe(lenient.error());
        EXPECT_EQ(*lenient, *r.expected);
        auto strict = url::domain_to_ascii(r.host, true);
        ASSERT_TRUE(strict.has_value()) << url::describe(strict.error());
        EXPECT_EQ(*strict, *r.expected);
    }
}

// The library's own table: each entry is an existing code point that ICU
// with older data answers differently, and the table names each code point
// once.
TEST(url, uts46_update_table_is_consistent) {
    const auto updates = url::detail::uts46_updates();
    ASSERT_FALSE(updates.empty());
    for (std::size_t i = 0; i < updates.size(); ++i) {
        SCOPED_TRACE(static_cast<unsigned>(updates[i].code_point));
        EXPECT_TRUE(url::detail::uts46_update_covers(updates[i].code_point));
        EXPECT_GE(updates[i].since, 1501);
        if (i > 0) {
            EXPECT_LT(updates[i - 1].code_point, updates[i].code_point);
        }
    }
    EXPECT_FALSE(url::detail::uts46_update_covers(U'a'));
    EXPECT_FALSE(url::detail::uts46_update_covers(0x00DF));
}

TEST(url, punycode_decoder_checks_labels_without_icu) {
    struct row {
        const char* name;
        const char* label;  // without "xn--"
        bool valid;
    };
    const row rows[] = {
        {"b\xC3\xBC" "cher", "bcher-kva", true},
        {"sharp s", "zca", true},
        {"emoji", "ls8h", true},
        {"empty", "", false},
        {"only basic code points", "abc-", false},
        {"truncated", "z", false},
        {"invalid digit", "bcher-kv_", false},
        {"overflow", "99999999999999999999", false},
        {"decodes to a surrogate", "ib9b", false},
        {"decodes to a C1 control", "a", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(url::detail::punycode_label_is_valid(r.label), r.valid);
    }
}

// The ICU object behind IDNA is opened once and shared: parsing from
// several threads at once gives the same answers as one thread (the first
// use, which opens it, happens on the threads themselves).
TEST(url, parses_concurrently_with_the_same_answers) {
    const std::vector<std::string> inputs = {
        "https://b\xC3\xBC" "cher.example/a", "https://\xE2\x98\x83.example/", "http://xn--n3h.example/",
        "https://app.mistlane.example/?app=desktop", "https://\xE0\xA4\x95\xE0\xA4\xBF.example/"};
    auto answer = [](const std::string& in) {
        auto r = url::parse(in);
        return r ? std::string(r->href()) : "failure: " + std::string(url::describe(r.error()));
    };
    std::vector<std::vector<std::string>> seen(4);
    {
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 200; ++round) {
                    for (const auto& in : inputs) {
                        const std::string a = answer(in);
                        if (round == 0) seen[t].push_back(a);
                        else if (a != seen[t][&in - inputs.data()]) seen[t].push_back("changed: " + a);
                    }
                }
            });
        }
        for (auto& th : threads) th.join();
    }
    std::vector<std::string> expected;
    for (const auto& in : inputs) expected.push_back(answer(in));
    for (const auto& s : seen) EXPECT_EQ(s, expected);
    if (url::idna_available()) {
        EXPECT_EQ(expected[0], "https://xn--bcher-kva.example/a");
        EXPECT_EQ(expected[1], "https://xn--n3h.example/");
    }
}

#ifndef _WIN32
TEST(url, icu_is_available_on_linux) {
    EXPECT_TRUE(url::idna_available());
    EXPECT_GE(url::detail::icu_unicode_major(), 15);
}
#endif

}  // namespace

TEST(url, percent_decode_takes_only_percent_and_two_hex_digits) {
    struct row {
        const char* name;
        std::string input;
        std::string expected;
    };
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
        EXPECT_EQ(url::percent_decode(std::string_view(copy.get(), r.input.size())), r.expected);
    }
}
