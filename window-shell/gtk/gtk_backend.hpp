// The GTK 3 + WebKitGTK back end: state shared by its units. Native state
// stays in this folder; the core sees only mistlane/shell/backend.hpp. The
// class's members live in units by concern: gtk_backend.cpp (set-up and
// teardown), gtk_loop.cpp, gtk_window.cpp, gtk_webview.cpp, gtk_content.cpp
// and gtk_bridge.cpp; gtk_navigation.cpp turns the web view's navigation
// requests into the core's.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "g_ref_ptr.hpp"
#include "gtk_signals.hpp"
#include "mistlane/shell/backend.hpp"
#include "mistlane/shell/crash_recovery.hpp"
#include "mistlane/shell/window_event_filter.hpp"
#include "mistlane/shell/error_page.hpp"

namespace mistlane::shell::gtk {

// Scheme and host of the local-content origin. WebKitGTK cannot intercept an
// http host, so the origin is a custom scheme answered inside the process.
inline constexpr const char* local_scheme = "mistlane";
inline constexpr const char* local_origin_text = "mistlane://localhost";

// The script world in which the window shell's own helpers run, apart from
// the page's scripts (they cannot see or replace its globals).
inline constexpr const char* shell_world = "mistlane-shell";

class gtk_backend;

// A finished load of a window not shown yet, held back until the frame that
// shows the finished page has been painted, or until a bound.
struct pending_finish {
    std::string address;
    unsigned serial = 0;  // tells this wait from a later one
    guint bound = 0;      // the GLib timeout source of the bound
    pending_finish() = default;
    pending_finish(const pending_finish&) = delete;
    pending_finish& operator=(const pending_finish&) = delete;
    ~pending_finish() {
        if (bound != 0) g_source_remove(bound);
    }
};

// Where the shell's error page for a failed load is (gtk_error_page.cpp).
enum class error_page_stage {
    none,
    awaiting_start,  // asked for; its load has not started yet
    loading,         // its own load is under way
};

// One native window with its web view.
struct gtk_window {
    gtk_backend* owner = nullptr;
    window_id id = 0;
    gobject_ptr<GtkWidget> window;
    gobject_ptr<GtkWidget> webview;
    gobject_ptr<GtkWidget> overlay;  // the window's child: the web view, and the find bar over it
    gobject_ptr<WebKitUserContentManager> content;
    // The find bar (gtk_browser_keys.cpp), made when first opened.
    gobject_ptr<GtkWidget> find_bar;
    gobject_ptr<GtkWidget> find_entry;
    gobject_ptr<GtkWidget> find_count;
    gobject_ptr<WebKitFindController> finder;
    signal_connections finder_handlers;  // on `finder`
    guint print_source = 0;              // the print dialog, opened from the loop
    std::string initial_address;
    bool destroyed = false;
    std::uint64_t theme_token = 0;
    bool theme_subscribed = false;
    // Last primary-button press on the web view, for starting a window move.
    bool press_valid = false;
    double press_root_x = 0, press_root_y = 0;
    std::uint32_t press_time = 0;
    // Web-process crashes of the current run, and the reload the last one planned.
    crash_state crash;
    crash_recovery planned_recovery;
    bool load_failed = false;     // the current load failed (its FINISHED follows)
    bool load_committed = false;  // the current load put a document in place (an error page too)
    // The error page of the last failed load and its retries.
    bool certificate_failed = false;  // the current load met a certificate it refused
    error_page_stage error_page = error_page_stage::none;
    std::string error_page_address;
    load_failure error_page_failure = load_failure::other;
    error_retry_state retry;
    guint retry_source = 0;
    gobject_ptr<GNetworkMonitor> network_monitor;
    signal_connections network_handlers;  // on `network_monitor`
    // Delayed work of this window (the first load, the reload after a
    // crash): the sources are removed when the window goes, and their
    // callbacks look the window up by id.
    guint first_load_source = 0;
    guint crash_reload_source = 0;
    guint permission_source = 0;  // prompts that waited for the window to be shown
    // What the window's signals report passes through this.
    window_event_filter reports;
    // A web view that renders while its window is hidden (see
    // build_native_window), and its finished load waiting for the frame
    // that shows it (null when none waits).
    bool renders_hidden = false;
    std::unique_ptr<pending_finish> finishing;
    unsigned finish_serial = 0;
    // Handlers on `webview`, `window` and `content`.
    signal_connections handlers;
    signal_connections window_handlers;
    signal_connections content_handlers;
};

// The profile and the web context both web views share. The 4.1 API (GTK 3)
// has no WebKitNetworkSession (that is the GTK 4 API's): there, one
// WebKitWebsiteDataManager over the profile folder, given to one
// WebKitWebContext, is the one network session and profile.
class web_environment {
public:
    // Creates the profile folder and the context: the profile (storage,
    // cookies, permission answers) in profile_dir, the engine's caches in
    // cache_dir; `owner` answers the local-content origin.
    static result<std::unique_ptr<web_environment>> create(const std::string& profile_dir, const std::string& cache_dir,
                                                           gtk_backend& owner);
    ~web_environment();
    WebKitWebContext* context() const noexcept { return m_context.get(); }
    const std::string& profile_dir() const noexcept { return m_profile; }
    // Runs the loop until the engine has written the pages' web storage to
    // the profile (its answer to a fetch of the stored local-storage data
    // comes after the writes asked for before it), at most
    // storage_wait_bound_ms; a wait ended by the bound says so on stderr.
    void wait_until_storage_written();
    static constexpr guint storage_wait_bound_ms = 5000;

private:
    web_environment() = default;
    std::string m_profile;
    gobject_ptr<WebKitWebsiteDataManager> m_data;
    gobject_ptr<WebKitWebContext> m_context;
};

class gtk_backend final : public backend {
public:
    gtk_backend();
    ~gtk_backend() override;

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

