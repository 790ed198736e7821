#include <windows.h>

#include <string>

#include "../common/unicode.hpp"
#include "mistlane/os/os.hpp"
#include "win_text.hpp"

namespace mistlane::os {

env_value read_env(std::string_view name) {
    const std::wstring key = detail::widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // A set but empty variable also returns 0, without an error code.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return env_not_set{};
            return env_text{};
        }
        if (n < value.size()) {
            value.resize(n);
            break;
        }
        value.resize(n);  // n counts the terminating NUL when the buffer is too small
    }
    auto utf8 = detail::utf16_to_utf8(std::wstring_view(value));
    if (!utf8) return env_not_unicode{};
    return env_text{*std::move(utf8)};
}

}  // namespace mistlane::os
