#include "debug_switch.hpp"

#include <variant>

namespace mistlane::shell {

bool debug_enabled_for(const os::env_value& value) noexcept {
    const auto* text = std::get_if<os::env_text>(&value);
    return text != nullptr && !text->utf8.empty() && text->utf8 != "0";
}

bool debug_enabled() noexcept {
    // A function-local static is initialised once, thread-safely; afterwards
    // reading it costs a load and a check of the guard, no lock.
    static const bool enabled = debug_enabled_for(os::read_env(debug_variable));
    return enabled;
}

}  // namespace mistlane::shell
