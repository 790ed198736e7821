// The shell's error page and its retries, for one web view (see
// gtk_error_page.hpp).
#include "gtk_error_page.hpp"

#include <cstdio>
#include <string>

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {

std::optional<load_failure> load_failure_of(std::string_view domain, int code, bool certificate) noexcept {
    // A certificate the engine would not accept: "load-failed-with-tls-errors"
    // came first; the error itself is then GLib's TLS error.
    if (certificate || domain == "g-tls-error-quark") return load_failure::certificate;
    if (domain == "WebKitNetworkError") {
        if (code == WEBKIT_NETWORK_ERROR_CANCELLED) return std::nullopt;
        return load_failure::other;
    }
    // A navigation the policy decision stopped, a response turned into a
    // download, a load a plug-in took over: not failures the user meets.
    if (domain == "WebKitPolicyError" || domain == "WebKitPluginError" || domain == "WebKitDownloadError") {
        return std::nullopt;
    }
    if (domain == "g-resolver-error-quark") return load_failure::host_not_found;
    if (domain == "g-io-error-quark") {
        switch (code) {
        case G_IO_ERROR_CANCELLED: return std::nullopt;
        case G_IO_ERROR_HOST_NOT_FOUND: return load_failure::host_not_found;
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_TIMED_OUT:
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_PROXY_FAILED: return load_failure::unreachable;
        default: return load_failure::other;
        }
    }
    // libsoup's own errors (a response it could not read, a connection
    // that ended early) mean the server did not answer properly.
    if (domain.starts_with("soup")) return load_failure::unreachable;
    return load_failure::other;
}

namespace {

std::uint64_t monotonic_ms() { return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000); }

void sync_retry_timer(gtk_window& w);

void load_again(gtk_window& w) {
    // The view's current item is the failed address, under the error page:
    // reloading it asks the server again.
    webkit_web_view_reload(WEBKIT_WEB_VIEW(w.webview.get()));
}

void apply(gtk_window& w, retry_decision d) {
    w.retry = std::move(d.next);
    if (d.step == retry_step::load_again) load_again(w);
    sync_retry_timer(w);
}

gboolean on_retry_due(gpointer data) {
    gtk_window* w = window_of(data);
    if (w == nullptr) return G_SOURCE_REMOVE;
    w->retry_source = 0;
    apply(*w, when_retry_due(w->retry, monotonic_ms()));
    return G_SOURCE_REMOVE;
}

// One timer per view, set to when the state says the next retry is due.
void sync_retry_timer(gtk_window& w) {
    if (w.retry_source != 0) g_source_remove(w.retry_source);
    w.retry_source = 0;
    if (!w.retry.due_ms) return;
    const std::uint64_t now = monotonic_ms();
    const std::uint64_t wait = *w.retry.due_ms > now ? *w.retry.due_ms - now : 0;
    w.retry_source = add_window_timeout(w, static_cast<guint>(wait), on_retry_due);
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    if (w->destroyed) return;
    apply(*w, when_network_changed(w->retry, available != FALSE));
}

gboolean on_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
    // No exception is ever made for the certificate: "load-failed" follows.
    static_cast<gtk_window*>(data)->certificate_failed = true;
    return FALSE;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri, GError* error, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    const bool certificate = w->certificate_failed;
    w->certificate_failed = false;
    if (failing_uri == nullptr || error == nullptr) return FALSE;
    // A page that failed after it had begun to arrive stays as far as it
    // came; only a load that brought nothing gets the error page.
    if (event == WEBKIT_LOAD_COMMITTED) return TRUE;
    const auto failure = load_failure_of(g_quark_to_string(error->domain), error->code, certificate);
    if (!failure) return FALSE;
    w->error_page = error_page_stage::awaiting_start;
    w->error_page_address = failing_uri;
    w->error_page_failure = *failure;
    // The failed address is the content's address and its base: the page
    // has that address's origin and rights, never the local content's.
    const std::string html = error_page_html(*failure, failing_uri, to_string(error->message));
    webkit_web_view_load_alternate_html(view, html.c_str(), failing_uri, failing_uri);
    return TRUE;
}

}  // namespace

void attach_error_pages(gtk_window& w) {
    auto* view = w.webview.get();
    w.handlers.connect(view, "load-failed-with-tls-errors", on_tls_errors, &w);
    w.handlers.connect(view, "load-failed", on_load_failed, &w);
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    w.network_monitor = ref(monitor);
    w.network_handlers.connect(monitor, "network-changed", on_network_changed, &w);
    w.retry = when_network_changed(w.retry, g_network_monitor_get_network_available(monitor) != FALSE).next;
}

error_page_load error_page_load_changed(gtk_window& w, WebKitLoadEvent event, std::string_view address) {
    const std::uint64_t now = monotonic_ms();
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        if (w.error_page == error_page_stage::awaiting_start) {
            w.error_page = error_page_stage::loading;
            return error_page_load::started;
        }
        w.error_page = error_page_stage::none;
        w.retry = after_load_started(std::move(w.retry), address);
        sync_retry_timer(w);
        return error_page_load::not_ours;
    case WEBKIT_LOAD_COMMITTED:
        if (w.error_page == error_page_stage::loading) {
            w.retry = after_error_page_shown(std::move(w.retry), w.error_page_address, w.error_page_failure, now);
            sync_retry_timer(w);
            return error_page_load::committed;
        }
        w.retry = after_page_shown(std::move(w.retry));
        sync_retry_timer(w);
        return error_page_load::not_ours;
    case WEBKIT_LOAD_FINISHED:
        if (w.error_page == error_page_stage::loading) {
            w.error_page = error_page_stage::none;
            return error_page_load::finished;
        }
        return error_page_load::not_ours;
    case WEBKIT_LOAD_REDIRECTED: break;
    }
    return error_page_load::not_ours;
}

bool error_page_coming(const gtk_window& w) { return w.error_page == error_page_stage::awaiting_start; }

}  // namespace mistlane::shell::gtk
