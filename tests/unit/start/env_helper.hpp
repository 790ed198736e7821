// Setting and clearing a variable of this process in a way that the OS
// layer's read_env sees on both targets.
#pragma once

#include <cstdlib>

namespace mistlane::testing {

inline void set_env(const char* name, const char* value) {
#if defined(_WIN32)
    // _putenv_s updates the C runtime's copy and the process environment
    // block that GetEnvironmentVariableW reads; an empty value removes it.
    _putenv_s(name, value == nullptr ? "" : value);
#else
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
#endif
}

}  // namespace mistlane::testing
