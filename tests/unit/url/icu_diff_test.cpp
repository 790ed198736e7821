// Our IDNA against ICU's UTS #46 (the system library, Unicode 15 data),
// code point by code point: for every code point that Unicode 15.0 had
// assigned, a label of it alone and one after "a" give the same answer from
// both, except for the code points whose UTS #46 mapping changed after 15.0
// (listed below, with the new answer checked). ICU is a test-only
// dependency here; the library does not use it.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "idna.hpp"

namespace {

namespace detail = mistlane::url::detail;

// ICU's ToASCII with the URL Standard's options: CheckHyphens and
// VerifyDnsLength off, so their errors are not errors.
std::optional<std::string> icu_to_ascii(const std::string& in) {
    static UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &status);
    }();
    char out[1024];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = uidna_nameToASCII_UTF8(idna, in.data(), static_cast<int32_t>(in.size()), out, sizeof out, &info,
                                             &status);
    const uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                             UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
    return std::string(out, static_cast<std::size_t>(n));
}

std::optional<std::string> ours(const std::string& in) {
    std::string out;
    if (!detail::idna_to_ascii(in, false, out)) return std::nullopt;
    return out;
}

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

std::string show(const std::optional<std::string>& r) { return r ? *r : "(failure)"; }

// Code points assigned in Unicode 15.0 whose UTS #46 status or mapping
// changed in 15.1 or later, with the answer the current table gives for the
// label holding the code point alone (nullopt: refused).
struct change {
    char32_t cp;
    std::optional<std::string> alone;
};
const std::vector<change>& changes() {
    static const std::vector<change> list = {
#define MISTLANE_CHANGE(cp, alone) {cp, alone},
#include "icu_diff_changes.inc"
#undef MISTLANE_CHANGE
    };
    return list;
}

TEST(idna_against_icu, every_unicode_15_code_point_agrees_except_the_changed_ones) {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    ASSERT_EQ(version[0], 15) << "the list of changes assumes ICU with Unicode 15 data";
    std::vector<std::string> differences;
    std::vector<char32_t> changed;
    int compared = 0;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        UVersionInfo age;
        u_charAge(static_cast<UChar32>(cp), age);
        if (age[0] == 0) continue;  // unassigned in Unicode 15
        std::string alone, after_a = "a";
        append_utf8(alone, cp);
        append_utf8(after_a, cp);
        ++compared;
        const auto ours_alone = ours(alone), icu_alone = icu_to_ascii(alone);
        const auto ours_after = ours(after_a), icu_after = icu_to_ascii(after_a);
        if (ours_alone == icu_alone && ours_after == icu_after) continue;
        changed.push_back(cp);
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
        differences.push_back(std::string(name) + ": ours " + show(ours_alone) + " / " + show(ours_after) + ", ICU " +
                              show(icu_alone) + " / " + show(icu_after));
    }
    std::printf("compared %d code points, %zu differ (changes after Unicode 15.0)\n", compared, changed.size());
    EXPECT_GT(compared, 140000);
    std::vector<char32_t> listed;
    for (const auto& c : changes()) listed.push_back(c.cp);
    EXPECT_EQ(changed, listed);
    if (changed != listed) {
        for (std::size_t i = 0; i < differences.size() && i < 200; ++i) std::printf("%s\n", differences[i].c_str());
    }
    for (const auto& c : changes()) {
        std::string alone;
        append_utf8(alone, c.cp);
        EXPECT_EQ(ours(alone), c.alone) << static_cast<unsigned>(c.cp);
    }
}

}  // namespace
