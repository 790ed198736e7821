#include "gtk_navigation.hpp"

#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "gtk_backend.hpp"
#include "mistlane/shell/outside_navigation.hpp"

namespace mistlane::shell::gtk {

namespace {

struct asked_record {
    std::string address;
    bool answer = true;
};

void remember(std::deque<asked_record>& list, std::string_view address, bool answer) {
    list.push_back({std::string(address), answer});
    while (list.size() > 4) list.pop_front();
}

// Takes `address` (and anything older) off `list`: the answer given for it,
// if it is there.
std::optional<bool> take(std::deque<asked_record>& list, std::string_view address) {
    auto it = std::find_if(list.begin(), list.end(), [&](const asked_record& r) { return r.address == address; });
    if (it == list.end()) return std::nullopt;
    const bool answer = it->answer;
    list.erase(list.begin(), it + 1);
    return answer;
}

struct navigation_state {
    WebKitWebView* view = nullptr;
    window_id id = 0;
    backend_events* events = nullptr;
    top_level_filter filter;
    // The outside address the main frame's load in progress was stopped for
    // and handed over; its failure shows no error page.
    std::string handed_over;
    // The address of the main frame's load the watch refused: that load's
    // failure shows no error page either; the page stays where it was.
    std::string refused;
    // The last navigation request let through, and whether a user gesture
    // started it: a hand-over carries the gesture of its request.
    std::string requested;
    bool requested_by_gesture = false;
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
    st.events->new_window_requested(st.id, address, features, [](new_window_response) {});
}

std::string_view view_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? std::string_view(uri) : std::string_view();
}

// Asks the watch about a navigation of the top-level document.
bool ask(navigation_state& st, std::string_view address) { return st.events->navigation_starting(st.id, address); }

bool shown_here(std::string_view address) { return shown_in_web_view(address, local_scheme); }

// A top-level navigation to an address the web view cannot show goes on as
// a new-window request: the core's new-window rules open it outside or
// refuse it, as for any other. Nothing waits for the answer; no window can
// open from it.
void hand_over(navigation_state& st, std::string_view address) {
    window_features features;
    // Hand-overs without a user gesture are limited like other requests.
    features.user_gesture = st.requested_by_gesture && st.requested == address;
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
        if (!st.filter.navigation_request(uri, redirect, view_uri(view))) {
            // Known later: an address the view cannot show is stopped
            // when the main frame's load asks for it.
            webkit_policy_decision_use(decision);
        } else if (!ask(st, uri)) {
            st.filter.cancelled();
            webkit_policy_decision_ignore(decision);
        } else if (!shown_here(uri)) {
            st.filter.cancelled();
            webkit_policy_decision_ignore(decision);
            hand_over(st, uri);
        } else {
            if (!redirect) remember(st.asked_here, uri, true);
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
        st.handed_over.clear();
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
        if (ask(st, *address) && !shown_here(*address) && st.handed_over != *address) {
            hand_over(st, *address);
        }
    }
    st.handed_over.clear();
    const bool refused = !st.refused.empty() && st.refused == failing;
    st.refused.clear();
    // No error page for an address that went outside or that the watch
    // refused: the page that was there stays. Any other failure shows
    // WebKit's error page as before.
    return refused || !shown_here(failing) ? TRUE : FALSE;
}

void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                              gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    if (resource == nullptr || resource != webkit_web_view_get_main_resource(view)) return;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri == nullptr) return;
    // The extension asked already, before the request left the web process.
    const bool asked = take(st.asked_by_extension, uri).has_value();
    // Answers kept for other addresses belong to loads that are over (one
    // the extension had no question for: a reload, a move to the same
    // address); a later navigation there must be asked about again.
    const std::string_view document(uri);
    std::erase_if(st.asked_here, [&](const asked_record& r) { return r.address != document; });
    auto address = st.filter.main_resource(uri, asked);
    const bool go_on = !address || ask(st, *address);
    if (address) remember(st.asked_here, *address, go_on);
    if (!go_on) {
        st.refused = uri;
        webkit_web_view_stop_loading(view);
    } else if (!shown_here(uri) && st.handed_over != uri) {
        // The main frame's document is one the view cannot show: stop
        // before WebKit shows its error page instead of the page.
        st.handed_over = uri;
        webkit_web_view_stop_loading(view);
        hand_over(st, uri);
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer user_data) {
    auto& st = *static_cast<navigation_state*>(user_data);
    forward_new_window(st, action);
    return nullptr;  // no second web view, ever
}

