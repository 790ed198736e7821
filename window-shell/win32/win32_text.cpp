/*
 * Converts text in both directions by calling the Windows conversion function twice, once to
 * measure and once to fill a string of exactly that size. The COM string and HRESULT helpers build
 * on narrow, so their results are UTF-8 too.
 */
#include "win32_text.hpp"

#include <objbase.h>

#include <cstdio>

namespace mistlane::shell::win32 {

std::wstring widen(std::string_view utf8) {
    // The conversion call rejects a length of zero, so empty input returns early.
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    }
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    // Without WC_ERR_INVALID_CHARS an unpaired surrogate becomes U+FFFD.
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    }
    return out;
}

// The caller must not use or free s afterwards; null gives an empty string.
std::string take_co_string(LPWSTR s) {
    if (s == nullptr) return {};
    std::string out = narrow(s);
    CoTaskMemFree(s);
    return out;
}

std::string hresult_text(HRESULT hr) {
    wchar_t* buffer = nullptr;
    // Windows allocates the buffer, hence the LocalFree below. Inserts are ignored because no
    // arguments are passed for placeholders such as %1.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer != nullptr) {
        text = narrow(std::wstring_view(buffer, n));
        // System messages usually end in a line break, which would split the text from the code
        // appended below.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
            text.pop_back();
        }
    }
    if (buffer != nullptr) LocalFree(buffer);
    char code[32];
    std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
    // A code the system has no message for gives just the number, such as HRESULT 0x80070005
    // without a description or parentheses.
    return text.empty() ? std::string(code) : text + " (" + code + ")";
}

}  // namespace mistlane::shell::win32
