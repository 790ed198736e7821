#include "gtk_navigation.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "gtk_backend.hpp"
#include "mistlane/shell/outside_navigation.hpp"

namespace mistlane::shell::gtk {

namespace {

struct asked_record {
    std::string address;
    navigation_answer answer = navigation_answer::proceed;
};

void remember(std::deque<asked_record>& list, std::string_view address, navigation_answer answer) {
    list.push_back({std::string(address), answer});
    while (list.size() > 4) list.pop_front();
}

// Takes `address` (and anything older) off `list`: the answer given for it,
// if it is there.
std::optional<navigation_answer> take(std::deque<asked_record>& list, std::string_view address) {
    auto it = std::find_if(list.begin(), list.end(), [&](const asked_record& r) { return r.address == address; });
    if (it == list.end()) return std::nullopt;
    const navigation_answer answer = it->answer;
    list.erase(list.begin(), it + 1);
    return answer;
}

struct navigation_state {
    WebKitWebView* view = nullptr;
    signal_connections handlers;  // on `view`
    window_id id = 0;
    backend_events* events = nullptr;
    top_level_filter filter;
    // The outside address the main frame's load in progress was stopped for
    // and handed over, and whether the load was: its failure shows no error
    // page, and its end is no finished page load.
    std::string handed_over;
    bool load_handed_over = false;
    // The address of the main frame's load the watch refused: that load's
    // failure shows no error page either; the page stays where it was.
    std::string refused;
    // The last navigation request let through, and whether a user gesture
    // started it: a hand-over carries the gesture of its request.
    std::string requested;
    bool requested_by_gesture = false;
    std::uint64_t requested_activation = 0;
    // The user's inputs on the view so far (presses of a button or a key,
    // touches begun): each is one activation, which one request uses up.
    std::uint64_t activations = 0;
    // The main frame's document requests the watch was asked about, with
    // its answers, oldest first, a few at most. The web-process extension
    // asks before the request leaves; this process asks at the request (its
    // own loads) or when the view reports the main resource, which WebKit
    // may deliver before or after the extension's question. Whichever comes
    // second finds the answer here and does not ask again.
    std::deque<asked_record> asked_here;
    std::deque<asked_record> asked_by_extension;
};

constexpr const char* state_key = "mistlane-navigation";

// The views attached, for the questions of the web-process extension.
std::vector<navigation_state*> attached_views;

request_facts facts_of(WebKitNavigationAction* action, request_kind kind) {
    request_facts f;
    f.kind = kind;
    if (action == nullptr) return f;
    f.link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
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
    features.activation = st.activations;
    st.events->new_window_requested(st.id, address, features, [](new_window_response) {});
}

std::string_view view_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? std::string_view(uri) : std::string_view();
}

// Asks the core about a navigation of the top-level document: the watch,
// then whether the view can show it.
navigation_answer ask(navigation_state& st, std::string_view address) {
    return st.events->navigation_starting(st.id, address);
}

// A top-level navigation to an address the web view cannot show goes on as
// a new-window request: the core's new-window rules open it outside or
// refuse it, as for any other. Nothing waits for the answer; no window can
// open from it.
void hand_over(navigation_state& st, std::string_view address) {
    window_features features;
    // Hand-overs without a user gesture are limited like other requests.
    features.user_gesture = st.requested_by_gesture && st.requested == address;
    features.activation = st.requested_activation;
    st.events->new_window_requested(st.id, address, features, [](new_window_response) {});
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    request_kind kind;
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: kind = request_kind::navigation; break;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: kind = request_kind::new_window_policy; break;
    default: return FALSE;  // responses: WebKit's default handling
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const request_facts f = facts_of(action, kind);
    switch (classify(f)) {
    case verdict::ask_watch: {
        const std::string uri = request_uri(action);
        const bool redirect = action != nullptr && webkit_navigation_action_is_redirect(action);
        st.requested = uri;
        st.requested_by_gesture = action != nullptr && webkit_navigation_action_is_user_gesture(action);
        st.requested_activation = st.activations;
        if (!st.filter.navigation_request(uri, redirect, view_uri(view))) {
            // Known later: an address the view cannot show is stopped
            // when the main frame's load asks for it.
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        switch (ask(st, uri)) {
        case navigation_answer::cancel:
            st.filter.cancelled();
            webkit_policy_decision_ignore(decision);
            break;
        case navigation_answer::hand_over:
            st.filter.cancelled();
            webkit_policy_decision_ignore(decision);
            // A redirect's address belongs to the main frame's load in
            // progress, which now fails without having replaced the page.
            if (redirect) st.load_handed_over = true;
            hand_over(st, uri);
            break;
        case navigation_answer::proceed:
            if (!redirect) remember(st.asked_here, uri, navigation_answer::proceed);
            webkit_policy_decision_use(decision);
            break;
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
        st.handed_over.clear();
        st.load_handed_over = false;
        st.filter.load_started();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // The document is in place: a false answer can no longer undo it.
        if (auto address = st.filter.load_ended(view_uri(view))) ask(st, *address);
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri, GError*, gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return FALSE;
    const std::string_view failing = failing_uri != nullptr ? failing_uri : "";
    if (auto address = st.filter.load_ended(failing)) {
        // Failed before it asked for its document: asked about now, and an
        // outside address still goes on.
        if (ask(st, *address) == navigation_answer::hand_over && st.handed_over != *address) {
            st.load_handed_over = true;
            hand_over(st, *address);
        }
    }
    st.handed_over.clear();
    const bool refused = !st.refused.empty() && st.refused == failing;
    st.refused.clear();
    // No error page for an address that went outside or that the watch
    // refused: the page that was there stays. Any other failure gets the
    // shell's error page (gtk_error_page.cpp).
    return refused || st.load_handed_over ? TRUE : FALSE;
}

void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                              gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    if (resource == nullptr || resource != webkit_web_view_get_main_resource(view)) return;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri == nullptr) return;
    // The extension asked already, before the request left the web process.
    const std::optional<navigation_answer> from_extension = take(st.asked_by_extension, uri);
    // Answers kept for other addresses belong to loads that are over (one
    // the extension had no question for: a reload, a move to the same
    // address); a later navigation there must be asked about again.
    const std::string_view document(uri);
    std::erase_if(st.asked_here, [&](const asked_record& r) { return r.address != document; });
    auto address = st.filter.main_resource(uri, from_extension.has_value());
    // Asked now, or by the extension (which stopped a refused load itself),
    // or at the request, where an outside address went on already.
    const navigation_answer answer = address ? ask(st, *address) : from_extension.value_or(navigation_answer::proceed);
    if (address) remember(st.asked_here, *address, answer);
    if (address && answer == navigation_answer::cancel) {
        st.refused = uri;
        webkit_web_view_stop_loading(view);
    } else if (answer == navigation_answer::hand_over && st.handed_over != uri) {
        // The main frame's document is one the view cannot show: stop
        // before WebKit shows its error page instead of the page.
        st.handed_over = uri;
        st.load_handed_over = true;
        webkit_web_view_stop_loading(view);
        hand_over(st, uri);
    }
}

// A user's input on the view: a new activation. The repeats GTK adds to a
// press (double and triple clicks) and a touch's later events are not new.
gboolean on_user_input(GtkWidget*, GdkEvent* event, gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    const GdkEventType type = gdk_event_get_event_type(event);
    if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN) ++st.activations;
    return FALSE;  // the page gets the event as before
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    forward_new_window(st, action);
    return nullptr;  // no second web view, ever
}

}  // namespace

bool extension_asks(guint64 page_id, std::string_view address) {
    for (navigation_state* st : attached_views) {
        if (webkit_web_view_get_page_id(st->view) != page_id) continue;
        // Asked already in this process: the same answer. An outside
        // address goes on to this process, which stops its load there: a
        // request cancelled in the web process would replace the page.
        if (auto answer = take(st->asked_here, address)) return *answer != navigation_answer::cancel;
        const navigation_answer answer = ask(*st, address);
        remember(st->asked_by_extension, address, answer);
        const bool go_on = answer != navigation_answer::cancel;
        if (!go_on) {
            // Stopped from here, which keeps the page where it was; the
            // failure of the stopped load shows no error page.
            st->refused = std::string(address);
            webkit_web_view_stop_loading(st->view);
        }
        return go_on;
    }
    return true;
}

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
    auto* st = new navigation_state;
    st->view = view;
    st->id = id;
    st->events = &events;
    attached_views.push_back(st);
    g_object_set_data_full(G_OBJECT(view), state_key, st, [](gpointer p) {
        auto* gone = static_cast<navigation_state*>(p);
        std::erase(attached_views, gone);
        delete gone;
    });
    st->handlers.connect(view, "decide-policy", on_decide_policy, st);
    st->handlers.connect(view, "create", on_create, st);
    for (const char* input : {"button-press-event", "key-press-event", "touch-event"}) {
        st->handlers.connect(view, input, on_user_input, st);
    }
    st->handlers.connect(view, "load-changed", on_load_changed, st);
    st->handlers.connect(view, "load-failed", on_load_failed, st);
    st->handlers.connect(view, "resource-load-started", on_resource_load_started, st);
}

bool load_handed_over(WebKitWebView* view) {
    auto* st = static_cast<navigation_state*>(g_object_get_data(G_OBJECT(view), state_key));
    return st != nullptr && st->load_handed_over;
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

}  // namespace mistlane::shell::gtk
