// The process services the shell's hooks call, gathered so that tests can
// replace them: diagnostic lines, the fatal path, the reveal fallback's
// thread and sleep, and the diagnostics switch.
#pragma once

#include <functional>
#include <string_view>

#include "mistlane/result.hpp"

namespace mistlane::shell {

// Receives a diagnostic line's text without the tag and line end.
using diag_fn = std::function<void(std::string_view text)>;
// Ends the process with "<message>: <description>"; does not return in
// the real program.
using fatal_fn = std::function<void(std::string_view message, std::string_view description)>;
using spawn_fn = std::function<result<void>(const char* name, std::function<void()> work)>;

struct shell_services {
    diag_fn diag;
    fatal_fn fatal;
    spawn_fn spawn_detached;
    std::function<void()> fallback_sleep;  // the reveal fallback's wait
    std::function<bool()> debug_enabled;   // the diagnostics switch
};

// os::diag, os::fatal, os::spawn_detached, a 15-second sleep, and the
// switch read once from MISTLANE_DESKTOP_DEBUG.
shell_services default_services();

}  // namespace mistlane::shell
