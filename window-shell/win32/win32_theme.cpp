/*
 * Turns the user's registry setting into a light or dark theme, and recognises the settings
 * broadcast on which the window procedure reads it again.
 */
#include "win32_theme.hpp"

#include <cwchar>

#include "win32_text.hpp"

namespace mistlane::shell::win32 {

result<theme> theme_from_apps_use_light_theme(std::optional<DWORD> value) {
    if (!value) return fail("the system does not say whether apps use the light theme");
    return *value == 0 ? theme::dark : theme::light;
}

result<theme> read_system_theme() {
    DWORD value = 0;
    DWORD size = sizeof value;
    // The type filter makes a value that is not a DWORD fail, just as a missing one does.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, personalize_key, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                                        nullptr, &value, &size);
    if (status != ERROR_SUCCESS) {
        return fail("could not read AppsUseLightTheme: " + hresult_text(HRESULT_FROM_WIN32(status)));
    }
    return theme_from_apps_use_light_theme(value);
}

bool is_colour_set_change(LPARAM lparam) {
    const auto* name = reinterpret_cast<const wchar_t*>(lparam);
    // Null is tested first because wcscmp must not be given a null pointer.
    return name != nullptr && std::wcscmp(name, L"ImmersiveColorSet") == 0;
}

}  // namespace mistlane::shell::win32
