// Text helpers for Win32: UTF-8 <-> UTF-16 and the system's description of
// an error code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mistlane::os::detail {

std::wstring widen(std::string_view utf8);
// UTF-16 from Win32 to UTF-8; unpaired surrogates become U+FFFD (only for
// texts that the system produced, where losing one is harmless).
std::string narrow(std::wstring_view utf16);

// FormatMessageW's text for `code` with the trailing line end removed (the
// full stop stays), or "unknown error" when the system has none.
std::string system_message(std::uint32_t code);
// system_message(code) + " (os error N)".
std::string describe_os_error(std::uint32_t code);

}  // namespace mistlane::os::detail
