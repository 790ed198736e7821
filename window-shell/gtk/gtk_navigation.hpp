// Navigation policy and new-window requests of one WebKitGTK web view.
//
// WebKit asks through "decide-policy" before each navigation of any frame
// and before following a link or form whose target names a window that does
// not exist; it asks through "create" when a script calls window.open. The
// functions here turn those into the core's navigation_starting and
// new_window_requested calls and carry out the answer at once: a new-window
// request never opens a second web view and never navigates the page.
//
// WebKitGTK 2.50's navigation action does not say whether a navigation is
// the top-level document's or an iframe's (only response decisions do, after
// the request has gone out), so iframe navigations reach navigation_starting
// too. The shell's watch lets every navigation proceed, so pages behave the
// same; with diagnostics on, an iframe on a foreign host is reported as well.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "mistlane/shell/backend.hpp"

namespace mistlane::shell::gtk {

// Connects "decide-policy" and "create" on `view`. The connection lives as
// long as the view; `events` must outlive it. Call on the loop thread; a
// second call for the same view does nothing.
void attach_navigation(WebKitWebView* view, window_id id, backend_events& events);

// ---- The decision, apart from WebKit (plain data, for tests) -----------

enum class request_kind { navigation, new_window_policy, create };

// What one emission carries, copied out of WebKit's objects.
struct request_facts {
    request_kind kind = request_kind::navigation;
    bool link_clicked = false;     // WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
    std::uint32_t modifiers = 0;   // GdkModifierType bits of the triggering event
    std::uint32_t mouse_button = 0;  // 0 none, 1 primary, 2 middle, 3 secondary
};

enum class verdict {
    ask_watch,   // a navigation: ask navigation_starting
    new_window,  // one new-window request: forward it, refuse the window here
};

// The gestures that ask for a new window on a link: ctrl-click, shift-click
// and a middle-button click.
bool is_new_window_gesture(std::uint32_t modifiers, std::uint32_t mouse_button) noexcept;

verdict classify(const request_facts& facts) noexcept;

// The address a new-window request carries: WebKit gives an empty request
// address for window.open() without one; the page then gets about:blank.
std::string new_window_address(std::string_view request_uri);

}  // namespace mistlane::shell::gtk
