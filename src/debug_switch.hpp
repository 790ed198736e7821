// The diagnostics switch: a process-wide flag read once from
// MISTLANE_DESKTOP_DEBUG, on the first query.
#pragma once

#include <string_view>

#include "mistlane/os/os.hpp"

namespace mistlane::shell {

inline constexpr std::string_view debug_variable = "MISTLANE_DESKTOP_DEBUG";

// The decision for one value: on when set, valid Unicode, not empty and not
// exactly "0". Nothing is trimmed or case-folded.
bool debug_enabled_for(const os::env_value& value) noexcept;

// The switch. The first call reads the variable (callers arriving meanwhile
// wait); later calls only read the stored flag.
bool debug_enabled() noexcept;

}  // namespace mistlane::shell
