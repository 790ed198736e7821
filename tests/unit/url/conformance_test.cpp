// The URL Standard's conformance data (web-platform-tests url/resources:
// urltestdata.json, toascii.json), copied into tests/fixtures/url/. Every
// case runs on every target. The cases are grouped by whether their parse
// goes through IDNA (a non-ASCII domain), and the IDNA ones that hold a code
// point whose UTS #46 mapping changed after Unicode 15 have a test of their
// own, so that a regression there is named as such.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "idna.hpp"
#include "mistlane/json/json.hpp"
#include "mistlane/url/url.hpp"

namespace json = mistlane::json;
namespace url = mistlane::url;

#ifndef MISTLANE_URL_TESTDATA
#error "MISTLANE_URL_TESTDATA must name the folder with the conformance data"
#endif

namespace {

std::string data_path(const char* file) { return std::string(MISTLANE_URL_TESTDATA) + "/" + file; }

// Loads a data file as an array; the test fails when the file is not there,
// does not parse or holds no cases.
bool load(const char* file, json::value& out) {
    std::ifstream in(data_path(file), std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no conformance data at " << data_path(file)
                      << " (configure with -DMISTLANE_URL_TESTDATA=<folder>)";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    auto parsed = json::parse(text);
    if (!parsed) {
        ADD_FAILURE() << file << " does not parse: " << parsed.error().description;
        return false;
    }
    if (!parsed->is_array()) {
        ADD_FAILURE() << file << " is not an array";
        return false;
    }
    out = std::move(*parsed);
    return true;
}

std::string as_json(std::string_view s) {
    std::string out;
    json::write_string(out, s);
    return out;
}

// Parses exactly as a caller would: the input in a buffer of its own size.
mistlane::result<url::url, url::failure> parse_exact(const std::string& input, const url::url* base) {
    auto buf = std::make_unique<char[]>(input.size());
    std::copy(input.begin(), input.end(), buf.get());
    return url::parse(std::string_view(buf.get(), input.size()), base);
}

// Code points whose UTS #46 mapping changed in Unicode 15.1 or 16.0 (the
// mapping is now derived from NFKC_Casefold); an IDNA library with Unicode
// 15 data gives the old answer.
struct uts46_change {
    const char* utf8;
    const char* change;
};
constexpr uts46_change uts46_changes[] = {
    {"\xE1\xA0\x8E", "U+180E MONGOLIAN VOWEL SEPARATOR: disallowed, now ignored"},
    {"\xE2\x81\xAB", "U+206B ACTIVATE SYMMETRIC SWAPPING: disallowed, now ignored"},
    {"\xD3\x80", "U+04C0 CYRILLIC LETTER PALOCHKA: disallowed, now mapped to U+04CF"},
    {"\xE2\x86\x83", "U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED: disallowed, now mapped to U+2184"},
    {"\xE1\xBA\x9E", "U+1E9E LATIN CAPITAL LETTER SHARP S: mapped to \"ss\", now to U+00DF"},
    {"\xF0\xAF\xA1\xA8", "U+2F868 CJK COMPATIBILITY IDEOGRAPH-2F868: disallowed, now mapped to U+36FC"},
};

// The change the case depends on, or nullptr.
const uts46_change* changed_code_point(const json::value& c) {
    const std::string& input = c.find("input")->as_string();
    for (const auto& change : uts46_changes) {
        if (input.find(change.utf8) != std::string::npos) return &change;
    }
    return nullptr;
}

struct tally {
    int passed = 0;
    int failed = 0;
};

// One case of urltestdata.json; records a failure naming the input when
// anything differs, and returns whether everything matched.
bool run_url_case(const json::value& c) {
    const std::string& input = c.find("input")->as_string();
    const json::value* base_v = c.find("base");
    std::optional<url::url> base;
    bool base_failed = false;
    if (base_v && base_v->is_string()) {
        auto b = parse_exact(base_v->as_string(), nullptr);
        if (b) {
            base = std::move(*b);
        } else {
            base_failed = true;
        }
    }
    std::optional<mistlane::result<url::url, url::failure>> r;
    if (!base_failed) r.emplace(parse_exact(input, base ? &*base : nullptr));
    const std::string label = "input " + as_json(input) +
                              (base_v && base_v->is_string() ? " base " + as_json(base_v->as_string()) : "");

    const json::value* failure = c.find("failure");
    if (failure && failure->is_bool() && failure->as_bool()) {
        if (r && r->has_value()) {
            ADD_FAILURE() << label << ": expected failure, got " << as_json((*r)->href());
            return false;
        }
        return true;
    }
    if (!r || !r->has_value()) {
        ADD_FAILURE() << label << ": expected " << as_json(c.find("href")->as_string()) << ", got failure "
                      << (r ? std::string(url::describe(r->error())) : "(base does not parse)");
        return false;
    }
    const url::url& u = **r;
    bool ok = true;
    auto check = [&](const char* key, std::string_view actual) {
        const json::value* e = c.find(key);
        if (!e) return;
        if (e->as_string() != actual) {
            ADD_FAILURE() << label << ": " << key << " expected " << as_json(e->as_string()) << ", got "
                          << as_json(actual);
            ok = false;
        }
    };
    check("href", u.href());
    check("origin", u.origin());
    check("protocol", u.protocol());
    check("username", u.username());
    check("password", u.password());
    check("host", u.host());
    check("hostname", u.hostname());
    check("port", u.port());
    check("pathname", u.pathname());
    check("search", u.search());
    check("hash", u.hash());
    return ok;
}

// toascii.json: each input as the host of "https://<input>/x", the way the
// data is meant to be used for the URL parser.
bool run_toascii_case(const json::value& c) {
    const std::string& input = c.find("input")->as_string();
    const json::value* output = c.find("output");
    auto r = parse_exact("https://" + input + "/x", nullptr);
    const std::string label = "input " + as_json(input);
    if (!output || output->is_null()) {
        if (r) {
            ADD_FAILURE() << label << ": expected failure, got " << as_json(r->href());
            return false;
        }
        return true;
    }
    const std::string& expected = output->as_string();
    if (!r) {
        ADD_FAILURE() << label << ": expected " << as_json(expected) << ", got failure " << url::describe(r.error());
        return false;
    }
    bool ok = true;
    auto check = [&](const char* what, std::string_view want, std::string_view got) {
        if (want != got) {
            ADD_FAILURE() << label << ": " << what << " expected " << as_json(want) << ", got " << as_json(got);
            ok = false;
        }
    };
    check("host", expected, r->host());
    check("hostname", expected, r->hostname());
    check("pathname", "/x", r->pathname());
    check("href", "https://" + expected + "/x", r->href());
    return ok;
}

// Runs every object case of `file` that belongs to this group (IDNA or
// not) and prints the figures.
// Totals per file over all groups, printed when the test program ends.
std::map<std::string, tally>& totals() {
    static std::map<std::string, tally> t;
    return t;
}

class totals_printer : public ::testing::Environment {
public:
    void TearDown() override {
        for (const auto& [file, t] : totals()) {
            std::printf("%s: passed %d, failed %d\n", file.c_str(), t.passed, t.failed);
        }
    }
};
const auto* const g_totals_printer = ::testing::AddGlobalTestEnvironment(new totals_printer);

// The three groups of cases: without IDNA; through IDNA; through IDNA and
// depending on a Unicode 16.0 change.
enum class group { plain, idna, idna_unicode_16 };

void run_file(const char* file, group g, const std::function<bool(const json::value&)>& run_case,
              const std::function<bool(const json::value&)>& uses_idna) {
    json::value data;
    if (!load(file, data)) return;
    tally t;
    int cases = 0;
    const bool idna_group = g != group::plain;
    for (const auto& c : data.as_array()) {
        if (!c.is_object()) continue;  // comments between the cases
        ++cases;
        const uts46_change* change = idna_group ? changed_code_point(c) : nullptr;
        if (uses_idna(c) != idna_group || (change != nullptr) != (g == group::idna_unicode_16)) {
            continue;  // belongs to another test of the set
        }
        (run_case(c) ? t.passed : t.failed) += 1;
    }
    ASSERT_GT(cases, 0) << file << " holds no cases";
    tally& total = totals()[file];
    total.passed += t.passed;
    total.failed += t.failed;
    static constexpr const char* group_names[] = {"without IDNA", "through IDNA", "through IDNA, Unicode 16 changes"};
    std::printf("%s (%s): passed %d, failed %d\n", file, group_names[static_cast<int>(g)], t.passed, t.failed);
    EXPECT_GT(t.passed + t.failed, 0) << file << ": no cases in this group";
}

// Whether parsing the case goes through IDNA (whatever the answer).
bool url_case_uses_idna(const json::value& c) {
    const std::uint64_t before = url::detail::idna_uses();
    const json::value* base_v = c.find("base");
    std::optional<url::url> base;
    if (base_v && base_v->is_string()) {
        auto b = parse_exact(base_v->as_string(), nullptr);
        if (b) base = std::move(*b);
    }
    (void)parse_exact(c.find("input")->as_string(), base ? &*base : nullptr);
    return url::detail::idna_uses() != before;
}

bool toascii_case_uses_idna(const json::value& c) {
    const std::uint64_t before = url::detail::idna_uses();
    (void)parse_exact("https://" + c.find("input")->as_string() + "/x", nullptr);
    return url::detail::idna_uses() != before;
}

TEST(url_conformance, urltestdata) { run_file("urltestdata.json", group::plain, run_url_case, url_case_uses_idna); }
TEST(url_conformance, urltestdata_idna) { run_file("urltestdata.json", group::idna, run_url_case, url_case_uses_idna); }
TEST(url_conformance, toascii) { run_file("toascii.json", group::plain, run_toascii_case, toascii_case_uses_idna); }
TEST(url_conformance, toascii_idna) { run_file("toascii.json", group::idna, run_toascii_case, toascii_case_uses_idna); }
TEST(url_conformance, toascii_idna_unicode_16) {
    run_file("toascii.json", group::idna_unicode_16, run_toascii_case, toascii_case_uses_idna);
}

}  // namespace
