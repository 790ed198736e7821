#include "services.hpp"

#include <chrono>
#include <thread>

#include "debug_switch.hpp"
#include "mistlane/os/os.hpp"
#include "splash_handoff.hpp"

namespace mistlane::shell {

shell_services default_services() {
    shell_services s;
    s.diag = [](std::string_view text) { os::diag(text); };
    s.fatal = [](std::string_view message, std::string_view description) { os::fatal(message, description); };
    s.spawn_detached = [](const char* name, std::function<void()> work) {
        return os::spawn_detached(name, std::move(work));
    };
    s.fallback_sleep = [] { std::this_thread::sleep_for(reveal_fallback_delay); };
    s.debug_enabled = [] { return debug_enabled(); };
    return s;
}

}  // namespace mistlane::shell
