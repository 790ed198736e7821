// The simulated back end: a deterministic, single-threaded event loop and
// windows that exist only as records. Tests script what the engine and the
// user would do (page loads, theme changes, new-window requests, closing a
// window) and read back what the window shell asked of the back end.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mistlane/shell/backend.hpp"

namespace mistlane::shell::sim {

// The transport script every simulated window gets from the back end.
inline constexpr std::string_view transport_script = "/* simulated bridge transport */";
inline constexpr std::string_view origin_plain = "sim://localhost";
inline constexpr std::string_view origin_https = "https://sim.localhost";

// Operations whose failure a test can ask for.
enum class op { init, run, show, focus, close, current_theme, window_background, webview_background };

struct sim_window {
    native_window_spec spec;
    bool alive = true;
    bool visible = false;
    bool focused = false;
    std::vector<rgba> window_backgrounds;  // colours set, in order
    std::vector<rgba> webview_backgrounds;
};

struct new_window_outcome {
    std::optional<new_window_response> response;
    int completions = 0;                // how often `complete` was called
    bool answered_in_callback = false;  // answered before the engine's callback returned
};

class simulator {
public:
    simulator();
    ~simulator();
    simulator(const simulator&) = delete;
    simulator& operator=(const simulator&) = delete;

    // The back end to hand to the window shell; it shares this simulator's
    // state, which stays readable after the window shell is gone.
    std::unique_ptr<backend> make_backend();

    // ---- Scripting (before or during the run) ----
    // Queues a task for the loop; tasks queued before run() execute after
    // the ready call, in order.
    void post(std::function<void()> task);
    // The next create_window fails with `description`.
    void fail_next_window_build(std::string description);
    // The next build of a window with this label fails with `description`.
    void fail_window_build(std::string label, std::string description);
    // Every call of `o` fails with `description` until cleared.
    void fail(op o, std::string description);
    void clear_failure(op o);
    void set_theme(theme t);
    // Instead of returning when the queue is empty, wait for tasks from other
    // threads until quit() or until `limit` has passed (then run() fails).
    void wait_when_idle(std::chrono::milliseconds limit);

    // ---- Engine and user events (on the loop, e.g. inside a posted task) ----
    // The core's answer to a top-level navigation; the caller plays what a
    // back end would do with it.
    navigation_answer fire_navigation(std::string_view label, std::string_view address);
    // Raises the request, then runs queued tasks until it is answered or
    // nothing is left to run.
    new_window_outcome fire_new_window(std::string_view label, std::string_view address, window_features features = {});
    // Raises the request and returns at once; the outcome fills in whenever
    // the window shell completes it.
    std::shared_ptr<const new_window_outcome> raise_new_window(std::string_view label, std::string_view address,
                                                               window_features features = {});
    void fire_page_load(std::string_view label, page_load_kind kind, std::string_view address);
    // Delivers `event` to the window shell as it is.
    void fire_window_event(std::string_view label, const window_event& event);
    // The simulated platform reports `event` (a size, a position, a theme...):
    // it passes through the window's window_event_filter, as a report of the
    // real back ends' platforms does, so a repeat is dropped.
    void report_window_event(std::string_view label, const window_event& event);
    // The user closes the window: close requested, then the window is gone
    // (the window shell sends destroyed).
    void user_close(std::string_view label);
    // `page_address`: the window's current page, as an engine reports it.
    local_response fire_local_request(std::string_view label, std::string_view address, std::string_view page_address);
    std::optional<bridge_answer> fire_bridge(std::string_view label, bridge_call call);
    // True while an engine callback raised by fire_* is running.
    bool inside_engine_callback() const;

    // ---- Inspection ----
    const std::vector<sim_window>& windows() const;  // in creation order
    // The most recent window with this label, alive or not.
    const sim_window* find(std::string_view label) const;
    // The profile folder the core handed to init (nothing before init).
    std::optional<result<std::string>> profile_dir() const;
    std::size_t alive_count() const;
    // "create splash", "show main", "focus main", "close splash",
    // "window_background main", "webview_background main", "theme main",
    // "quit", each in the order the window shell asked.
    std::vector<std::string> calls() const;
    bool quit_requested() const;
    // Tasks waiting in the loop's queue (any thread may have queued them).
    std::size_t queued() const;
    bool ran() const;
    const manifest::manifest* initialised_with() const;

    struct state;

private:
    std::shared_ptr<state> m_state;
};

}  // namespace mistlane::shell::sim
