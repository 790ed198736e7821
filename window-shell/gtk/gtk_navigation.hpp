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
// tel:, a custom scheme) is asked about like any other, then stopped before
// WebKit shows its error page, and its address goes on as a new-window
// request: the page stays where it was.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "mistlane/shell/backend.hpp"

namespace mistlane::shell::gtk {

// Connects "decide-policy" and "create" on `view`. The connection lives as
// long as the view; `events` must outlive it. Call on the loop thread; a
// second call for the same view does nothing.
void attach_navigation(WebKitWebView* view, window_id id, backend_events& events);

// Lets WebKit load the shell's web-process extension into every web process
// of `context` and opens the channel on which it asks about the main frame's
// document requests, before they leave. False (and nothing changed) when the
// extension is found neither next to the program nor in its install prefix;
// the watch is then asked when the view reports the main frame's request.
// Call on the loop thread before the context's first web view exists.
bool prepare_web_extension(WebKitWebContext* context);

// Loads `address` in the view for the back end itself, telling the view's
// navigation handling first, so that navigation is known to be the
// top-level document's when WebKit asks about it.
void load_from_shell(WebKitWebView* view, const std::string& address);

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

// Sorts the navigation requests of one view into the top-level document's
// and the sub-frames'. It is fed WebKit's events in the order they arrive and
// says when to ask the watch, and about which address; each top-level
// navigation is asked about once.
//
// What can be known when WebKit asks (navigation_request) is asked about at
// once, so a false answer can still refuse it. The rest proceed and are asked
// about when the main frame's load starts fetching its document
// (main_resource; a false answer then stops the load), or, for a load that
// fetches nothing, when it commits or fails (load_ended), which can no longer
// be undone.
class top_level_filter {
public:
    // What a load of the main frame that starts now is.
    enum class next_load {
        engine_own,    // nothing asked for it: WebKit's own (its error page)
        page_request,  // a request of the page (main frame or not) was let through
        asked,         // asked about at its request (the back end's own load)
    };
    // The main frame's load in progress.
    enum class this_load { none, unasked, asked };
    struct state {
        next_load next = next_load::engine_own;
        this_load current = this_load::none;
        friend bool operator==(const state&, const state&) = default;
    };
    enum class event {
        asked_at_request,  // a request navigation_request said to ask about at once
        page_request,      // a request known only later (or never: a sub-frame's)
        cancelled,         // the request asked about at once does not go on
        load_started,      // the main frame's provisional load started
        main_resource,     // that load requests its document
        engine_document,   // that load's document is WebKit's own (about:blank)
        load_ended,        // that load committed or failed
    };
    struct step_result {
        state after;
        bool ask = false;  // ask the watch now about the load's address
    };
    // The one transition function of the filter.
    static step_result step(state before, event e) noexcept;

    // The back end is about to load `address` itself.
    void shell_load(std::string_view address);

    // A navigation request (not a new-window one) for `address`; `redirect`
    // when it follows a server redirect; `active` is the view's active address
    // at that moment. True: it is the top-level document's; ask now.
    bool navigation_request(std::string_view address, bool redirect, std::string_view active);
    // The request navigation_request said to ask about does not go on (the
    // watch refused it, or it was cancelled and handed over).
    void cancelled();

    // The main frame's provisional load started ("load-changed" STARTED). A
    // load no request came before (WebKit's error page) is not asked about.
    void load_started();
    // The main frame's load is about to request its document from `address`
    // (`asked_already`: the watch was asked about it before the request
    // left). "about:blank" is WebKit's own document (its error page): not
    // asked about.
    std::optional<std::string> main_resource(std::string_view address, bool asked_already = false);
    // The address main_resource took for the load in progress, or empty.
    const std::string& loading_address() const noexcept;
    // The main frame's load committed at `address`, or failed before
    // committing. Ends the load.
    std::optional<std::string> load_ended(std::string_view address);

    const state& current_state() const noexcept { return m_state; }

private:
    bool apply(event e) noexcept;

    std::deque<std::string> m_shell_loads;  // loads the back end started, not yet asked about
    std::string m_loading_address;          // the document the load in progress fetches
    state m_state;
};

}  // namespace mistlane::shell::gtk
