// The system's light or dark appearance for applications.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>

#include "mistlane/result.hpp"
#include "mistlane/shell/backend.hpp"

namespace mistlane::shell::win32 {

inline constexpr const wchar_t* personalize_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// AppsUseLightTheme: 0 is dark, any other value light; no value is no answer.
result<theme> theme_from_apps_use_light_theme(std::optional<DWORD> value);
// Reads the value under HKEY_CURRENT_USER.
result<theme> read_system_theme();
// WM_SETTINGCHANGE's lParam names the changed setting; the light/dark switch
// arrives as "ImmersiveColorSet".
bool is_colour_set_change(LPARAM lparam);

}  // namespace mistlane::shell::win32
