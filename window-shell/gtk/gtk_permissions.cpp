// Permission prompts: WebKit's permission requests and permission-state
// queries, answered from the store in the profile or by a dialog attached to
// the view's window. Which answer applies, what the dialog says and how
// answers are kept are the platform-neutral rules of permission_prompts.hpp;
// this file turns WebKit's request objects into those requests and shows the
// dialog.
#include "gtk_permissions.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "g_ref_ptr.hpp"
#include "gtk_backend.hpp"
#include "mistlane/os/os.hpp"
#include "mistlane/shell/origin.hpp"
#include "mistlane/shell/permission_prompts.hpp"

namespace mistlane::shell::gtk {

namespace {

namespace prompts = mistlane::shell::prompts;

constexpr const char* store_key = "mistlane-permission-store";
constexpr const char* view_key = "mistlane-permission-prompts";

prompts::permission_store* store_of(WebKitWebView* view) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    if (context == nullptr) return nullptr;
    return static_cast<prompts::permission_store*>(g_object_get_data(G_OBJECT(context), store_key));
}

// One request that waits for its answer.
struct pending {
    gobject_ptr<WebKitPermissionRequest> native;
    prompts::permission_request request;
};

// The prompts of one view: the requests waiting, and the one the dialog on
// screen asks about. Lives as long as the view (object data); requests still
// waiting when it goes are denied by WebKit as their last reference drops.
struct view_prompts {
    WebKitWebView* view = nullptr;  // the owner; not a reference
    gtk_backend* owner = nullptr;   // and the window it is in, by id
    window_id id = 0;
    std::deque<pending> waiting;
    std::optional<pending> asking;
    GtkWidget* dialog = nullptr;         // owned by GTK as a toplevel while on screen
    signal_connections dialog_handlers;  // on `dialog`
    bool watching_window = false;        // connected to the window's "map"

    ~view_prompts() { drop_dialog(); }

    void drop_dialog() {
        if (dialog == nullptr) return;
        GtkWidget* d = std::exchange(dialog, nullptr);
        dialog_handlers.disconnect_all();
        gtk_widget_destroy(d);
    }
};

view_prompts* prompts_of(WebKitWebView* view) {
    return static_cast<view_prompts*>(g_object_get_data(G_OBJECT(view), view_key));
}

// The origin the answer is kept for: the top-level document's.
std::string top_origin_of(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return page_origin(uri != nullptr ? uri : "", local_origin_text, local_origin_text);
}

// WebKit's request object as a platform-neutral request; nullopt for kinds
// that are not the page's to ask for (the engine's own plug-in installer).
std::optional<prompts::permission_request> classify(WebKitWebView* view, WebKitPermissionRequest* request) {
    using prompts::permission_kind;
    prompts::permission_request r;
    r.top_origin = top_origin_of(view);
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        r.kind = permission_kind::notifications;
    } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        r.kind = permission_kind::location;
    } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        if (webkit_user_media_permission_is_for_display_device(media)) {
            r.kind = permission_kind::screen_capture;
        } else if (audio && video) {
            r.kind = permission_kind::camera_and_microphone;
        } else if (video) {
            r.kind = permission_kind::camera;
        } else {
            r.kind = permission_kind::microphone;
        }
    } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
        r.kind = permission_kind::clipboard_read;
    } else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
        r.kind = permission_kind::pointer_lock;
    } else if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
        r.kind = permission_kind::protected_media;
        r.detail = to_string(
            webkit_media_key_system_permission_get_name(WEBKIT_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)));
    } else if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
        r.kind = permission_kind::storage_access;
        r.detail = to_string(webkit_website_data_access_permission_request_get_requesting_domain(
            WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)));
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        r.kind = permission_kind::device_list;
    } else {
        return std::nullopt;
    }
    return r;
}

void carry_out(WebKitPermissionRequest* request, bool allow) {
    if (allow) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
}

