/*
 * Pins down how JSON text becomes a value and is written back: what the parser accepts, how it
 * repairs broken Unicode, the exact error texts with their byte offsets, and the limits on depth,
 * length and number of values. Most tests run a table through a helper that parses from an exactly
 * sized buffer and then look at the value or at the error's description. The last tests build
 * values in code instead and check the serialiser and the UTF-8 repair directly.
 */
#include "mistlane/json/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace json = mistlane::json;

namespace {

// Parses from a heap buffer of exactly the text's size, so that a read past
// the end trips the address sanitizer.
mistlane::result<json::value> parse_exact(std::string_view text) {
    // The buffer is freed when the function returns, while the parsed value lives on in the
    // caller. The value must therefore own its strings, and one that still pointed into the text
    // would be caught as a use after free.
    auto buf = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), buf.get());
    return json::parse(std::string_view(buf.get(), text.size()));
}

// The two texts differ wherever writing normalises the input, as with spaces, escapes and number
// forms.
struct round_trip_row {
    const char* name;
    std::string text;
    std::string serialised;  // compact form written back
};

// Numbers are kept as doubles. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it
// comes back as 9007199254740992. A number too small becomes 0, while one too large is an error in
// the table of rejected texts. On output "\/" loses its backslash, and U+007F is escaped although
// JSON does not demand it.
TEST(json, parses_and_writes_back) {
    const round_trip_row rows[] = {
        {"null", "null", "null"},
        {"booleans in array", " [true ,false] ", "[true,false]"},
        {"integer", "42", "42"},
        {"negative fraction exponent", "-1.5e2", "-150"},
        {"small fraction", "0.125", "0.125"},
        {"negative zero writes as zero", "-0", "0"},
        {"large integer exact", "9007199254740993", "9007199254740992"},
        {"underflow to zero", "1e-400", "0"},
        {"empty containers", "{\"a\":[],\"b\":{}}", "{\"a\":[],\"b\":{}}"},
        {"member order kept", "{\"z\":1,\"a\":2}", "{\"z\":1,\"a\":2}"},
        {"nested", "[[1,[2,[3]]],{\"k\":{\"l\":null}}]", "[[1,[2,[3]]],{\"k\":{\"l\":null}}]"},
        {"simple escapes", R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
        {"control escape", R"("\u0001\u001f\u007f")", R"("\u0001\u001f\u007f")"},
        {"bmp escape to utf8", R"("\u00e9\u20AC")", "\"\xC3\xA9\xE2\x82\xAC\""},
        {"surrogate pair", R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {"raw utf8 kept", "\"\xF0\x9F\x98\x80 \xE2\x82\xAC\"", "\"\xF0\x9F\x98\x80 \xE2\x82\xAC\""},
        {"literal U+FFFD kept", "\"\xEF\xBF\xBD\"", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = parse_exact(row.text);
        // An ASSERT, because the lines below read the value and there is none after a failed
        // parse. It ends the whole test at the first such row.
        ASSERT_TRUE(v.has_value()) << v.error().description;
        EXPECT_EQ(json::serialize(*v), row.serialised);
        // What we write parses back to the same value.
        auto again = json::parse(json::serialize(*v));
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(*again == *v);
    }
}

struct replacement_row {
    const char* name;
    std::string text;
    std::string expected;  // the parsed string value
};

TEST(json, replaces_unpaired_surrogates_and_invalid_utf8) {
    const std::string fffd = "\xEF\xBF\xBD";
    const replacement_row rows[] = {
        {"lone high surrogate", R"("a\ud800b")", "a" + fffd + "b"},
        {"lone high surrogate at end", R"("\ud800")", fffd},
        {"lone low surrogate", R"("\udc00")", fffd},
        {"reversed pair", R"("\udc00\ud800")", fffd + fffd},
        {"high then non-surrogate escape", R"("\ud800\u0041")", fffd + "A"},
        {"two highs then low", R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
        {"stray continuation byte", "\"a\x80z\"", "a" + fffd + "z"},
        {"truncated three-byte sequence", "\"\xE2\x82\"", fffd},
        {"overlong encoding", "\"\xC0\xAF\"", fffd + fffd},
        {"encoded surrogate", "\"\xED\xA0\x80\"", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},
        {"truncated four-byte then ASCII", "\"\xF0\x9F\x98x\"", fffd + "x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = parse_exact(row.text);
        ASSERT_TRUE(v.has_value()) << v.error().description;
        ASSERT_TRUE(v->is_string());
        EXPECT_EQ(v->as_string(), row.expected);
    }
}

// The description is compared in full, so rewording a message or moving its offset means changing
// the row too.
struct error_row {
    const char* name;
    std::string text;
    std::string description;
};

// Offsets count bytes from 0 and name the place where parsing could not go on. In "\x" with its
// quotes, the quote is 0, the backslash 1 and the bad letter 2. Some errors point back to the
// start of an item instead: 1e400 is reported at its first digit, and a repeated name at its
// opening quote. In "01" the 0 is already a complete value, so the 1 counts as text after it.
TEST(json, rejects_what_is_not_strict_json) {
    const error_row rows[] = {
        {"empty text", "", "unexpected end of text at offset 0"},
        {"only space", "  ", "unexpected end of text at offset 2"},
        {"trailing comma in array", "[1,]", "unexpected character at offset 3"},
        {"trailing comma in object", "{\"a\":1,}", "expected a member name at offset 7"},
        {"single quotes", "'a'", "unexpected character at offset 0"},
        {"comment", "[1]//x", "unexpected text after the value at offset 3"},
        {"two values", "1 2", "unexpected text after the value at offset 2"},
        {"leading zero", "01", "unexpected text after the value at offset 1"},
        {"plus sign", "+1", "unexpected character at offset 0"},
        {"bare fraction", ".5", "unexpected character at offset 0"},
        {"missing fraction digits", "1.", "expected a digit at offset 2"},
        {"missing exponent digits", "1e+", "expected a digit at offset 3"},
        {"overflow", "1e400", "number out of range at offset 0"},
        {"NaN", "NaN", "unexpected character at offset 0"},
        {"truncated literal", "tru", "unexpected character at offset 0"},
        {"unterminated string", "\"abc", "unterminated string at offset 4"},
        {"raw newline in string", "\"a\nb\"", "control character in string at offset 2"},
        {"bad escape", R"("\x")", "invalid escape at offset 2"},
        {"short \\u escape", R"("\u12")", "invalid \\u escape at offset 3"},
        {"bad hex after high surrogate", R"("\ud800\uzzzz")", "invalid \\u escape at offset 9"},
        {"duplicate key", "{\"a\":1,\"a\":2}", "duplicate member name at offset 7"},
        {"missing colon", "{\"a\" 1}", "expected ':' at offset 5"},
        {"non-string key", "{1:2}", "expected a member name at offset 1"},
        {"unclosed array", "[1", "unexpected end of text at offset 2"},
        {"array missing comma", "[1 2]", "expected ',' or ']' at offset 3"},
        {"object missing comma", "{\"a\":1 \"b\":2}", "expected ',' or '}' at offset 7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = parse_exact(row.text);
        ASSERT_FALSE(v.has_value());
        EXPECT_EQ(v.error().description, row.description);
    }
}

TEST(json, limits_nesting_depth) {
    const std::string ok = std::string(json::max_depth, '[') + std::string(json::max_depth, ']');
    EXPECT_TRUE(parse_exact(ok).has_value());
    const std::string deep = std::string(json::max_depth + 1, '[') + std::string(json::max_depth + 1, ']');
    auto v = parse_exact(deep);
    ASSERT_FALSE(v.has_value());
    // The text is brackets only, so the first one too deep stands at index max_depth.
    EXPECT_EQ(v.error().description, "nesting too deep at offset " + std::to_string(json::max_depth));
    // Far deeper input fails the same way instead of exhausting the stack.
    EXPECT_FALSE(parse_exact(std::string(100000, '[')).has_value());
}

// An object of `n` members "k0".."k<n-1>", with `extra` (a member text
// beginning with ',') inserted after member `at`.
std::string big_object(std::size_t n, std::size_t at = 0, const std::string& extra = {}) {
    std::string text = "{";
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        // With n = 2 and no extra this gives {"k0":0,"k1":0}.
        text += "\"k" + std::to_string(i) + "\":0";
        // The extra text goes in only if `at` is less than n. Its leading comma keeps the object
        // well formed.
        if (i == at) text += extra;
    }
    return text + "}";
}

struct duplicate_row {
    const char* name;
    std::string text;
    bool duplicate;
};

TEST(json, finds_duplicate_names_in_objects_of_any_size) {
    const duplicate_row rows[] = {
        {"small object, distinct", big_object(5), false},
        {"small object, duplicate", big_object(5, 3, ",\"k1\":1"), true},
        {"just under the hash threshold", big_object(15, 14, ",\"k0\":1"), true},
        {"first name past the threshold repeats one before it", big_object(16, 15, ",\"k2\":1"), true},
        {"just over the threshold, distinct", big_object(17), false},
        {"large object, distinct", big_object(5000), false},
        {"large object, duplicate of the first", big_object(5000, 4999, ",\"k0\":1"), true},
        {"large object, duplicate of one past the threshold", big_object(5000, 3000, ",\"k20\":1"), true},
        {"large object, names equal after escapes", big_object(100, 50, ",\"\\u006b7\":1"), true},
        {"nested objects have their own names", "{\"a\":{\"a\":{\"a\":1}},\"b\":" + big_object(40) + "}", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = parse_exact(row.text);
        if (row.duplicate) {
            ASSERT_FALSE(v.has_value());
            // Looks only for the message, since the offset differs from row to row. One exact
            // offset is checked after the loop.
            EXPECT_NE(v.error().description.find("duplicate member name"), std::string::npos) << v.error().description;
        } else {
            ASSERT_TRUE(v.has_value()) << v.error().description;
        }
    }
    // The offset names the repeated name, as in a small object.
    const std::string late = big_object(30, 29, ",\"k3\":1");
    auto v = parse_exact(late);
    ASSERT_FALSE(v.has_value());
    // Searching from the end finds the inserted member rather than the original k3, and the result
    // is the position of its opening quote.
    EXPECT_EQ(v.error().description, "duplicate member name at offset " + std::to_string(late.rfind("\"k3\"")));
}

struct limit_row {
    const char* name;
    std::string text;
    // The first number limits the bytes of text and the second the number of values. SIZE_MAX
    // switches one off so that the other is tested alone.
    json::parse_limits limits;
    std::string error;  // empty: parses
};

// Containers count as values along with what they hold, but member names do not. With a limit of
// 4, [1,2,3,4] uses one for the array and three for its first items, so the last item at offset 7
// is one too many. The length limit covers trailing space as well, and its error has no offset.
TEST(json, keeps_to_the_limits_given) {
    const limit_row rows[] = {
        {"no limits", big_object(1000), {}, ""},
        {"length at the limit", "[1,2]", {5, SIZE_MAX}, ""},
        {"one byte over", "[1,2] ", {5, SIZE_MAX}, "text too long"},
        {"values at the limit (the array and its items)", "[1,2,3]", {SIZE_MAX, 4}, ""},
        {"one value over", "[1,2,3,4]", {SIZE_MAX, 4}, "too many values at offset 7"},
        {"members count", "{\"a\":1,\"b\":2}", {SIZE_MAX, 2}, "too many values at offset 11"},
        {"nested values count", "[[[[1]]]]", {SIZE_MAX, 4}, "too many values at offset 4"},
        {"empty containers count once", "[[],{},[]]", {SIZE_MAX, 4}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Repeats the exact copy made in parse_exact, which has no way to pass limits on.
        auto buf = std::make_unique<char[]>(row.text.size());
        std::copy(row.text.begin(), row.text.end(), buf.get());
        auto v = json::parse(std::string_view(buf.get(), row.text.size()), row.limits);
        if (row.error.empty()) {
            EXPECT_TRUE(v.has_value()) << v.error().description;
        } else {
            ASSERT_FALSE(v.has_value());
            EXPECT_EQ(v.error().description, row.error);
        }
    }
}

TEST(json, writes_built_values_with_escaping) {
    json::value obj{json::object{}};
    obj.set("text", "quote\" back\\ nl\n tab\t bell\x07 del\x7f");
    // The literal is split after \xFF because a hex escape takes in as many hex digits as follow,
    // and b is one. Each of the two bad bytes comes out as U+FFFD.
    obj.set("bad utf8", std::string("a\xFF"
                                    "b\xC3"));
    obj.set("n", 1.0 / 3.0);
    // JSON has no way to write infinity, so it is written as null.
    obj.set("inf", HUGE_VAL);
    obj.set("list", json::array{nullptr, true, 3});
    obj.set("n", 2);  // replaces, keeps position
    EXPECT_EQ(json::serialize(obj), R"({"text":"quote\" back\\ nl\n tab\t bell\u0007 del\u007f",)"
                                    "\"bad utf8\":\"a\xEF\xBF\xBD"
                                    "b\xEF\xBF\xBD\","
                                    R"("n":2,"inf":null,"list":[null,true,3]})");

    ASSERT_NE(obj.find("list"), nullptr);
    EXPECT_TRUE(obj.find("list")->is_array());
    EXPECT_EQ(obj.find("missing"), nullptr);
    // Looking up a member in a value that is not an object also gives null, so callers need not
    // check the type first.
    EXPECT_EQ(json::value(1).find("x"), nullptr);

    // Shortest text that reads back to the same double.
    auto third = json::parse(json::serialize(json::value(1.0 / 3.0)));
    ASSERT_TRUE(third.has_value());
    // Exact equality is intended: the written digits must lead back to the very same double, not
    // one close to it.
    EXPECT_EQ(third->as_number(), 1.0 / 3.0);
}

// F0 9F 98 is the valid start of a four-byte sequence and becomes one replacement. After E0 the
// next byte must be at least A0, so E0 80 80 breaks at once and gives three.
TEST(json, to_valid_utf8_replaces_maximal_subparts) {
    EXPECT_EQ(json::to_valid_utf8("plain"), "plain");
    EXPECT_EQ(json::to_valid_utf8("\xE2\x82\xAC"), "\xE2\x82\xAC");
    EXPECT_EQ(json::to_valid_utf8("\xF0\x9F\x98"), "\xEF\xBF\xBD");
    EXPECT_EQ(json::to_valid_utf8("\xE0\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // The length is given because a string built from the literal alone would end at the zero
    // byte, which is valid UTF-8 and must be kept.
    EXPECT_EQ(json::to_valid_utf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
