#pragma once

#include <string_view>

namespace mistlane::os::detail {

// The opener refuses an address with a NUL inside before any OS call, on
// every OS, with the same text: the C and Win32 interfaces that receive it
// would silently cut the address at the NUL and open something else.
inline constexpr std::string_view nul_refusal = "strings passed to WinAPI cannot contain NULs";

inline bool has_nul(std::string_view s) noexcept { return s.find('\0') != std::string_view::npos; }

}  // namespace mistlane::os::detail
