// The set-up hook: creates the splash window and the hidden main window,
// wires main's hooks, gives it its first background and starts the reveal
// fallback.
#pragma once

#include "mistlane/build_settings.hpp"
#include "mistlane/shell/window_shell.hpp"
#include "services.hpp"
#include "start_address.hpp"

namespace mistlane::shell {

// The windows' title: the product name of the build settings.
inline constexpr std::string_view product_title = build::product_name;

// The splash window's settings: the local splash page, 420 x 300, centred,
// frameless, transparent, fixed size, visible, no hooks.
window_settings splash_window_settings();

// The hook owns the start address and host from here on.
setup_hook make_setup_hook(start_address start, shell_services services);

}  // namespace mistlane::shell
