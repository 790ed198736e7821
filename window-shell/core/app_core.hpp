// The shared rules of the window shell, once for every back end: windows by
// label, hooks and listeners, the deferral of new-window requests, the
// local-content origin and the page bridge. The back end only reports native
// callbacks (backend_events) and carries out requests.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mistlane/manifest/manifest.hpp"
#include "mistlane/os/opener.hpp"
#include "mistlane/result.hpp"
#include "mistlane/shell/backend.hpp"
#include "mistlane/shell/event_bus.hpp"
#include "mistlane/shell/window_shell.hpp"
#include "new_window_limit.hpp"

namespace mistlane::shell::detail {

class app_core final : public backend_events, public std::enable_shared_from_this<app_core> {
public:
    using fatal_handler = builder::fatal_handler;

    app_core(std::unique_ptr<backend> native, std::unique_ptr<os::opener> opener, manifest::manifest m,
             fatal_handler fatal);
    ~app_core() override;
    app_core(const app_core&) = delete;
    app_core& operator=(const app_core&) = delete;

    // Initialises the back end, runs the loop, calls `setup` once when it is
    // ready; returns when the loop has ended.
    result<void> run(setup_hook setup);

    // ---- Requests from the handles (any thread) ----
    result<void> run_on_event_loop(std::function<void()> task);
    std::optional<window> get_window(std::string_view label);
    result<window> build_window(window_settings settings);
    result<void> show(window_id id);
    result<void> focus(window_id id);
    result<void> close(window_id id);
    result<theme> current_theme(window_id id);
    result<void> set_window_background(window_id id, rgba colour);
    result<void> set_webview_background(window_id id, rgba colour);
    void add_listener(window_id id, window_event_listener listener);

    const manifest::manifest& app_manifest() const noexcept { return m_manifest; }
    os::opener* opener() const noexcept { return m_opener.get(); }

    // ---- backend_events (loop thread) ----
    navigation_answer navigation_starting(window_id id, std::string_view address) override;
    void new_window_requested(window_id id, std::string_view address, window_features features,
                              std::function<void(new_window_response)> complete) override;
    void page_load(window_id id, page_load_kind kind, std::string_view address) override;
    void window_event(window_id id, const shell::window_event& event) override;
    void window_destroyed(window_id id) override;
    local_response local_request(window_id id, std::string_view address, std::string_view page_address) override;
    void bridge_invoke(window_id id, bridge_call call, std::function<void(bridge_answer)> reply) override;

    // The address a window opens first: local content mapped to the origin.
    std::string initial_address(const content_address& content) const;

private:
    struct window_entry {
        window_id id = 0;
        std::string label;
        navigation_hook on_navigation;
        new_window_hook on_new_window;
        page_load_hook on_page_load;
        std::vector<std::shared_ptr<const window_event_listener>> listeners;
        bool closing = false;          // a close was requested; the back end destroys it later
        new_window_limit new_windows;  // loop thread only
    };

    std::shared_ptr<window_entry> find(window_id id) const;
    // Runs `work` on the loop thread: directly when called there, otherwise
    // posted and waited for. Fails when the loop is gone.
    template <class T>
    result<T> on_loop(std::function<result<T>()> work);
    // A request to the back end about a window: on the loop thread, and only
    // while the window exists.
    template <class T, class Request>
    result<T> on_window(window_id id, Request request);
    // Drops every window entry (and so every hook's captured state) and
    // marks the loop gone; run() calls it when the loop has ended.
    void shut_down();

    // Declared first so that it goes last: the back end keeps a reference
    // to the manifest from init() until it is destroyed.
    const manifest::manifest m_manifest;
    const result<std::string> m_profile_dir;
    std::string m_local_scheme;  // of the back end's local-content origin, set by run()
    std::unique_ptr<os::opener> m_opener;
    fatal_handler m_fatal;
    std::unique_ptr<backend> m_backend;
    // The page bridge's events; a window's part goes when it closes or its
    // page is replaced.
    access::event_bus m_bus;

    mutable std::mutex m_mutex;                                    // guards m_windows, m_next_id, m_loop_gone
    std::map<window_id, std::shared_ptr<window_entry>> m_windows;  // ids grow: creation order
    window_id m_next_id = 1;
    bool m_had_window = false;
    bool m_loop_gone = false;
};

}  // namespace mistlane::shell::detail
