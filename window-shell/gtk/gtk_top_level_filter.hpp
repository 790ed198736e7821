// Which navigation requests of a WebKitGTK web view are its top-level
// document's (gtk_top_level_filter.cpp). Plain data, apart from WebKit.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace mistlane::shell::gtk {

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
