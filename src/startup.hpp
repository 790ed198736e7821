// The start-up routine: settles the start address, composes the window
// shell, materialises the manifest on its own thread and runs the loop.
#pragma once

#include <memory>

#include "mistlane/os/opener.hpp"
#include "mistlane/shell/window_shell.hpp"
#include "services.hpp"
#include "start_address.hpp"

namespace mistlane::shell {

// Registers the opener as the one component and the set-up hook, which
// takes over the start address and host.
void compose(builder& shell, start_address start, std::unique_ptr<os::opener> opener, shell_services services);

// The whole start-up; returns once the last window has closed. Every
// failure on the way is fatal.
void run_desktop_shell();

}  // namespace mistlane::shell
