// One WebKitWebView per window: its build, its scripts and signals, its
// background, the first load, the finished load held back for its frame,
// and the reload after its web process ended.
#include "gtk_webview.hpp"

#include <memory>
#include <string>

#include "gtk_bridge.hpp"
#include "gtk_browser_keys.hpp"
#include "gtk_dialogs.hpp"
#include "gtk_notifications.hpp"
#include "gtk_drag_regions.hpp"
#include "gtk_engine_variables.hpp"
#include "gtk_error_page.hpp"
#include "gtk_navigation.hpp"
#include "gtk_permissions.hpp"
#include "gtk_settings.hpp"

namespace mistlane::shell::gtk {

namespace {

std::uint64_t monotonic_ms() { return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000); }

GdkRGBA gdk_colour(rgba c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

// How long a hidden window's finished load waits for its frame at most: the
// first frame of a heavy page takes a few hundred milliseconds to paint in
// software; a page that paints nothing (a busy script) is revealed anyway.
constexpr guint frame_wait_bound_ms = 1000;

// A frame has been painted once a task queued from an animation-frame
// callback runs: the callback runs at the start of a rendering update, and
// the task after that update, which has painted the frame and sent it to
// this process; the reply arrives after the frame. Both scripts run in the
// shell's own script world, where the page can neither replace these
// functions nor see or set the mark.
//
// At document start: marks the document once its parsed content (as of
// DOMContentLoaded) has been painted. A page whose load finishes long after
// that (pictures, late scripts) is then reported at once, with no frame to
// wait for.
constexpr const char* content_painted_js =
    "document.addEventListener('DOMContentLoaded', function () {"
    " requestAnimationFrame(function () { setTimeout(function () { window.mistlaneContentPainted = true; }, 0); });"
    "});";
// At the finished load: resolves once the frame after it has been painted,
// or at once when the content has been painted already.
constexpr const char* next_frame_js =
    "if (window.mistlaneContentPainted) return true;"
    "return new Promise(function (painted) {"
    " requestAnimationFrame(function () { setTimeout(function () { painted(true); }, 0); }); });";

void report_finish(gtk_window& w) {
    std::unique_ptr<pending_finish> pending = std::move(w.finishing);
    if (pending) w.owner->events().page_load(w.id, page_load_kind::finished, pending->address);
}

void on_frame_painted(GObject* object, GAsyncResult* result, gpointer serial) {
    // A page torn down or navigated away fails the call: the wait ends alike.
    gerror_ptr error;
    auto value = adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, error.out()));
    auto* w = static_cast<gtk_window*>(g_object_get_data(object, window_key));
    if (w != nullptr && !w->destroyed && w->finishing && w->finishing->serial == GPOINTER_TO_UINT(serial)) {
        report_finish(*w);
    }
}

gboolean on_frame_wait_bound(gpointer data) {
    gtk_window* w = window_of(data);
    if (w == nullptr || !w->finishing) return G_SOURCE_REMOVE;
    w->finishing->bound = 0;  // this source ends with this call
    report_finish(*w);
    return G_SOURCE_REMOVE;
}

// Holds a finished load of a window not shown yet back until the web view
// has painted the frame after it, so that the reveal it leads to shows the
// page, not the window's background. Reported at the latest after the
// bound; anything else the view reports first reports it at once.
void finish_after_next_frame(gtk_window& w, WebKitWebView* view, std::string address) {
    auto pending = std::make_unique<pending_finish>();
    pending->address = std::move(address);
    pending->serial = ++w.finish_serial;
    pending->bound = add_window_timeout(w, frame_wait_bound_ms, on_frame_wait_bound);
    const unsigned serial = pending->serial;
    w.finishing = std::move(pending);
    webkit_web_view_call_async_javascript_function(view, next_frame_js, -1, nullptr, shell_world, nullptr, nullptr,
                                                   on_frame_painted, GUINT_TO_POINTER(serial));
}

// Page-load events of the top-level document ("load-changed" is emitted for
// the main frame only). Started is reported at COMMITTED, when the new
// document's content begins to arrive and the address is final (redirects
// followed). Finished is reported at FINISHED, which WebKit also emits after
// "load-failed", so a failed load (an error page) counts as finished; a load
// stopped to hand its address over is not reported (reports_finished_load).
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    const std::string address = to_string(webkit_web_view_get_uri(view));
    // A finished load still waiting for its frame comes before whatever
    // follows it.
    report_finish(*w);
    // The shell's error page for a failed load is a load of its own; its
    // started and finished events stand for the failed load's, so that a
    // failed navigation reports one of each, as a working one does.
    const error_page_load error_page = error_page_load_changed(*w, event, address);
    if (event == WEBKIT_LOAD_STARTED) {
        // The error page's own load is no load that worked.
        w->load_failed = error_page != error_page_load::not_ours;
        w->load_committed = false;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        w->load_committed = true;
        w->owner->events().page_load(w->id, page_load_kind::started, address);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        // WebKit also finishes a failed load: only one that worked counts.
        w->crash = after_load_finished(w->crash, !w->load_failed, monotonic_ms());
        if (error_page_coming(*w)) return;
        const ended_navigation ended{
            load_handed_over(view) ? navigation_answer::hand_over : navigation_answer::proceed,
            w->load_committed,
            !w->load_failed,
        };
        if (!reports_finished_load(ended)) return;
        if (w->renders_hidden && !gtk_widget_get_visible(w->window.get())) {
            finish_after_next_frame(*w, view, address);
            return;
        }
        w->owner->events().page_load(w->id, page_load_kind::finished, address);
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    static_cast<gtk_window*>(data)->load_failed = true;
    return FALSE;  // the navigation handling, then the error page (gtk_error_page.cpp)
}

