// The Win32 + WebView2 back end: native windows, the message loop on the
// first thread, one shared WebView2 environment, and the translation of
// WebView2 events into backend_events calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mistlane/shell/backend.hpp"
#include "webview2_abi.hpp"
#include "win32_com.hpp"

namespace mistlane::shell::win32 {

struct native_window;

class win32_backend final : public backend {
public:
    win32_backend();
    ~win32_backend() override;

    result<void> init(const manifest::manifest& m, backend_events& events) override;
    std::string local_origin(std::string_view label, bool https) const override;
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

    // Window procedures (static trampolines find the instance).
    LRESULT window_message(native_window& w, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT task_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

private:
    native_window* find(window_id id) const;
    result<void> ensure_environment();
    result<void> create_webview(native_window& w, const native_window_spec& spec);
    void attach_events(native_window& w);
    void detach_events(native_window& w);
    // The reload after the main frame's renderer exited: waits
    // reload_delay_after_crash_ms (a window timer), then queues the reload.
    void plan_crash_reload(native_window& w);
    void queue_crash_reload(window_id id, std::uint64_t job);
    void apply_webview_background(native_window& w);
    void layout_webview(native_window& w);
    void answer_local_request(native_window& w, webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
    void receive_bridge_message(native_window& w, webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
    // Pumps messages until `done` is true or the time runs out; tasks posted
    // meanwhile are kept for the main loop, so no hook runs inside a build.
    bool wait_for(const bool& done, DWORD timeout_ms);

    const manifest::manifest* m_manifest = nullptr;
    backend_events* m_events = nullptr;
    DWORD m_loop_thread = 0;
    bool m_com_initialised = false;
    std::atomic<HWND> m_task_window{nullptr};
    std::atomic<bool> m_accepting{false};
    int m_waiting = 0;
    std::vector<std::function<void()>*> m_held_tasks;

    unique_icon m_icon;
    unique_module m_loader;
    bool m_runtime_missing = false;
    webview2::create_environment_with_options_fn m_create_environment = nullptr;
    com_ptr<webview2::ICoreWebView2Environment> m_environment;
    std::optional<std::wstring> m_data_folder;

    std::map<window_id, std::unique_ptr<native_window>> m_windows;
};

}  // namespace mistlane::shell::win32
