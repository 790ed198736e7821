// The process's AppUserModelID: the identity under which Windows groups its
// windows on the taskbar, attributes its notifications and matches it to its
// Start-menu shortcut (the installers give the shortcut the same one).
#pragma once

#include <string_view>

namespace mistlane::shell::win32 {

// Sets the process's explicit AppUserModelID to the manifest's identifier.
// Windows reads it when a window is created, so it must be set before the
// process's first window; a failure only loses the grouping, so it is
// ignored.
void set_app_user_model_id(std::string_view identifier);

}  // namespace mistlane::shell::win32
