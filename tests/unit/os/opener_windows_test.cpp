#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "windows/shell_execute_opener.hpp"
#include "windows/win_text.hpp"

namespace mistlane::os {
namespace {

// A copy of what the one call received.
struct seen_call {
    SHELLEXECUTEINFOW info{};
    std::wstring file;
};
int g_calls = 0;
std::optional<seen_call> g_seen;
DWORD g_fail_with = 0;

BOOL WINAPI recording_shell_execute(SHELLEXECUTEINFOW* info) {
    ++g_calls;
    seen_call seen;
    seen.info = *info;
    if (info->lpFile) seen.file = info->lpFile;
    g_seen = seen;
    if (g_fail_with != 0) {
        SetLastError(g_fail_with);
        return FALSE;
    }
    return TRUE;
}

TEST(shell_execute_opener, makes_exactly_one_call_with_the_fixed_structure) {
    struct row_t {
        const char* name;
        std::string address;
        std::wstring file;
    };
    const row_t rows[] = {
        {"https", "https://example.com/a?b=c#d", L"https://example.com/a?b=c#d"},
        {"mailto", "mailto:ana@example.com", L"mailto:ana@example.com"},
        {"non_ascii_is_utf16", "https://example.com/\xC3\xA9", L"https://example.com/\u00E9"},
        // The registered command line's "%1" cannot be ended from the address.
        {"split_characters_encoded", "tel:+1\" /injected \"second arg", L"tel:+1%22%20/injected%20%22second%20arg"},
        {"backslashes_before_a_quote", "mailto:a\\\"@b.test?x=\\", L"mailto:a%5C%22@b.test?x=%5C"},
        // As long as Windows hands over whole.
        {"longest_address", "https://a.example/" + std::string(2083 - 18, 'x'),
         L"https://a.example/" + std::wstring(2083 - 18, L'x')},
        {"longest_after_encoding", "https://a.example/" + std::string(2083 - 18 - 3, 'x') + " ",
         L"https://a.example/" + std::wstring(2083 - 18 - 3, L'x') + L"%20"},
    };
    auto opener = detail::make_shell_execute_opener(&recording_shell_execute);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_calls = 0;
        g_seen.reset();
        g_fail_with = 0;
        auto opened = opener->open(row.address);
        ASSERT_TRUE(opened) << opened.error().text;
        ASSERT_EQ(g_calls, 1);
        const SHELLEXECUTEINFOW& info = g_seen->info;
        EXPECT_EQ(info.cbSize, sizeof(SHELLEXECUTEINFOW));
        EXPECT_EQ(info.fMask, 0u);
        EXPECT_EQ(info.hwnd, nullptr);
        EXPECT_EQ(info.lpVerb, nullptr);
        EXPECT_EQ(g_seen->file, row.file);
        EXPECT_EQ(info.lpParameters, nullptr);
        EXPECT_EQ(info.lpDirectory, nullptr);
        EXPECT_EQ(info.nShow, SW_SHOWNORMAL);
    }
}

TEST(shell_execute_opener, failures_carry_the_system_text_and_code) {
    struct row_t {
        const char* name;
        std::string address;
        DWORD fail_with;
        int expected_calls;
        std::string text;
        std::int64_t code;
    };
    const row_t rows[] = {
        {"access_denied", "https://example.com/", ERROR_ACCESS_DENIED, 1,
         detail::system_message(ERROR_ACCESS_DENIED) + " (os error 5)", 5},
        {"no_association", "tel:+123", ERROR_NO_ASSOCIATION, 1,
         detail::system_message(ERROR_NO_ASSOCIATION) + " (os error 1155)", 1155},
        {"nul_refused_before_the_call", std::string("https://a.example/\0x", 20), 0, 0,
         "strings passed to WinAPI cannot contain NULs", 0},
        {"unsafe_host_refused_before_the_call", "http://a`b`.example/", 0, 0,
         "the address's host holds characters that a command line could split on", 0},
        // Windows would cut it; the count is of what would be handed over.
        {"too_long_refused_before_the_call", "https://a.example/" + std::string(2084 - 18, 'x'), 0, 0,
         "the address is 2084 characters long, and Windows hands at most 2083 to another program", 0},
        {"too_long_once_encoded", "https://a.example/" + std::string(2083 - 18 - 2, 'x') + " ", 0, 0,
         "the address is 2084 characters long, and Windows hands at most 2083 to another program", 0},
    };
    auto opener = detail::make_shell_execute_opener(&recording_shell_execute);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_calls = 0;
        g_fail_with = row.fail_with;
        auto opened = opener->open(row.address);
        ASSERT_FALSE(opened);
        EXPECT_EQ(g_calls, row.expected_calls);
        EXPECT_EQ(opened.error().text, row.text);
        EXPECT_EQ(opened.error().os_code, row.code);
    }
}

}  // namespace
}  // namespace mistlane::os
