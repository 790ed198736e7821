// The Win32 + WebView2 back end: native windows, the message loop on the
// first thread, one shared WebView2 environment, and the translation of
// WebView2 events into backend_events calls. The class's members live in
// units by concern: win32_backend.cpp (set-up and teardown), win32_loop.cpp,
// win32_window.cpp, win32_webview.cpp, win32_content.cpp, win32_bridge.cpp
// and win32_runtime.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mistlane/shell/backend.hpp"
#include "mistlane/shell/crash_recovery.hpp"
#include "mistlane/shell/window_event_filter.hpp"
#include "webview2_abi.hpp"
#include "webview2_iids.hpp"
#include "win32_com.hpp"
#include "win32_event_registration.hpp"
#include "win32_process_failure.hpp"
#include "win32_runtime.hpp"

namespace mistlane::shell::win32 {

inline constexpr UINT msg_task = WM_APP + 1;
inline constexpr UINT msg_quit = WM_APP + 2;
inline constexpr const wchar_t* class_framed = L"mistlane-window";
inline constexpr const wchar_t* class_frameless = L"mistlane-frameless-window";
inline constexpr const wchar_t* class_tasks = L"mistlane-tasks";
// A web view build that has not finished by then fails instead of hanging.
inline constexpr DWORD webview_timeout_ms = 60'000;
// The window timer that waits before a reload after a renderer's exit.
inline constexpr UINT_PTR crash_reload_timer = 1;
// DWMWA_USE_IMMERSIVE_DARK_MODE (Windows 10 20H1 and later).
inline constexpr DWORD dwm_dark_mode_attribute = 20;

class win32_backend;

// One native window with its web view.
struct native_window {
    win32_backend* owner = nullptr;
    window_id id = 0;
    HWND hwnd = nullptr;
    bool transparent = false;
    // What the window procedure reports passes through this.
    window_event_filter reports;
    std::optional<logical_size> min_inner;
    unique_brush background;
    std::optional<rgba> webview_colour;
    com_ptr<webview2::ICoreWebView2Controller> controller;
    com_ptr<webview2::ICoreWebView2> webview;
    // The web view's event handlers, each removed when its registration goes
    // (detach_events).
    std::vector<event_registration> registrations;
    // LaunchingExternalUriScheme is taken (ICoreWebView2_18): outside
    // addresses are handed over from it.
    event_registration launching;
    // The navigations, by the runtime's id, that the core answered hand_over
    // for and the launch event hands over, until the runtime ends them; with
    // whether a document began to load for one after all. A few at most.
    std::map<std::uint64_t, bool> handing_over;
    // What the controller was last told about its visibility (a new one is
    // visible), and whether the window was minimised at its last WM_SIZE.
    bool view_visible = true;
    bool minimised = false;
    // For the reload after the renderer's exit: the run of crashes, whether
    // any document has committed, the address of the top-level navigation
    // under way (or last gone ahead) and whether it is still under way (gone
    // ahead, its document not yet loading), the number of the newest reload
    // planned (an older one still queued does nothing) and what it will do.
    crash_state crash;
    unresponsive_watch unresponsive;
    // What the window was built with, for a new view after the browser
    // process exited (view_lost until it is built), and the address of the
    // document that last committed, which the new view loads again.
    native_window_spec spec;
    bool view_lost = false;
    // The environment the view was built in (win32_backend's count of
    // environments): a browser process's exit concerns only its views.
    std::uint64_t environment_generation = 0;
    // The view is being built: a window destroyed meanwhile keeps its
    // record (without hwnd) until the build has returned, which then lets
    // it go.
    bool building = false;
    std::string committed_address;
    bool committed = false;
    std::string loading_address;
    bool under_way = false;
    std::uint64_t crash_reload_job = 0;
    crash_recovery planned_recovery;
};

// A task queued for the loop: a msg_task message to the task window carries
// it, and whoever takes the message off the queue owns it.
using posted_task = std::unique_ptr<std::function<void()>>;
// Posts `task`; false (and the task dropped) when it cannot be queued.
bool post_task(HWND tasks, posted_task task);
// The task a msg_task message carries.
posted_task take_task(LPARAM lp);

// The window procedures of the window classes (win32_window.cpp,
// win32_loop.cpp); they find their instance in GWLP_USERDATA.
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK task_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

class win32_backend final : public backend {
public:
    win32_backend();
    ~win32_backend() override;

    result<void> init(const manifest::manifest& m, const result<std::string>& profile_dir,
                      backend_events& events) override;
    std::string local_origin(bool https) const override;
    std::string bridge_transport_script() const override;

    result<void> run(std::function<void()> ready) override;
    bool post(std::function<void()> task) override;
    bool is_loop_thread() const override;
    void quit() override;

