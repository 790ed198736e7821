#include <cstdlib>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "mistlane/os/os.hpp"

namespace mistlane::os {
namespace {

constexpr const char* variable = "MISTLANE_OS_TEST_VALUE";

enum class kind { not_set, not_unicode, text };

struct env_row {
    const char* name;
    const char* bytes;  // nullptr: unset
    kind expected;
    std::string text;
};

kind kind_of(const env_value& v) {
    if (std::holds_alternative<env_not_set>(v)) return kind::not_set;
    if (std::holds_alternative<env_not_unicode>(v)) return kind::not_unicode;
    return kind::text;
}

TEST(read_env, tells_unset_from_not_unicode_from_text) {
    const env_row rows[] = {
        {"unset", nullptr, kind::not_set, ""},
        {"empty", "", kind::text, ""},
        {"ascii", "http://localhost:3000/", kind::text, "http://localhost:3000/"},
        {"spaces_kept", "  0 ", kind::text, "  0 "},
        {"utf8", "https://b\xC3\xBC\x63her.example/\xF0\x9F\x98\x80", kind::text,
         "https://b\xC3\xBC\x63her.example/\xF0\x9F\x98\x80"},
        {"latin1_byte", "caf\xE9", kind::not_unicode, ""},
        {"overlong", "\xC0\xAF", kind::not_unicode, ""},
        {"encoded_surrogate", "a\xED\xA0\x80", kind::not_unicode, ""},
        {"above_max", "\xF4\x90\x80\x80", kind::not_unicode, ""},
        {"truncated", "x\xE2\x82", kind::not_unicode, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.bytes == nullptr) {
            unsetenv(variable);
        } else {
            setenv(variable, row.bytes, 1);
        }
        const env_value v = read_env(variable);
        ASSERT_EQ(kind_of(v), row.expected);
        if (row.expected == kind::text) {
            EXPECT_EQ(std::get<env_text>(v).utf8, row.text);
        }
    }
    unsetenv(variable);
}

}  // namespace
}  // namespace mistlane::os
