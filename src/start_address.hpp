// Settling the start address: the address the main window opens, taken from
// MISTLANE_DESKTOP_URL when it holds one that parses, else the default.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mistlane/os/os.hpp"
#include "mistlane/url/url.hpp"

namespace mistlane::shell {

inline constexpr std::string_view start_url_variable = "MISTLANE_DESKTOP_URL";

struct start_address {
    url::url address;
    // The serialised host of `address` without port; absent when it has none.
    std::optional<std::string> host;
};

// Receives a diagnostic line's text (without the tag); os::diag by default.
using diag_sink = std::function<void(std::string_view)>;

// Resolves the start address from the variable's value. Writes one line
// through `sink` when the value is text that does not parse; a value that is
// not Unicode, or no value, silently gives the default.
start_address resolve_start_address(const os::env_value& value, const diag_sink& sink = os::diag);

// Reads MISTLANE_DESKTOP_URL once and resolves it.
start_address resolve_start_address_from_environment();

}  // namespace mistlane::shell
