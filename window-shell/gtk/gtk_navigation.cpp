#include "gtk_navigation.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace mistlane::shell::gtk {

namespace {

struct navigation_state {
    window_id id;
    backend_events* events;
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
    // No features: WebKit gives the geometry a page asked for only to the
    // web view that "create" returns (its WebKitWindowProperties), and none
    // is ever created. The window is already refused here, so the core's
    // later answer has nothing left to decide on this back end.
    st.events->new_window_requested(st.id, address, window_features{},
                                    [](new_window_response) {});
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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
            if (st.events->navigation_starting(st.id, uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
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
    auto* st = new navigation_state{id, &events};
    g_object_set_data_full(G_OBJECT(view), state_key, st,
                           [](gpointer p) { delete static_cast<navigation_state*>(p); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), st);
    g_signal_connect(view, "create", G_CALLBACK(on_create), st);
}

}  // namespace mistlane::shell::gtk
