// What a back end (gtk/, win32/, sim/) implements: mechanics only. The
// shared rules (parse the address, deny when it does not parse, defer the
// new-window hook to the event loop, look windows up by label, answer the
// local-content origin, check bridge calls) live once in window-shell/core,
// which receives native callbacks as the plain structs below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mistlane/manifest/manifest.hpp"
#include "mistlane/result.hpp"
#include "mistlane/shell/outside_navigation.hpp"
#include "mistlane/shell/window_shell.hpp"

namespace mistlane::shell {

using detail::window_id;

// Everything a back end needs to create one native window with its web view.
struct native_window_spec {
    window_id id = 0;
    std::string label;
    std::string title;
    std::string initial_address;  // ready to load (local content already mapped to its origin)
    logical_size inner_size;
    std::optional<logical_size> min_inner_size;
    bool centred = false;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool visible = true;
    bool listed_in_taskbar = true;
    std::vector<init_script> init_scripts;  // the shell's scripts, then the window shell's own
};

// A response of the local-content origin.
struct local_response {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names lower case
    std::string body;
};

// One page-bridge invocation as the back end received it. page_address
// comes from the engine, never from the page's message.
struct bridge_call {
    std::string message_json;  // the page's message text, untrusted
    // Address of the invoking top-level document, from the engine; empty
    // for a sub-frame (or a sender the engine cannot name), which the access
    // check refuses.
    std::string page_address;
};
struct bridge_answer {
    bool ok = false;
    std::string json;  // the result (ok) or a JSON string with the error text
};

// Implemented by the core; the back end calls these on the event-loop thread.
class backend_events {
public:
    virtual ~backend_events() = default;
    // Before a top-level navigation of the window's main frame: the window's
    // navigation hook, then whether the web view can show the address. The
    // back end carries the answer out (see navigation_answer); a hand-over
    // goes to new_window_requested and, as reports_finished_load says,
    // raises no page_load when the engine ends the stopped navigation.
    virtual navigation_answer navigation_starting(window_id id, std::string_view address) = 0;
    // A new-window request; `complete` must be called exactly once (the core
    // defers the hook to the event loop and then calls it).
    virtual void new_window_requested(window_id id, std::string_view address, window_features features,
                                      std::function<void(new_window_response)> complete) = 0;
    virtual void page_load(window_id id, page_load_kind kind, std::string_view address) = 0;
    // A window event, as window_event_filter passed it. Back ends never
    // send `destroyed`: the core sends it when window_destroyed comes.
    virtual void window_event(window_id id, const shell::window_event& event) = 0;
    // The native window and its web view are gone.
    virtual void window_destroyed(window_id id) = 0;
    // A request on the local-content origin; `page_address` is the address of
    // the window's current page as the engine reports it (empty when it has
    // none). The core derives the requesting origin from it.
    virtual local_response local_request(window_id id, std::string_view address, std::string_view page_address) = 0;
    virtual void bridge_invoke(window_id id, bridge_call call, std::function<void(bridge_answer)> reply) = 0;
};

// A monitor as the page bridge reports it; physical pixels, desktop
// coordinates.
struct monitor_facts {
    std::string name;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    // The part not taken by panels and task bars.
    std::int32_t work_x = 0, work_y = 0;
    std::uint32_t work_width = 0, work_height = 0;
    double scale_factor = 1.0;
};

// Read-only facts about a window, for the page bridge's query commands.
struct window_facts {
    std::string title;
    std::int32_t inner_x = 0, inner_y = 0, outer_x = 0, outer_y = 0;  // physical pixels
    std::uint32_t inner_width = 0, inner_height = 0, outer_width = 0, outer_height = 0;
    double scale_factor = 1.0;
    bool visible = false, focused = false, maximized = false, minimized = false, fullscreen = false, resizable = true,
         decorated = true, always_on_top = false, closable = true, minimizable = true, maximizable = true,
         enabled = true;
    // Every monitor of the window's display; empty when the back end cannot tell.
    std::vector<monitor_facts> monitors;
    // Indexes into `monitors`: the one holding most of the window, the primary one.
    std::optional<std::size_t> current_monitor, primary_monitor;
    // The pointer in desktop coordinates, physical pixels, when known.
    std::optional<std::int32_t> cursor_x, cursor_y;
};

class backend {
public:
    virtual ~backend() = default;

    // Called once before the loop runs, on the thread that will run it.
    // `profile_dir`: the web views' profile folder as the core chose it (the
    // per-user data folder and the manifest identifier), or why there is
    // none; the back end creates it when its first web view needs it, and a
    // window fails with the reason when there is none.
    virtual result<void> init(const manifest::manifest& m, const result<std::string>& profile_dir,
                              backend_events& events) = 0;
    // The local-content origin this back end serves (the same for every
    // window): scheme and host, no trailing slash (e.g.
    // "mistlane://localhost"); `https` asks for the secure variant.
    virtual std::string local_origin(bool https) const = 0;
    // Script the window shell adds to every page: the bridge's transport.
    virtual std::string bridge_transport_script() const { return {}; }

    // Runs the event loop on the calling thread; returns when it ends (the
    // last window closed). `ready` is called on the loop thread once it runs.
    virtual result<void> run(std::function<void()> ready) = 0;
    // Any thread. false when the loop is gone.
    virtual bool post(std::function<void()> task) = 0;
    virtual bool is_loop_thread() const = 0;
    // Ends the loop (used when set-up fails in tests).
    virtual void quit() = 0;

    virtual result<void> create_window(const native_window_spec& spec) = 0;
    virtual result<void> show(window_id id) = 0;
    virtual result<void> focus(window_id id) = 0;
    virtual result<void> close(window_id id) = 0;
    virtual result<theme> current_theme(window_id id) = 0;
    virtual result<void> set_window_background(window_id id, rgba colour) = 0;
    virtual result<void> set_webview_background(window_id id, rgba colour) = 0;
    virtual result<window_facts> facts(window_id id) = 0;
    // Maximises the window, or restores it when it is maximised.
    virtual result<void> toggle_maximize(window_id) { return fail("not supported by this back end"); }
};

// The back end of the platform this is built for.
std::unique_ptr<backend> make_platform_backend();

}  // namespace mistlane::shell
