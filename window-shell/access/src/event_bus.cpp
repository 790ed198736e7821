/*
 * Keeps the registered listeners and, for each web view label, a queue of deliveries its page has
 * not collected yet. Emitting calls nobody: it appends one delivery per matching listener to the
 * queue of that listener's web view, and take() later hands over the whole queue and removes it.
 * Listeners and queues are shared state, so each method that touches them holds m_lock until it
 * returns.
 */
#include "mistlane/shell/event_bus.hpp"

#include <algorithm>

#include <algorithm>

namespace mistlane::shell::access {

bool event_bus::valid_event_name(std::string_view name) noexcept {
    if (name.empty() || name.size() > 256) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '/' || c == ':';
    });
}

result<std::uint32_t> event_bus::listen(listener_kind kind, std::string_view event, std::string_view webview) {
    if (!valid_event_name(event)) return fail("invalid event name");
    std::lock_guard lock(m_lock);
    const auto count = std::count_if(m_listeners.begin(), m_listeners.end(),
                                     [&](const listener& l) { return l.webview == webview; });
    // Only this web view's listeners are counted, so one page at its limit does not stop others
    // from registering.
    if (static_cast<std::size_t>(count) >= max_listeners_per_webview) return fail("too many listeners");
    // Ids are never 0 and wrap only after four billion registrations; a
    // wrapped id that is still in use is skipped.
    std::uint32_t id = 0;
    do {
        id = ++m_next_id;
    } while (id == 0 ||
             std::any_of(m_listeners.begin(), m_listeners.end(), [&](const listener& l) { return l.id == id; }));
    m_listeners.push_back({id, kind, std::string(event), std::string(webview)});
    return id;
}

// All four values must match, so an id alone cannot remove another web view's listener. Deliveries
// already queued stay queued.
bool event_bus::unlisten(listener_kind kind, std::string_view event, std::uint32_t id, std::string_view webview) {
    std::lock_guard lock(m_lock);
    const auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [&](const listener& l) {
        return l.id == id && l.kind == kind && l.event == event && l.webview == webview;
    });
    if (it == m_listeners.end()) return false;
    m_listeners.erase(it);
    return true;
}

std::size_t event_bus::emit(std::string_view event, std::optional<std::string_view> target,
                            const json::value& payload) {
    std::lock_guard lock(m_lock);
    std::size_t delivered = 0;
    for (const auto& l : m_listeners) {
        // Listeners of the app_event kind are passed over even when the name matches.
        if (l.kind != listener_kind::page_event || l.event != event) continue;
        if (target && l.webview != *target) continue;
        auto& queue = m_queues[l.webview];
        // A full queue loses its oldest delivery, so a page that stops fetching keeps the newest
        // ones and memory stays bounded.
        if (queue.size() >= max_queued_per_webview) queue.pop_front();
        json::value delivery = json::object{};
        delivery.set("event", l.event);
        delivery.set("id", static_cast<double>(l.id));
        delivery.set("payload", payload);
        queue.push_back(std::move(delivery));
        ++delivered;
    }
    return delivered;
}

json::array event_bus::take(std::string_view webview) {
    std::lock_guard lock(m_lock);
    const auto it = m_queues.find(std::string(webview));
    if (it == m_queues.end()) return {};
    json::array out(std::make_move_iterator(it->second.begin()), std::make_move_iterator(it->second.end()));
    m_queues.erase(it);
    return out;
}

// Drops listeners and queue under one lock, so no emit can run in between and recreate the queue.
void event_bus::forget(std::string_view webview) {
    std::lock_guard lock(m_lock);
    std::erase_if(m_listeners, [webview](const listener& l) { return l.webview == webview; });
    m_queues.erase(std::string(webview));
}

}  // namespace mistlane::shell::access