void show_prompt(view_prompts& p, pending next);
void on_window_map(GtkWidget* window, gpointer view);

// Whether the view's window is on screen. The view's own mapped state does
// not tell: a view may be mapped inside a window still hidden, so that it
// renders its page before the window is shown.
bool window_shown(view_prompts& p) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(p.view));
    if (!gtk_widget_is_toplevel(window)) return false;  // not in a window yet
    if (!p.watching_window) {
        // Disconnected by GLib when the view goes.
        g_signal_connect_object(window, "map", G_CALLBACK(on_window_map), p.view, static_cast<GConnectFlags>(0));
        p.watching_window = true;
    }
    return gtk_widget_get_mapped(window);
}

// Answers what can be answered now and shows the next prompt, one at a
// time, once the view's window is on screen.
void pump(view_prompts& p) {
    prompts::permission_store* store = store_of(p.view);
    while (p.dialog == nullptr && !p.waiting.empty()) {
        pending next = std::move(p.waiting.front());
        p.waiting.pop_front();
        // An earlier prompt may have answered this one too.
        const auto d = store != nullptr ? prompts::decide(*store, next.request) : prompts::decision::block;
        if (d != prompts::decision::ask) {
            carry_out(next.native.get(), d == prompts::decision::allow);
            continue;
        }
        if (!window_shown(p)) {
            // The window is not shown yet (main before its reveal): the
            // prompt waits for it (the window's "map").
            p.waiting.push_front(std::move(next));
            return;
        }
        show_prompt(p, std::move(next));
    }
}

void on_dialog_response(GtkDialog*, gint response, gpointer data) {
    auto& p = *static_cast<view_prompts*>(data);
    std::optional<prompts::answer> given;
    if (response == GTK_RESPONSE_ACCEPT) given = prompts::answer::allow;
    if (response == GTK_RESPONSE_REJECT) given = prompts::answer::block;
    pending asked = std::move(*p.asking);
    p.asking.reset();
    if (prompts::permission_store* store = store_of(p.view); store != nullptr) {
        if (auto kept = prompts::settle(*store, asked.request, given); !kept) {
            os::diag("could not keep the answer to a permission request: " + kept.error().description);
        }
        if (const std::string notice = store->take_notice(); !notice.empty()) os::diag(notice);
    }
    // Closed without an answer: denied this time, asked again next time.
    // Requests that asked the same meanwhile get the same.
    const bool allow = given == prompts::answer::allow;
    carry_out(asked.native.get(), allow);
    for (auto it = p.waiting.begin(); it != p.waiting.end();) {
        if (prompts::same_question(it->request, asked.request)) {
            carry_out(it->native.get(), allow);
            it = p.waiting.erase(it);
        } else {
            ++it;
        }
    }
    p.drop_dialog();
    pump(p);
}

// The window went (and took its dialog with it) before the user answered.
void on_dialog_destroy(GtkWidget*, gpointer data) {
    auto& p = *static_cast<view_prompts*>(data);
    p.dialog = nullptr;
    p.asking.reset();
}

void show_prompt(view_prompts& p, pending next) {
    const prompts::prompt_text text = prompts::text_of(next.request);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(p.view));
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    // Attached to the window (transient, closed with it) but not modal: the
    // page stays usable while the question is open.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", text.message.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.what.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), text.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), text.block_label.c_str(), GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text.allow_label.c_str(), GTK_RESPONSE_ACCEPT);
    p.asking = std::move(next);
    p.dialog = dialog;
    p.dialog_handlers.disconnect_all();  // those of a dialog gone with its window
    p.dialog_handlers.connect(dialog, "response", on_dialog_response, &p);
    p.dialog_handlers.connect(dialog, "destroy", on_dialog_destroy, &p);
    gtk_window_present(GTK_WINDOW(dialog));
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    auto r = classify(view, request);
    view_prompts* p = prompts_of(view);
    if (!r || p == nullptr) return FALSE;  // the engine's own answer
    p->waiting.push_back(pending{ref(request), std::move(*r)});
    pump(*p);
    return TRUE;
}

