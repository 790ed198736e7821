#include "gtk_navigation.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace mistlane::shell::gtk {

namespace {

struct navigation_state {
    window_id id;
    backend_events* events;
    top_level_filter filter;
};

constexpr const char* state_key = "mistlane-navigation";

request_facts facts_of(WebKitNavigationAction* action, request_kind kind) {
    request_facts f;
    f.kind = kind;
    if (action == nullptr) return f;
    f.link_clicked =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    f.modifiers = webkit_navigation_action_get_modifiers(action);
    f.mouse_button = webkit_navigation_action_get_mouse_button(action);
    return f;
}

std::string request_uri(WebKitNavigationAction* action) {
    if (action == nullptr) return {};
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    if (req == nullptr) return {};
    const char* uri = webkit_uri_request_get_uri(req);
    return uri != nullptr ? std::string(uri) : std::string();
}

void forward_new_window(navigation_state& st, WebKitNavigationAction* action) {
    const std::string address = new_window_address(request_uri(action));
    // No geometry: WebKit gives the geometry a page asked for only to the
    // web view that "create" returns (its WebKitWindowProperties), and none
    // is ever created. The window is already refused here, so the core's
    // later answer has nothing left to decide on this back end.
    window_features features;
    // Requests without a user gesture are limited by the window shell.
    features.user_gesture = action != nullptr && webkit_navigation_action_is_user_gesture(action);
    st.events->new_window_requested(st.id, address, features, [](new_window_response) {});
}

std::string_view view_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? std::string_view(uri) : std::string_view();
}

// Asks the watch about a navigation of the top-level document.
bool ask(navigation_state& st, std::string_view address) {
    return st.events->navigation_starting(st.id, address);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    request_kind kind;
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: kind = request_kind::navigation; break;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            kind = request_kind::new_window_policy;
            break;
        default: return FALSE;  // responses: WebKit's default handling
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const request_facts f = facts_of(action, kind);
    switch (classify(f)) {
        case verdict::ask_watch: {
            const std::string uri = request_uri(action);
            const bool redirect = action != nullptr && webkit_navigation_action_is_redirect(action);
            if (st.filter.navigation_request(uri, redirect, view_uri(view)) && !ask(st, uri)) {
                st.filter.refused();
                webkit_policy_decision_ignore(decision);
            } else {
                webkit_policy_decision_use(decision);
            }
            return TRUE;
        }
        case verdict::new_window:
            webkit_policy_decision_ignore(decision);
            forward_new_window(st, action);
            return TRUE;
    }
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    if (event == WEBKIT_LOAD_STARTED) {
        st.filter.load_started();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // The document is in place: a false answer can no longer undo it.
        if (auto address = st.filter.load_ended(view_uri(view))) ask(st, *address);
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri, GError*,
                        gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
        if (auto address = st.filter.load_ended(failing_uri != nullptr ? failing_uri : "")) {
            ask(st, *address);
        }
    }
    return FALSE;  // WebKit's error page as before
}

void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                              gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    if (resource == nullptr || resource != webkit_web_view_get_main_resource(view)) return;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri == nullptr) return;
    if (auto address = st.filter.main_resource(uri); address && !ask(st, *address)) {
        webkit_web_view_stop_loading(view);
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    forward_new_window(st, action);
    return nullptr;  // no second web view, ever
}

}  // namespace

bool is_new_window_gesture(std::uint32_t modifiers, std::uint32_t mouse_button) noexcept {
    constexpr std::uint32_t mask = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
    return (modifiers & mask) != 0 || mouse_button == 2;
}

verdict classify(const request_facts& f) noexcept {
    switch (f.kind) {
        case request_kind::new_window_policy:
        case request_kind::create: return verdict::new_window;
        case request_kind::navigation:
            if (f.link_clicked && is_new_window_gesture(f.modifiers, f.mouse_button)) {
                return verdict::new_window;
            }
            return verdict::ask_watch;
    }
    return verdict::ask_watch;
}

