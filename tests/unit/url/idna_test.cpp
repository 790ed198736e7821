// The IDNA tables and the normalisation built on them: NFC against the
// Unicode Character Database's NormalizationTest cases (generated into
// tests/fixtures/url/nfc_cases.txt with the tables), and facts of the
// tables for code points of several kinds.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "idna.hpp"
#include "idna_data.hpp"

#ifndef MISTLANE_URL_NFC_CASES
#error "MISTLANE_URL_NFC_CASES must name the NFC test cases"
#endif

namespace {

namespace detail = mistlane::url::detail;
namespace data = mistlane::url::detail::idna_data;

std::u32string code_points(const std::string& hex) {
    std::u32string out;
    std::istringstream in(hex);
    std::string word;
    while (in >> word) out.push_back(static_cast<char32_t>(std::stoul(word, nullptr, 16)));
    return out;
}

std::string as_hex(const std::u32string& s) {
    std::string out;
    char buf[16];
    for (char32_t c : s) {
        std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

TEST(idna, nfc_matches_the_normalization_test_cases) {
    std::ifstream in(MISTLANE_URL_NFC_CASES);
    ASSERT_TRUE(in) << "no NFC cases at " << MISTLANE_URL_NFC_CASES;
    std::string line;
    int cases = 0, failed = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto semi = line.find(';');
        ASSERT_NE(semi, std::string::npos) << line;
        std::u32string source = code_points(line.substr(0, semi));
        const std::u32string expected = code_points(line.substr(semi + 1));
        ++cases;
        std::u32string once = source;
        detail::nfc(once);
        std::u32string twice = once;
        detail::nfc(twice);
        if (once != expected || twice != expected) {
            if (++failed <= 20) {
                ADD_FAILURE() << "NFC(" << line.substr(0, semi) << ") expected " << as_hex(expected) << ", got "
                              << as_hex(once);
            }
        }
    }
    std::printf("NFC cases: %d, failed %d\n", cases, failed);
    EXPECT_GT(cases, 1000);
    EXPECT_EQ(failed, 0);
}

// Runs of combining marks longer than any in the normalisation test data
// (a page can put thousands on one letter): sorted stably by class, then
// composed. U+0316 has class 220, U+0300 class 230; "a" + U+0300 is U+00E0,
// "x" + U+0300 has no composite.
TEST(idna, nfc_sorts_long_runs_of_marks) {
    struct row {
        const char* name;
        char32_t base;
        std::size_t pairs;
        std::u32string expected_head;  // then U+0316 x pairs, then U+0300 for the rest
        std::size_t grave_after;
    };
    const row rows[] = {
        {"20 pairs after a letter that composes", U'a', 20, U"\u00E0", 19},
        {"5,000 pairs after a letter that composes", U'a', 5000, U"\u00E0", 4999},
        {"5,000 pairs after a letter that does not", U'x', 5000, U"x", 5000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::u32string text(1, r.base);
        for (std::size_t i = 0; i < r.pairs; ++i) text += U"\u0300\u0316";
        std::u32string expected = r.expected_head;
        expected.append(r.pairs, U'\u0316');
        expected.append(r.grave_after, U'\u0300');
        detail::nfc(text);
        EXPECT_TRUE(text == expected) << as_hex(text.substr(0, 8)) << " ... (" << text.size() << " code points)";
    }
}

// A few code points whose entries say what the UCD and the mapping table say.
TEST(idna, table_entries_follow_the_unicode_data) {
    struct row {
        const char* name;
        char32_t cp;
        data::status status;
        unsigned ccc;
        data::bidi_class bidi;
        data::joining_type joining;
        bool mark;
    };
    const row rows[] = {
        {"LATIN SMALL LETTER A", U'a', data::valid, 0, data::bidi_L, data::joining_U, false},
        {"LATIN CAPITAL LETTER A WITH GRAVE", 0x00C0, data::mapped, 0, data::bidi_L, data::joining_U, false},
        {"COMBINING ACUTE ACCENT", 0x0301, data::valid, 230, data::bidi_NSM, data::joining_T, true},
        {"HEBREW LETTER ALEF", 0x05D0, data::valid, 0, data::bidi_R, data::joining_U, false},
        {"ARABIC LETTER BEH", 0x0628, data::valid, 0, data::bidi_AL, data::joining_D, false},
        {"ARABIC-INDIC DIGIT ONE", 0x0661, data::valid, 0, data::bidi_AN, data::joining_U, false},
        {"DEVANAGARI SIGN VIRAMA", 0x094D, data::valid, 9, data::bidi_NSM, data::joining_T, true},
        {"SOFT HYPHEN", 0x00AD, data::ignored, 0, data::bidi_BN, data::joining_T, false},
        {"LATIN SMALL LETTER SHARP S", 0x00DF, data::deviation, 0, data::bidi_L, data::joining_U, false},
        {"ZERO WIDTH JOINER", 0x200D, data::deviation, 0, data::bidi_BN, data::joining_C, false},
        {"REPLACEMENT CHARACTER", 0xFFFD, data::disallowed, 0, data::bidi_ON, data::joining_U, false},
        {"a private-use code point", 0xF0000, data::disallowed, 0, data::bidi_L, data::joining_U, false},
        {"a tag", 0xE0041, data::disallowed, 0, data::bidi_BN, data::joining_T, false},
        {"VARIATION SELECTOR-17", 0xE0100, data::ignored, 0, data::bidi_NSM, data::joining_T, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto& e = data::lookup(r.cp);
        EXPECT_EQ(data::status_of(e), r.status);
        EXPECT_EQ(data::ccc_of(e), r.ccc);
        EXPECT_EQ(data::bidi_of(e), r.bidi);
        EXPECT_EQ(data::joining_of(e), r.joining);
        EXPECT_EQ(data::is_mark(e), r.mark);
    }
    // A mapping: U+00C0 to "à".
    const auto& grave = data::lookup(0x00C0);
    ASSERT_EQ(data::seq_size(grave), 1u);
    EXPECT_EQ(data::seq_of(grave)[0], U'\u00E0');
    EXPECT_EQ(data::unicode_major, 17);
}

}  // namespace

namespace {

void append_utf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Every code point's answer, alone and after "a", folded into one FNV-1a
// digest. The Linux and the Windows builds must print and expect the same
// value: the same tables and code give the same answers on both. The value
// changes only when the tables are regenerated (then it is updated with
// them, from the figure this test prints).
TEST(idna, every_code_point_answers_the_same_on_every_target) {
    std::uint64_t digest = 14695981039346656037ull;
    auto fold = [&](std::string_view s) {
        for (char c : s) {
            digest ^= static_cast<unsigned char>(c);
            digest *= 1099511628211ull;
        }
        digest ^= 0xFF;  // separator
        digest *= 1099511628211ull;
    };
    int accepted = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        for (int form = 0; form < 2; ++form) {
            std::string in = form == 0 ? "" : "a";
            append_utf8(in, cp);
            std::string out;
            if (detail::idna_to_ascii(in, false, out)) {
                fold(out);
                ++accepted;
            } else {
                fold("\x01");
            }
        }
    }
    std::printf("answers digest %016llx, %d accepted\n", static_cast<unsigned long long>(digest), accepted);
    EXPECT_EQ(digest, 0xe5d31f9e40a585c3ull);
    EXPECT_EQ(accepted, 313830);
}

}  // namespace
