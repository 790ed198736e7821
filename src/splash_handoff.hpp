// Hand-off from the splash window to the main window: on every finished
// page load of main, and once by the fallback after 15 seconds.
#pragma once

#include <chrono>
#include <string_view>

#include "mistlane/shell/window_shell.hpp"
#include "services.hpp"

namespace mistlane::shell {

inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view splash_label = "splash";
inline constexpr std::chrono::seconds reveal_fallback_delay{15};

// Shows and focuses main, closes splash; failures and missing windows are
// skipped silently. On the loop thread.
void reveal(const app_handle& app);

// The page-load hook of main: reveal on every finished load, never on started.
void reveal_on_finished_load(window& w, const page_load_event& event);

// A detached thread that sleeps (services.fallback_sleep) and then queues a
// reveal; failing to start it is fatal: "failed to spawn thread".
void start_reveal_fallback(app_handle app, const shell_services& services);

}  // namespace mistlane::shell
