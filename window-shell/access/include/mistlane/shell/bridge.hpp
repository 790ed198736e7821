// The page bridge: the channel through which pages invoke the window shell's
// module commands. Every invocation passes the access check before anything
// runs. Platform-neutral; back ends provide only the transport.
//
// Transport contract (every back end): the back end's transport script
// defines window.__MISTLANE_TRANSPORT__(deliver), which connects a receiver
// and returns post(text). post sends one message text, {"cmd": "<bridge
// identifier>", "args": {...}}, and returns the number it gave the message,
// unique in the document; later (never from inside post) the transport calls
// deliver(number, reply) with the reply text that reply_text() built, or
// deliver(number, undefined) when the message could not be carried. The
// pending calls and the reading of replies are the page script's, once for
// every back end. The back end delivers the message text to
// backend_events::bridge_invoke as bridge_call::message_json, with the
// invoking document's address taken from the engine, never from the message.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mistlane/manifest/manifest.hpp"
#include "mistlane/shell/backend.hpp"
#include "mistlane/shell/event_bus.hpp"

namespace mistlane::shell::bridge {

// What a command may read of the running application.
struct context {
    const manifest::manifest& app_manifest;
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view local_origin;        // plain variant, e.g. "mistlane://localhost"
    std::string_view local_origin_https;  // secure variant
    backend& native;
    window_id id;
    // Labels of every open window, in creation order.
    std::function<std::vector<std::string>()> window_labels;
    // The window shell's event bus.
    access::event_bus& bus;
    // The web views' profile folder ("app-local-data"), or why there is none.
    const result<std::string>& profile_dir;
};

// What one message may make the event-loop thread parse. Real calls are a
// few hundred bytes with a handful of values; an event payload may carry
// more, but nothing the web application sends comes near these. A longer
// message, or one with more values (object members and array items, at any
// depth), is answered "malformed bridge message: ..." before anything else
// is done with it, so no page can hold the thread up with one message.
inline constexpr std::size_t max_message_bytes = std::size_t{1} << 20;
inline constexpr std::size_t max_message_values = 65536;

// Checks and runs one invocation; the answer goes back to the page.
bridge_answer handle(const context& ctx, const bridge_call& call);

// A failed answer whose JSON is the string `text`.
bridge_answer error_answer(std::string_view text);

// The page-side entry point the window shell adds to every page, after the
// back end's transport script.
std::string page_script();

// The reply text a transport carries back for an answer:
// {"ok":true,"value":<json>} or {"ok":false,"error":<json string>}. An
// empty value is null, an empty error the empty string.
std::string reply_text(const bridge_answer& answer);

}  // namespace mistlane::shell::bridge