// ---- The web-process extension's channel ---------------------------------
//
// WebKit loads the extension (web-extension/) into each web process of the
// shell's context. It connects to a socket of this process, in a folder only
// this user can enter, and proves itself with a key handed over in the
// initialization data; a peer of another user or without the key is dropped.
// Each line it sends, "<page id>\t<address>", says that the main frame of
// that page is about to request its document from the address; the answer,
// "1" or "0", is the watch's. The web process waits for it, so the watch is
// asked before the request leaves. A refusal is carried out from here by
// stopping the load, which leaves the page as it was (a request cancelled in
// the web process would put an empty document in its place).

struct extension_channel {
    std::string extension_folder;  // where the extension is
    std::string folder;            // the private folder of the socket
    std::string socket_path;
    std::string key;
    gobject_ptr<GSocketService> service;
    std::vector<navigation_state*> views;

    ~extension_channel() {
        if (service) g_socket_service_stop(service.get());
        if (!socket_path.empty()) ::unlink(socket_path.c_str());
        if (!folder.empty()) ::rmdir(folder.c_str());
    }
};

// One for the process: the context, and so its web processes, live as long.
extension_channel* the_channel = nullptr;

struct extension_peer {
    gobject_ptr<GSocketConnection> connection;
    gobject_ptr<GDataInputStream> input;
    bool proven = false;
};

// The extension's question about page `page_id`: true lets the request go.
bool extension_asks(guint64 page_id, std::string_view address) {
    if (the_channel == nullptr) return true;
    for (navigation_state* st : the_channel->views) {
        if (webkit_web_view_get_page_id(st->view) != page_id) continue;
        // Asked already in this process: the same answer.
        if (auto answer = take(st->asked_here, address)) return *answer;
        const bool go_on = ask(*st, address);
        remember(st->asked_by_extension, address, go_on);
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

void read_next(extension_peer* peer);

void on_extension_line(GObject* source, GAsyncResult* result, gpointer data) {
    auto* peer = static_cast<extension_peer*>(data);
    gsize length = 0;
    auto line = adopt(g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr));
    if (!line) {  // closed, or broken: the web process is gone
        delete peer;
        return;
    }
    const std::string_view text(line.get(), length);
    if (!peer->proven) {
        if (the_channel == nullptr || text != the_channel->key) {
            delete peer;
            return;
        }
        peer->proven = true;
        return read_next(peer);
    }
    const auto tab = text.find('\t');
    guint64 page_id = 0;
    bool go_on = true;
    if (tab != std::string_view::npos &&
        g_ascii_string_to_unsigned(std::string(text.substr(0, tab)).c_str(), 10, 0, G_MAXUINT64, &page_id, nullptr)) {
        go_on = extension_asks(page_id, text.substr(tab + 1));
    }
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(peer->connection.get()));
    if (!g_output_stream_write_all(out, go_on ? "1\n" : "0\n", 2, nullptr, nullptr, nullptr)) {
        delete peer;
        return;
    }
    read_next(peer);
}

void read_next(extension_peer* peer) {
    // Ahead of drawing and other work: a web process waits for the answer.
    g_data_input_stream_read_line_async(peer->input.get(), G_PRIORITY_HIGH, nullptr, on_extension_line, peer);
}

gboolean on_extension_connected(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
    // Only this user's processes: the folder keeps others out, the check
    // makes sure of it.
    GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
    const auto creds = adopt(credentials);
    if (credentials == nullptr || g_credentials_get_unix_user(credentials, nullptr) != ::getuid()) return TRUE;
    auto* peer = new extension_peer;
    peer->connection = ref(connection);
    peer->input = adopt(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))));
    read_next(peer);
    return TRUE;
}

// The folder holding the extension, next to the program (a build tree) or
// in the program's install prefix; empty when neither holds it.
std::string extension_folder() {
    auto program = adopt(g_file_read_link("/proc/self/exe", nullptr));
    if (!program) return {};
    auto dir = adopt(g_path_get_dirname(program.get()));
    const std::string here(dir.get());
    for (const std::string& folder : {here + "/web-extensions", here + "/../" MISTLANE_WEB_EXTENSION_DIR}) {
        const std::string module = folder + "/libmistlane-navigation.so";
        if (g_file_test(module.c_str(), G_FILE_TEST_IS_REGULAR)) {
            auto canonical = adopt(g_canonicalize_filename(folder.c_str(), nullptr));
            return std::string(canonical.get());
        }
    }
    return {};
}

std::string random_key() {
    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    std::string key;
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        key += hex;
    }
    return key;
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
    auto* st = new navigation_state;
    st->view = view;
    st->id = id;
    st->events = &events;
    if (the_channel != nullptr) the_channel->views.push_back(st);
    g_object_set_data_full(G_OBJECT(view), state_key, st, [](gpointer p) {
        auto* gone = static_cast<navigation_state*>(p);
        if (the_channel != nullptr) std::erase(the_channel->views, gone);
        delete gone;
    });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), st);
    g_signal_connect(view, "create", G_CALLBACK(on_create), st);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), st);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), st);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), st);
}