    result<void> create_window(const native_window_spec& spec) override;
    result<void> show(window_id id) override;
    result<void> focus(window_id id) override;
    result<void> close(window_id id) override;
    result<theme> current_theme(window_id id) override;
    result<void> set_window_background(window_id id, rgba colour) override;
    result<void> set_webview_background(window_id id, rgba colour) override;
    result<window_facts> facts(window_id id) override;
    result<void> toggle_maximize(window_id id) override;

    // Sends what the window procedure reports, unless it repeats the last report.
    void report(native_window& w, const window_event& reported);
    // Window procedures (static trampolines find the instance).
    LRESULT window_message(native_window& w, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT task_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

private:
    native_window* find(window_id id) const;
    // Runs `action` on the record of window `id`, else fails. The core calls
    // the methods above only for windows it knows, and forgets a window as
    // soon as window_destroyed reports it: an id without a live record is
    // the caller's fault, answered here with an error.
    template <class F>
    auto with_window(window_id id, F&& action) -> decltype(action(std::declval<native_window&>())) {
        native_window* w = find(id);
        if (w == nullptr) return fail("no such window");
        return action(*w);
    }
    // Finds the runtime once, at start-up; m_runtime_missing says the outcome.
    void find_runtime();
    result<void> ensure_environment();
    // Builds the view of `w`; when its controller's creation failed, the
    // runtime's HRESULT goes to `controller_failure`.
    result<void> create_webview(native_window& w, const native_window_spec& spec,
                                HRESULT* controller_failure = nullptr);
    void attach_events(native_window& w);
    void detach_events(native_window& w);
    // The reload after the main frame's renderer exited: waits
    // reload_delay_after_crash_ms (a window timer), then queues the reload.
    void plan_crash_reload(native_window& w);
    void queue_crash_reload(window_id id, std::uint64_t job);
    // The browser process of environment `generation` exited: every view
    // of it is closed for good. The environment goes, and each window gets
    // a new view after the crash back-off, on the address it had.
    void recover_from_browser_exit(std::uint64_t generation);
    // Whether the browser process of the current environment is known to
    // have exited (a view of it reported so).
    bool environment_exited() const;
    // Lets go of a view that is gone or half-built: its handlers, its controller.
    void let_go_of_view(native_window& w);
    // Says on stderr why the view of `w` could not be built and when it is
    // tried again (after plan_crash_reload).
    void report_view_build_failure(const native_window& w, const std::string& reason);
    result<void> apply_webview_background(native_window& w);
    // Makes the controller visible exactly when its window is shown and not
    // minimised; called after every change of either.
    void sync_view_visibility(native_window& w);
    void layout_webview(native_window& w);
    void answer_local_request(native_window& w, webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
    void receive_bridge_message(native_window& w, webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
    // Pumps messages until `done` is true or the time runs out; tasks posted
    // meanwhile are kept for the main loop, so no hook runs inside a build.
    bool wait_for(const bool& done, DWORD timeout_ms);

    const manifest::manifest* m_manifest = nullptr;
    result<std::string> m_profile_dir = fail("the Win32 back end was not initialised");
    backend_events* m_events = nullptr;
    DWORD m_loop_thread = 0;
    bool m_com_initialised = false;
    std::atomic<HWND> m_task_window{nullptr};
    std::atomic<bool> m_accepting{false};
    int m_waiting = 0;
    std::vector<posted_task> m_held_tasks;

    unique_icon m_icon;
    // The runtime found at start-up: through a WebView2Loader.dll beside the
    // executable (m_loader_create), else through the runtime's own client DLL
    // (m_runtime_create, with the loader's documented overrides applied here).
    // The DLL stays loaded for the life of the process: the runtime's own
    // threads may still run in it after our last reference has gone.
    HMODULE m_runtime_module = nullptr;
    bool m_runtime_missing = false;
    webview2::create_environment_with_options_fn m_loader_create = nullptr;
    webview2::create_environment_internal_fn m_runtime_create = nullptr;
    int m_runtime_type = 0;
    runtime_overrides m_overrides;
    com_ptr<webview2::ICoreWebView2Environment> m_environment;
    // Environments created so far (the current one's number), and the
    // newest whose browser process is known to have exited (0: none). A
    // view reports the exit at once, before the back end gets to recover:
    // a build meanwhile makes a new environment rather than use the dead one.
    std::uint64_t m_environment_generation = 0;
    std::uint64_t m_exited_generation = 0;
    std::optional<std::wstring> m_data_folder;

    std::map<window_id, std::unique_ptr<native_window>> m_windows;
};

}  // namespace mistlane::shell::win32
