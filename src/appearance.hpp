// The main window's background follows the system's light or dark appearance.
#pragma once

#include "mistlane/result.hpp"
#include "mistlane/shell/window_shell.hpp"
#include "services.hpp"

namespace mistlane::shell {

inline constexpr rgba dark_background{17, 17, 17, 255};
inline constexpr rgba light_background{250, 250, 250, 255};

rgba background_for(theme t) noexcept;
// No answer from the window shell counts as light.
rgba background_for(const result<theme>& answer) noexcept;

// The window's background first; on failure the web view is left unchanged.
result<void> apply_colour(const window& w, rgba colour);

// A window-event listener that re-colours `w` on every theme change.
window_event_listener make_appearance_listener(window w, diag_fn diag);

}  // namespace mistlane::shell
