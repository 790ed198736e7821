// Navigation policy and new-window requests of one WebKitGTK web view.
//
// WebKit asks through "decide-policy" before each navigation of any frame
// and before following a link or form whose target names a window that does
// not exist; it asks through "create" when a script calls window.open. The
// functions here turn those into the core's navigation_starting and
// new_window_requested calls and carry out the answer at once: a new-window
// request never opens a second web view and never navigates the page.
//
// Only the top-level document's navigations reach navigation_starting.
// WebKitGTK 2.50's navigation action does not say which frame is navigating,
// so top_level_filter works it out from what WebKit does say: a load the back
// end started itself is the view's; a redirect of the main frame's load has
// already become the view's active address; for the rest (links, forms,
// scripts) the answer comes moments later, when the main frame's load starts
// its main resource or commits without one (about:blank). A sub-frame's
// navigation shows none of these and is never reported. A move to a fragment
// of the same document loads nothing and is not a navigation that starts
// (the other platform's engine does not ask about it either).
//
// A top-level navigation to an address the web view cannot show (mailto:,
// tel:, a custom scheme: the core answers hand_over) is stopped before WebKit
// shows its error page, and its address goes on as a new-window request: the
// page stays where it was, and the stopped load is no finished page load.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "gtk_top_level_filter.hpp"
#include "mistlane/shell/backend.hpp"

namespace mistlane::shell::gtk {

// Connects "decide-policy" and "create" on `view`. The connection lives as
// long as the view; `events` must outlive it. Call on the loop thread; a
// second call for the same view does nothing.
void attach_navigation(WebKitWebView* view, window_id id, backend_events& events);

// Loads `address` in the view for the back end itself, telling the view's
// navigation handling first, so that navigation is known to be the
// top-level document's when WebKit asks about it.
void load_from_shell(WebKitWebView* view, const std::string& address);

// Whether the main frame's last load (the one in progress, or the one that
// ended last) was stopped to hand its address over; such a load replaced no
// page.
bool load_handed_over(WebKitWebView* view);

// The address the view's top-level document is being loaded from, once the
// load has asked for it and until it commits or fails; empty otherwise.
std::string top_level_loading_address(WebKitWebView* view);

// ---- The decision, apart from WebKit (plain data, for tests) -----------

enum class request_kind { navigation, new_window_policy, create };

// What one emission carries, copied out of WebKit's objects.
struct request_facts {
    request_kind kind = request_kind::navigation;
    bool link_clicked = false;       // WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
    std::uint32_t modifiers = 0;     // GdkModifierType bits of the triggering event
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

// The web-process extension's question: the main frame of the view with
// page id `page_id` is about to request its document from `address`. True
// lets the request go; a refusal stops the view's load from here.
bool extension_asks(guint64 page_id, std::string_view address);

}  // namespace mistlane::shell::gtk
