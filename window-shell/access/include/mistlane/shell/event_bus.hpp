// The bridge's event bus: pages of the shell's web views listen for named
// events and emit them to each other. Deliveries wait in a queue per web
// view until that web view's page fetches them with the bridge's channel
// fetch command (the transport answers calls; it cannot push). The window
// shell's core owns one bus and forgets a web view's listeners and queue
// when its window closes or its page is replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mistlane/json/json.hpp"
#include "mistlane/result.hpp"

namespace mistlane::shell::access {

enum class listener_kind { page_event, app_event };

class event_bus {
public:
    // Limits that keep a page that never fetches (or listens in a loop) from
    // growing the process without bound. The oldest delivery is dropped first.
    static constexpr std::size_t max_queued_per_webview = 1024;
    static constexpr std::size_t max_listeners_per_webview = 1024;

    // Event names: 1 to 256 characters of letters, digits, "-", "_", "/", ":".
    static bool valid_event_name(std::string_view name) noexcept;

    result<std::uint32_t> listen(listener_kind kind, std::string_view event, std::string_view webview);
    // Removes the listener `id` of `event` registered by `webview`; false when
    // there is none.
    bool unlisten(listener_kind kind, std::string_view event, std::uint32_t id, std::string_view webview);
    // Queues {event, id, payload} for every page-event listener of `event`
    // (only those of the web view `target` when given); returns how many.
    std::size_t emit(std::string_view event, std::optional<std::string_view> target, const json::value& payload);
    // Takes the queued deliveries of `webview`, oldest first.
    json::array take(std::string_view webview);
    // Drops every listener and queued delivery of `webview` (its window
    // closed, or its page was replaced: the new page registers its own).
    void forget(std::string_view webview);

private:
    struct listener {
        std::uint32_t id;
        listener_kind kind;
        std::string event;
        std::string webview;
    };
    std::mutex m_lock;
    std::uint32_t m_next_id = 0;
    std::vector<listener> m_listeners;
    std::unordered_map<std::string, std::deque<json::value>> m_queues;
};

}  // namespace mistlane::shell::access