// The window was shown: prompts that waited for it come now. After the
// signal, so that the window is on screen before its dialog. The idle names
// the window by id: it is removed when the window goes, and finds nothing
// should it run after.
gboolean pump_idle(gpointer data) {
    gtk_window* w = window_of(data);
    if (w == nullptr) return G_SOURCE_REMOVE;
    w->permission_source = 0;
    if (view_prompts* p = prompts_of(WEBKIT_WEB_VIEW(w->webview.get())); p != nullptr) pump(*p);
    return G_SOURCE_REMOVE;
}

void on_window_map(GtkWidget*, gpointer view) {
    view_prompts* p = prompts_of(WEBKIT_WEB_VIEW(view));
    if (p == nullptr || p->waiting.empty()) return;
    gtk_window* w = p->owner->find(p->id);
    if (w == nullptr || w->destroyed || w->permission_source != 0) return;
    w->permission_source = add_window_idle(*w, pump_idle);
}

// navigator.permissions.query(): the kept answer, else "prompt".
gboolean on_query_permission_state(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer) {
    using prompts::permission_kind;
    const std::string name = to_string(webkit_permission_state_query_get_name(query));
    prompts::permission_request r;
    if (name == "geolocation") {
        r.kind = permission_kind::location;
    } else if (name == "notifications") {
        r.kind = permission_kind::notifications;
    } else if (name == "camera") {
        r.kind = permission_kind::camera;
    } else if (name == "microphone") {
        r.kind = permission_kind::microphone;
    } else {
        return FALSE;  // the engine's own answer
    }
    r.top_origin = top_origin_of(view);
    prompts::permission_store* store = store_of(view);
    const auto d = store != nullptr ? prompts::decide(*store, r) : prompts::decision::ask;
    webkit_permission_state_query_finish(query, d == prompts::decision::allow   ? WEBKIT_PERMISSION_STATE_GRANTED
                                                : d == prompts::decision::block ? WEBKIT_PERMISSION_STATE_DENIED
                                                                                : WEBKIT_PERMISSION_STATE_PROMPT);
    return TRUE;
}

// A new web process learns which origins may show notifications, so that
// Notification.permission tells a page its answer before it asks again.
void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
    const auto& store = *static_cast<prompts::permission_store*>(data);
    auto origins = [&store](prompts::answer a) {
        GList* list = nullptr;
        for (const auto& origin : store.origins_with("notifications", a)) {
            list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
        }
        return list;
    };
    GList* allowed = origins(prompts::answer::allow);
    GList* blocked = origins(prompts::answer::block);
    webkit_web_context_initialize_notification_permissions(context, allowed, blocked);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    g_list_free_full(blocked, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

void attach_permission_store(WebKitWebContext* context, const std::string& profile_dir) {
    auto* store = new prompts::permission_store(prompts::permission_store::open(profile_dir + "/permissions.json"));
    if (const std::string notice = store->take_notice(); !notice.empty()) os::diag(notice);
    g_object_set_data_full(G_OBJECT(context), store_key, store,
                           [](gpointer s) { delete static_cast<prompts::permission_store*>(s); });
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_notification_permissions),
                     store);
}

void attach_permissions(gtk_window& w) {
    auto* view = WEBKIT_WEB_VIEW(w.webview.get());
    auto* p = new view_prompts();
    p->view = view;
    p->owner = w.owner;
    p->id = w.id;
    g_object_set_data_full(G_OBJECT(view), view_key, p, [](gpointer d) { delete static_cast<view_prompts*>(d); });
    // Without media streams the engine offers pages no getUserMedia, so a
    // page could never ask for the camera or the microphone.
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), nullptr);
}

}  // namespace mistlane::shell::gtk
