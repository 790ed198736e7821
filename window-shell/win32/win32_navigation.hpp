// WebView2 events that the core decides, translated into backend_events calls.
#pragma once

#include <string>

#include "mistlane/shell/backend.hpp"
#include "webview2_abi.hpp"

namespace mistlane::shell::win32 {

// NavigationStarting: cancels only when the core says no. A navigation that
// goes ahead leaves its address in `*proceeding` (when given).
HRESULT on_navigation_starting(backend_events& events, window_id id,
                               webview2::ICoreWebView2NavigationStartingEventArgs* args,
                               std::string* proceeding = nullptr);
// NewWindowRequested: marks the request handled (no NewWindow is ever set),
// takes a deferral and completes it once the core's deferred hook answered.
HRESULT on_new_window_requested(backend_events& events, window_id id,
                                webview2::ICoreWebView2NewWindowRequestedEventArgs* args);

}  // namespace mistlane::shell::win32
