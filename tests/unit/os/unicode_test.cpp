#include <string>

#include <gtest/gtest.h>

#include "common/unicode.hpp"

namespace mistlane::os::detail {
namespace {

struct utf8_row {
    const char* name;
    std::string bytes;
    bool valid;
};

TEST(utf8_validation, accepts_well_formed_and_rejects_every_ill_formed_kind) {
    const utf8_row rows[] = {
        {"empty", "", true},
        {"ascii", "http://localhost:3000/", true},
        {"two_byte", "caf\xC3\xA9", true},
        {"three_byte_max_bmp", "\xEF\xBF\xBF", true},
        {"last_before_surrogates", "\xED\x9F\xBF", true},
        {"four_byte_emoji", "\xF0\x9F\x98\x80", true},
        {"max_scalar", "\xF4\x8F\xBF\xBF", true},
        {"nul_byte_is_scalar", std::string("a\0b", 3), true},
        {"overlong_slash_two_byte", "\xC0\xAF", false},
        {"overlong_c1", "\xC1\xBF", false},
        {"overlong_three_byte", "\xE0\x80\xAF", false},
        {"overlong_four_byte", "\xF0\x8F\xBF\xBF", false},
        {"encoded_high_surrogate", "\xED\xA0\x80", false},
        {"encoded_low_surrogate", "\xED\xBF\xBF", false},
        {"above_max_scalar", "\xF4\x90\x80\x80", false},
        {"lead_f5", "\xF5\x80\x80\x80", false},
        {"lead_ff", "\xFF", false},
        {"lone_continuation", "a\x80", false},
        {"truncated_two_byte_at_end", "ok\xC3", false},
        {"truncated_three_byte_at_end", "\xE2\x82", false},
        {"truncated_then_ascii", "\xE2\x82x", false},
        {"truncated_four_byte", "\xF0\x9F\x98", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An exact-size heap copy, so a sanitizer sees any read past the end.
        const std::string copy = row.bytes;
        EXPECT_EQ(is_valid_utf8(std::string_view(copy.data(), copy.size())), row.valid);
    }
}

struct utf16_row {
    const char* name;
    std::u16string text;
    bool paired;
    std::string utf8;
};

TEST(utf16_to_utf8, converts_pairs_and_refuses_unpaired_surrogates) {
    const utf16_row rows[] = {
        {"empty", u"", true, ""},
        {"ascii", u"abc", true, "abc"},
        {"bmp", u"caf\u00E9 \u20AC", true, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"pair", u"\U0001F600", true, "\xF0\x9F\x98\x80"},
        {"max_scalar", u"\U0010FFFF", true, "\xF4\x8F\xBF\xBF"},
        {"lone_high_at_end", std::u16string{u'a', char16_t(0xD800)}, false, ""},
        {"lone_high_then_ascii", std::u16string{char16_t(0xD83D), u'x'}, false, ""},
        {"lone_low", std::u16string{char16_t(0xDC00), u'x'}, false, ""},
        {"reversed_pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, false, ""},
        {"two_highs", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = utf16_to_utf8(std::u16string_view(row.text));
        ASSERT_EQ(out.has_value(), row.paired);
        if (row.paired) {
            EXPECT_EQ(*out, row.utf8);
        }
    }
}

TEST(utf8_to_utf16, round_trips_valid_text_and_replaces_ill_formed_parts) {
    struct row_t {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    const row_t rows[] = {
        {"ascii", "https://example.com/", u"https://example.com/"},
        {"bmp_and_pair", "\xC3\xA9\xF0\x9F\x98\x80", u"\u00E9\U0001F600"},
        // One U+FFFD per maximal ill-formed subpart.
        {"truncated_sequence", "a\xE2\x82z", u"a\uFFFDz"},
        {"overlong_two_bytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"surrogate_bytes", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"truncated_at_end", "x\xF0\x9F\x98", u"x\uFFFD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf8_to_utf16(row.utf8), row.utf16);
    }
}

}  // namespace
}  // namespace mistlane::os::detail
