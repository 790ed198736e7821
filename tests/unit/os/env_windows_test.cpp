#include <windows.h>

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "mistlane/os/os.hpp"

namespace mistlane::os {
namespace {

constexpr const wchar_t* variable = L"MISTLANE_OS_TEST_VALUE";

enum class kind { not_set, not_unicode, text };

struct env_row {
    const char* name;
    bool set;
    std::wstring value;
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
        {"unset", false, L"", kind::not_set, ""},
        {"empty", true, L"", kind::text, ""},
        {"ascii", true, L"http://localhost:3000/", kind::text, "http://localhost:3000/"},
        {"non_ascii", true, L"b\u00FCcher \U0001F600", kind::text, "b\xC3\xBC\x63her \xF0\x9F\x98\x80"},
        // Longer than the first buffer, so the read is repeated with the size
        // the system asks for.
        {"long", true, std::wstring(1000, L'x'), kind::text, std::string(1000, 'x')},
        {"lone_high_surrogate", true, std::wstring{L'a', wchar_t(0xD800)}, kind::not_unicode, ""},
        {"lone_low_surrogate", true, std::wstring{wchar_t(0xDC00), L'a'}, kind::not_unicode, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(SetEnvironmentVariableW(variable, row.set ? row.value.c_str() : nullptr) || !row.set);
        const env_value v = read_env("MISTLANE_OS_TEST_VALUE");
        ASSERT_EQ(kind_of(v), row.expected);
        if (row.expected == kind::text) {
            EXPECT_EQ(std::get<env_text>(v).utf8, row.text);
        }
    }
    SetEnvironmentVariableW(variable, nullptr);
}

}  // namespace
}  // namespace mistlane::os
