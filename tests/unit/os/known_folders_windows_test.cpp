#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "mistlane/os/os.hpp"
#include "windows/win_text.hpp"

namespace mistlane::os {
namespace {

bool is_absolute(const std::string& p) { return p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/'); }

TEST(known_folders, local_app_data_is_the_users_folder) {
    auto dir = local_data_dir();
    ASSERT_TRUE(dir) << dir.error().description;
    EXPECT_TRUE(is_absolute(*dir)) << *dir;
    // The system publishes the same folder in the LOCALAPPDATA variable.
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH * 4);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(*dir, detail::narrow(std::wstring_view(buffer, n)));
    const DWORD attributes = GetFileAttributesW(detail::widen(*dir).c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(known_folders, downloads_is_an_absolute_folder_of_the_user) {
    auto dir = download_dir();
    ASSERT_TRUE(dir) << dir.error().description;
    EXPECT_TRUE(is_absolute(*dir)) << *dir;
    wchar_t profile[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH * 4);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(dir->rfind(detail::narrow(std::wstring_view(profile, n)), 0), 0u) << *dir;
}

TEST(win_text, os_error_text_is_the_system_description_without_the_line_end) {
    for (DWORD code : {DWORD(ERROR_ACCESS_DENIED), DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_NO_ASSOCIATION)}) {
        SCOPED_TRACE(code);
        wchar_t buffer[1024];
        DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                 1024, nullptr);
        ASSERT_GT(n, 0u);
        while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n')) --n;
        const std::string expected = detail::narrow(std::wstring_view(buffer, n)) + " (os error " +
                                     std::to_string(code) + ")";
        const std::string text = detail::describe_os_error(code);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
    EXPECT_EQ(detail::describe_os_error(0x2FFFFFFFu), "unknown error (os error 805306367)");
}

}  // namespace
}  // namespace mistlane::os