gboolean reload_after_crash(gpointer data) {
    gtk_window* w = window_of(data);
    if (w == nullptr) return G_SOURCE_REMOVE;
    w->crash_reload_source = 0;
    auto* view = WEBKIT_WEB_VIEW(w->webview.get());
    const crash_recovery& next = w->planned_recovery;
    if (next.what == crash_recovery::step::navigate) {
        load_from_shell(view, next.address);
    } else if (next.what == crash_recovery::step::reload) {
        webkit_web_view_reload(view);
    }
    return G_SOURCE_REMOVE;
}

// A view whose web process has crashed (or was killed for its memory use)
// reloads its page after the shared crash back-off. What to load is decided
// now: a top-level load on its way (WebKit drops it and would reload the
// page before it), or the first load when nothing had committed yet (reload
// has no page to repeat then).
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // asked for: nothing to mend
    auto* w = static_cast<gtk_window*>(data);
    const std::string under_way = top_level_loading_address(view);
    const std::string loading = under_way.empty() ? to_string(webkit_web_view_get_uri(view)) : under_way;
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
    crash_facts facts;
    facts.committed = history != nullptr && webkit_back_forward_list_get_current_item(history) != nullptr;
    facts.under_way = !under_way.empty();
    facts.loading_address = loading;
    facts.now_ms = monotonic_ms();
    crash_decision decision = after_crash(w->crash, facts);
    w->crash = decision.next;
    w->planned_recovery = std::move(decision.recovery);
    // A newer crash supersedes a reload still waiting.
    if (w->crash_reload_source != 0) g_source_remove(w->crash_reload_source);
    w->crash_reload_source = add_window_timeout(*w, w->planned_recovery.delay_ms, reload_after_crash);
}

gboolean start_first_load_now(gpointer data) {
    gtk_window* w = window_of(data);
    if (w == nullptr) return G_SOURCE_REMOVE;
    w->first_load_source = 0;
    load_from_shell(WEBKIT_WEB_VIEW(w->webview.get()), w->initial_address);
    return G_SOURCE_REMOVE;
}

}  // namespace

void build_web_view(gtk_window& w, WebKitWebContext* context, const native_window_spec& spec) {
    w.content = adopt(webkit_user_content_manager_new());
    w.webview = new_web_view(context, w.content.get());
    auto* view = WEBKIT_WEB_VIEW(w.webview.get());
    // Permission requests (camera, microphone, location, notifications and
    // the like): the kept answer or a prompt (gtk_permissions.cpp).
    attach_permissions(w);

    // The initialisation scripts go into every frame, whatever their
    // main-frame-only flag says: a script the shell gives a window (the
    // desktop marker) must exist in every document of it, frames of other
    // origins, about:blank and script-created frames included, the same as
    // on the other platform's engine, which does not act on the flag either.
    for (const auto& script : spec.init_scripts) {
        auto user_script = adopt(webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(w.content.get(), user_script.get());
    }
    install_bridge(w);
    install_drag_regions(w);
    g_object_set_data(G_OBJECT(view), window_key, &w);
}

void connect_web_view(gtk_window& w, const native_window_spec& spec) {
    auto* view = WEBKIT_WEB_VIEW(w.webview.get());
    auto* raw = &w;
    w.handlers.connect(view, "load-changed", on_load_changed, raw);
    w.handlers.connect(view, "load-failed", on_load_failed, raw);
    w.handlers.connect(view, "web-process-terminated", on_web_process_terminated, raw);
    track_primary_press(w);
    attach_navigation(view, spec.id, w.owner->events());
    attach_error_pages(w);
    attach_browser_keys(w);
    attach_engine_dialogs(view, GTK_WINDOW(w.window.get()));
    attach_notifications(view);
}

void render_while_hidden(gtk_window& w) {
    if (engine_renders_without_compositing()) {
        // The web view itself is mapped inside the unmapped window: the
        // engine then takes it for visible and renders the page while it
        // loads, out of sight (the window is not on screen, on X11 and
        // Wayland alike), so the window's first frame on screen already
        // holds the page. A view in a hidden window is not rendered
        // otherwise, and the revealed window would show only its
        // background until the page had painted. With the DMA-BUF renderer
        // (machines with a GPU) views stay as they were: there it did not
        // bring a page to the screen sooner (bench/startup/RESULTS.md).
        gtk_widget_map(w.webview.get());
        w.renders_hidden = true;
        auto marker = adopt(webkit_user_script_new_for_world(content_painted_js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, shell_world,
                                                             nullptr, nullptr));
        webkit_user_content_manager_add_script(w.content.get(), marker.get());
    }
}

void start_first_load(gtk_window& w) {
    if (w.initial_address.empty()) {
        return;
    }
    w.first_load_source = add_window_timeout(w, 0, start_first_load_now);
}

result<void> gtk_backend::set_webview_background(window_id id, rgba colour) {
    return with_window(id, [&](gtk_window& w) -> result<void> {
        const GdkRGBA c = gdk_colour(colour);
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(w.webview.get()), &c);
        return {};
    });
}

}  // namespace mistlane::shell::gtk
