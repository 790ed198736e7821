#include "win_text.hpp"

#include <windows.h>

#include "../common/unicode.hpp"

namespace mistlane::os::detail {

std::wstring widen(std::string_view utf8) {
    const std::u16string wide = utf8_to_utf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

std::string narrow(std::wstring_view utf16) {
    if (auto text = utf16_to_utf8(utf16)) return *std::move(text);
    std::wstring copy(utf16);
    for (std::size_t i = 0; i < copy.size(); ++i) {
        const wchar_t c = copy[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < copy.size() && copy[i + 1] >= 0xDC00 && copy[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            copy[i] = 0xFFFD;
        }
    }
    return utf16_to_utf8(std::wstring_view(copy)).value_or(std::string());
}

std::string system_message(std::uint32_t code) {
    wchar_t buffer[1024];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        buffer, static_cast<DWORD>(sizeof buffer / sizeof buffer[0]), nullptr);
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.remove_suffix(1);
    if (text.empty()) return "unknown error";
    return narrow(text);
}

std::string describe_os_error(std::uint32_t code) {
    return system_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace mistlane::os::detail