std::string new_window_address(std::string_view request_uri) {
    if (request_uri.empty()) return "about:blank";
    return std::string(request_uri);
}

void attach_navigation(WebKitWebView* view, window_id id, backend_events& events) {
    // WebKit drops a window.open made outside a user gesture (a timer, a
    // script at load) before asking anyone; the shell decides about every
    // new window itself, so each call must reach "create".
    if (WebKitSettings* settings = webkit_web_view_get_settings(view)) {
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    }
    // Once per view: the handlers hold the state that the view owns.
    if (g_object_get_data(G_OBJECT(view), state_key) != nullptr) return;
    auto* st = new navigation_state{id, &events, top_level_filter{}};
    g_object_set_data_full(G_OBJECT(view), state_key, st,
                           [](gpointer p) { delete static_cast<navigation_state*>(p); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), st);
    g_signal_connect(view, "create", G_CALLBACK(on_create), st);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), st);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), st);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), st);
}

std::string top_level_loading_address(WebKitWebView* view) {
    if (auto* st = static_cast<navigation_state*>(g_object_get_data(G_OBJECT(view), state_key))) {
        return st->filter.loading_address();
    }
    return {};
}

void load_from_shell(WebKitWebView* view, const std::string& address) {
    if (auto* st = static_cast<navigation_state*>(g_object_get_data(G_OBJECT(view), state_key))) {
        st->filter.shell_load(address);
    }
    webkit_web_view_load_uri(view, address.c_str());
}

// ---- top_level_filter ---------------------------------------------------

void top_level_filter::shell_load(std::string_view address) {
    m_shell_loads.emplace_back(address);
    // Only the newest few can still be on their way; the view has one.
    while (m_shell_loads.size() > 4) m_shell_loads.pop_front();
}

bool top_level_filter::navigation_request(std::string_view address, bool redirect, std::string_view active) {
    if (redirect) {
        // WebKit makes the redirect target of the main frame's load the
        // view's active address before it asks; a sub-frame's redirect
        // leaves the view's address alone.
        return m_loading && address == active;
    }
    if (!m_shell_loads.empty() && m_shell_loads.front() == address) {
        m_shell_loads.pop_front();
        m_asked_before_start = true;
        return true;
    }
    // A link, form or script: the main frame's or a sub-frame's; known
    // once the main frame's load starts, or never for a sub-frame.
    m_requested = true;
    return false;
}

void top_level_filter::refused() { m_asked_before_start = false; }

void top_level_filter::load_started() {
    m_loading = true;
    m_loading_address.clear();
    // A load that nothing asked for is WebKit's own: the error page it
    // shows after a failed load. It is not a navigation; nothing to ask.
    m_asked = m_asked_before_start || !m_requested;
    m_asked_before_start = false;
    m_requested = false;
}

std::optional<std::string> top_level_filter::ask_once(std::string_view address) {
    if (m_asked) return std::nullopt;
    m_asked = true;
    return std::string(address);
}

std::optional<std::string> top_level_filter::main_resource(std::string_view address) {
    if (!m_loading) return std::nullopt;  // no load of the main frame on: not a navigation
    // A main resource "about:blank" is a document WebKit makes up itself
    // (its error page after a failed load); a navigation to about:blank
    // fetches nothing and is asked about when it commits.
    if (address == "about:blank") {
        m_asked = true;
        return std::nullopt;
    }
    m_loading_address = std::string(address);
    return ask_once(address);
}

const std::string& top_level_filter::loading_address() const noexcept { return m_loading_address; }

std::optional<std::string> top_level_filter::load_ended(std::string_view address) {
    if (!m_loading) return std::nullopt;
    auto answer = ask_once(address);
    m_loading = false;
    m_asked = false;
    m_loading_address.clear();
    return answer;
}

}  // namespace mistlane::shell::gtk