namespace {

// Opens the channel once for the process; null when the extension is not
// there or the socket cannot be made.
extension_channel* open_channel() {
    static std::unique_ptr<extension_channel> kept;
    static bool tried = false;
    if (tried) return kept.get();
    tried = true;
    auto channel = std::make_unique<extension_channel>();
    channel->extension_folder = extension_folder();
    channel->key = random_key();
    if (channel->extension_folder.empty() || channel->key.empty()) return nullptr;
    const std::string pattern = std::string(g_get_user_runtime_dir()) + "/mistlane-XXXXXX";
    auto made = adopt(g_strdup(pattern.c_str()));
    if (g_mkdtemp_full(made.get(), 0700) == nullptr) return nullptr;
    channel->folder = made.get();
    channel->socket_path = channel->folder + "/navigation";
    channel->service = adopt(g_socket_service_new());
    auto address = adopt(g_unix_socket_address_new(channel->socket_path.c_str()));
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(channel->service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr)) {
        return nullptr;
    }
    g_signal_connect(channel->service.get(), "incoming", G_CALLBACK(on_extension_connected), nullptr);
    g_socket_service_start(channel->service.get());
    kept = std::move(channel);
    return kept.get();
}

}  // namespace

bool prepare_web_extension(WebKitWebContext* context) {
    the_channel = open_channel();
    if (the_channel == nullptr) return false;
    webkit_web_context_set_web_extensions_directory(context, the_channel->extension_folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new("(ss)", the_channel->socket_path.c_str(), the_channel->key.c_str()));
    return true;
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

top_level_filter::step_result top_level_filter::step(state before, event e) noexcept {
    state after = before;
    bool ask = false;
    switch (e) {
    case event::asked_at_request: after.next = next_load::asked; break;
    case event::page_request:
        // A request asked about at once keeps its answer when a sub-frame
        // asks in between; otherwise the next load is the page's.
        if (before.next != next_load::asked) after.next = next_load::page_request;
        break;
    case event::cancelled:
        // No load follows the cancelled request; whatever loads next
        // comes from the page.
        if (before.next == next_load::asked) after.next = next_load::page_request;
        break;
    case event::load_started:
        // A load that nothing asked for is WebKit's own: the error page
        // it shows after a failed load. It is not a navigation.
        after.current = before.next == next_load::page_request ? this_load::unasked : this_load::asked;
        after.next = next_load::engine_own;
        break;
    case event::main_resource:
        if (before.current == this_load::unasked) {
            ask = true;
            after.current = this_load::asked;
        }
        break;
    case event::engine_document:
        if (before.current != this_load::none) after.current = this_load::asked;
        break;
    case event::load_ended:
        ask = before.current == this_load::unasked;
        after.current = this_load::none;
        break;
    }
    return {after, ask};
}

bool top_level_filter::apply(event e) noexcept {
    const step_result r = step(m_state, e);
    m_state = r.after;
    return r.ask;
}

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
        return m_state.current != this_load::none && address == active;
    }
    if (!m_shell_loads.empty() && m_shell_loads.front() == address) {
        m_shell_loads.pop_front();
        apply(event::asked_at_request);
        return true;
    }
    // A link, form or script: the main frame's or a sub-frame's; known
    // once the main frame's load starts, or never for a sub-frame.
    apply(event::page_request);
    return false;
}

void top_level_filter::cancelled() { apply(event::cancelled); }

void top_level_filter::load_started() {
    m_loading_address.clear();
    apply(event::load_started);
}

std::optional<std::string> top_level_filter::main_resource(std::string_view address, bool asked_already) {
    if (m_state.current == this_load::none) return std::nullopt;  // no load of the main frame on
    // A main resource "about:blank" is a document WebKit makes up itself
    // (its error page after a failed load); a navigation to about:blank
    // fetches nothing and is asked about when it commits.
    if (address == "about:blank") {
        apply(event::engine_document);
        return std::nullopt;
    }
    m_loading_address = std::string(address);
    if (!apply(event::main_resource) || asked_already) return std::nullopt;
    return std::string(address);
}

const std::string& top_level_filter::loading_address() const noexcept { return m_loading_address; }

std::optional<std::string> top_level_filter::load_ended(std::string_view address) {
    m_loading_address.clear();
    if (!apply(event::load_ended)) return std::nullopt;
    return std::string(address);
}

}  // namespace mistlane::shell::gtk
