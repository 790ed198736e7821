#include "gtk_top_level_filter.hpp"

#include <utility>

namespace mistlane::shell::gtk {

top_level_filter::step_result top_level_filter::step(state before, event e) noexcept {
    state after = before;
    bool ask = false;
    switch (e) {
    case event::asked_at_request: after.next = next_load::asked; break;
    case event::page_request:
        // A request asked about at once keeps its answer when a sub-frame
        // asks in between; otherwise the next load is the page's.
        if (before.next != next_load::asked) after.next = next_load::page_request;
        break;
    case event::cancelled:
        // No load follows the cancelled request; whatever loads next
        // comes from the page.
        if (before.next == next_load::asked) after.next = next_load::page_request;
        break;
    case event::load_started:
        // A load that nothing asked for is WebKit's own: the error page
        // it shows after a failed load. It is not a navigation.
        after.current = before.next == next_load::page_request ? this_load::unasked : this_load::asked;
        after.next = next_load::engine_own;
        break;
    case event::main_resource:
        if (before.current == this_load::unasked) {
            ask = true;
            after.current = this_load::asked;
        }
        break;
    case event::engine_document:
        if (before.current != this_load::none) after.current = this_load::asked;
        break;
    case event::load_ended:
        ask = before.current == this_load::unasked;
        after.current = this_load::none;
        break;
    }
    return {after, ask};
}

bool top_level_filter::apply(event e) noexcept {
    const step_result r = step(m_state, e);
    m_state = r.after;
    return r.ask;
}

void top_level_filter::shell_load(std::string_view address) {
    m_shell_loads.emplace_back(address);
    // Only the newest few can still be on their way; the view has one.
    while (m_shell_loads.size() > 4) m_shell_loads.pop_front();
}

bool top_level_filter::navigation_request(std::string_view address, bool redirect, std::string_view active) {
    if (redirect) {
        // WebKit makes the redirect target of the main frame's load the
        // view's active address before it asks; a sub-frame's redirect
        // leaves the view's address alone.
        return m_state.current != this_load::none && address == active;
    }
    if (!m_shell_loads.empty() && m_shell_loads.front() == address) {
        m_shell_loads.pop_front();
        apply(event::asked_at_request);
        return true;
    }
    // A link, form or script: the main frame's or a sub-frame's; known
    // once the main frame's load starts, or never for a sub-frame.
    apply(event::page_request);
    return false;
}

void top_level_filter::cancelled() { apply(event::cancelled); }

void top_level_filter::load_started() {
    m_loading_address.clear();
    apply(event::load_started);
}

std::optional<std::string> top_level_filter::main_resource(std::string_view address, bool asked_already) {
    if (m_state.current == this_load::none) return std::nullopt;  // no load of the main frame on
    // A main resource "about:blank" is a document WebKit makes up itself
    // (its error page after a failed load); a navigation to about:blank
    // fetches nothing and is asked about when it commits.
    if (address == "about:blank") {
        apply(event::engine_document);
        return std::nullopt;
    }
    m_loading_address = std::string(address);
    if (!apply(event::main_resource) || asked_already) return std::nullopt;
    return std::string(address);
}

const std::string& top_level_filter::loading_address() const noexcept { return m_loading_address; }

std::optional<std::string> top_level_filter::load_ended(std::string_view address) {
    m_loading_address.clear();
    if (!apply(event::load_ended)) return std::nullopt;
    return std::string(address);
}

}  // namespace mistlane::shell::gtk
