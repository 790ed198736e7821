// The system opener: hands an address to the operating system's default
// handler (browser, mail program, telephony application).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mistlane/result.hpp"

namespace mistlane::os {

struct open_error {
    // The full failure text as it appears after "externally: ", e.g.
    // "Access is denied. (os error 5)" or "strings passed to WinAPI cannot contain NULs".
    std::string text;
    std::int64_t os_code = 0;  // 0 when the failure is not an OS error code
};

class opener {
public:
    virtual ~opener() = default;
    // Opens `address` (the whole serialised URL) in the default handler,
    // naming no program. Does not wait for the program it starts.
    virtual result<void, open_error> open(std::string_view address) = 0;
};

// The real opener of this OS (GIO on Linux, ShellExecuteExW on Windows).
std::unique_ptr<opener> make_system_opener();

#ifndef _WIN32
// Sets an environment variable for this process's own use (a setting the
// web engine reads) unless the user has set it already. One set here is not
// passed on to the programs the system opener starts: the user's browser
// should run as the user configured it, not as the shell needed. Returns
// whether it was set. Call before other threads run.
bool set_own_environment_variable(const char* name, const char* value);
#endif

}  // namespace mistlane::os