    // ---- for the units of this back end --------------------------------
    backend_events& events() noexcept { return *m_events; }
    gtk_window* find(window_id id) noexcept;
    gtk_window* find(WebKitWebView* view) noexcept;
    // Called from the window's "destroy" handler.
    void window_gone(gtk_window& w);

private:
    result<void> ensure_environment();
    // Destroys the windows left, without reporting them to the core.
    void tear_down_windows();
    void drop_window(window_id id);
    // Runs `action` on the live record of window `id`, else fails. The core
    // calls the methods above only for windows it knows, and forgets a window
    // as soon as window_destroyed reports it: an id without a live record is
    // the caller's fault, answered here with an error.
    template <class F>
    auto with_window(window_id id, F&& action) -> decltype(action(std::declval<gtk_window&>())) {
        gtk_window* w = find(id);
        if (w == nullptr || w->destroyed) {
            return fail("no window with id " + std::to_string(id));
        }
        return action(*w);
    }

    const manifest::manifest* m_manifest = nullptr;
    result<std::string> m_profile_dir = fail("the GTK back end was not initialised");
    backend_events* m_events = nullptr;
    std::thread::id m_loop_thread;
    bool m_running = false;

    // The one member post() reads on other threads; everything else is the
    // loop thread's.
    std::atomic<bool> m_accepting{false};
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    std::unique_ptr<web_environment> m_env;
    std::map<window_id, std::unique_ptr<gtk_window>> m_windows;
};

// ---- units ------------------------------------------------------------------

// gtk_window.cpp
// Sends what a signal of window `w` reports, unless it repeats the last report.
void report_window_event(gtk_window& w, const window_event& reported);
result<std::unique_ptr<gtk_window>> build_native_window(gtk_backend& owner, WebKitWebContext* context,
                                                        const native_window_spec& spec);
void disconnect_window(gtk_window& w);
// Removes the window's pending timeouts and idles.
void cancel_delayed_work(gtk_window& w);
// A timeout or idle of window `w`: its data names the window by id, and the
// callback finds the window with window_of(data), null once it is gone.
// The caller keeps the source id in the window's record, so that
// cancel_delayed_work removes it.
guint add_window_timeout(gtk_window& w, guint delay_ms, GSourceFunc callback);
guint add_window_idle(gtk_window& w, GSourceFunc callback);
gtk_window* window_of(gpointer data);

}  // namespace mistlane::shell::gtk
