// The shell's WebKitGTK web-process extension: tells the shell, before the
// request leaves the web process, that the main frame is about to request
// its document, and waits for the answer.
//
// WebKit's navigation policy in the shell's process does not say which frame
// navigates. Here, in the web process, the page's "uri" changes only for the
// main frame: when its provisional load starts, WebKit makes the load's
// address the page's and, in the same task, sends the document's request
// ("send-request"). A request for that address in that task is the main
// frame's document; a sub-frame's request never follows such a change. The
// extension asks the shell over a private socket whose path and key the
// shell hands over as initialization data, and holds the request until the
// shell has answered. The request then goes on either way: the shell stops
// a refused load itself, which leaves the page as it was, where cancelling
// the request here would make WebKit show an empty document instead.
//
// Anything unexpected (no socket, no answer within the time limit, an
// address longer than the channel's line limit) lets the request go on: the shell then asks about the navigation when
// it sees the main frame's load request its document.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

#include "../extension_protocol.hpp"

namespace {

struct channel {
    std::string path;
    std::string key;
    GSocketConnection* connection = nullptr;
    GDataInputStream* input = nullptr;
};

channel* the_channel = nullptr;

// How long the web process waits for the shell's answer before it lets the
// request go on. The shell answers at once; the limit only guards against a
// shell that is itself waiting for this web process.
constexpr guint answer_timeout_s = 2;

void disconnect(channel& c) {
    g_clear_object(&c.input);
    if (c.connection != nullptr) g_io_stream_close(G_IO_STREAM(c.connection), nullptr, nullptr);
    g_clear_object(&c.connection);
}

bool write_line(channel& c, const std::string& line) {
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c.connection));
    return g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr) != FALSE;
}

bool connect(channel& c) {
    if (c.connection != nullptr) return true;
    g_autoptr(GSocketClient) client = g_socket_client_new();
    g_autoptr(GSocketAddress) address = g_unix_socket_address_new(c.path.c_str());
    c.connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    if (c.connection == nullptr) return false;
    g_socket_set_timeout(g_socket_connection_get_socket(c.connection), answer_timeout_s);
    c.input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(c.connection)));
    if (!write_line(c, c.key + "\n")) {
        disconnect(c);
        return false;
    }
    return true;
}

// Asks the shell and waits for its answer; true when it let the main frame's
// document request go on.
bool ask_shell(guint64 page_id, const char* uri) {
    channel& c = *the_channel;
    if (std::strchr(uri, '\n') != nullptr || !connect(c)) return true;
    const std::string line = std::to_string(page_id) + "\t" + uri + "\n";
    // The shell takes no longer line (it would drop this connection): such
    // a request goes on, and the shell asks when the view reports it.
    if (line.size() - 1 > mistlane::shell::gtk::extension_protocol::max_line) return true;
    if (!write_line(c, line)) {
        disconnect(c);
        return true;
    }
    gsize length = 0;
    g_autofree char* answer = g_data_input_stream_read_line(c.input, &length, nullptr, nullptr);
    if (answer == nullptr) {
        disconnect(c);
        return true;
    }
    return std::strcmp(answer, "0") != 0;
}

// The address the main frame's load took in the current task, if any.
struct page_state {
    std::string started;
    guint clear_source = 0;
};

gboolean clear_started(gpointer data) {
    auto* st = static_cast<page_state*>(data);
    st->started.clear();
    st->clear_source = 0;
    return G_SOURCE_REMOVE;
}

void on_uri_changed(WebKitWebPage* page, GParamSpec*, gpointer data) {
    auto* st = static_cast<page_state*>(data);
    const char* uri = webkit_web_page_get_uri(page);
    st->started = uri != nullptr ? uri : "";
    // Good for this task only: the main frame's document request follows
    // at once; a change by history.pushState or a fragment has none.
    if (st->clear_source == 0) st->clear_source = g_idle_add_full(G_PRIORITY_HIGH, clear_started, st, nullptr);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer data) {
    auto* st = static_cast<page_state*>(data);
    if (st->started.empty()) return FALSE;
    const std::string started = std::move(st->started);
    st->started.clear();
    // Redirects are asked about in the shell's process, where WebKit asks
    // before it follows one.
    if (redirected != nullptr) return FALSE;
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri == nullptr || started != uri) return FALSE;
    ask_shell(webkit_web_page_get_id(page), uri);
    return FALSE;
}

void free_page_state(gpointer data, GObject*) {
    auto* st = static_cast<page_state*>(data);
    if (st->clear_source != 0) g_source_remove(st->clear_source);
    delete st;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    auto* st = new page_state;
    g_object_weak_ref(G_OBJECT(page), free_page_state, st);
    g_signal_connect(page, "notify::uri", G_CALLBACK(on_uri_changed), st);
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), st);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
    // The shell hands over (socket path, key); without them there is no one
    // to ask and the extension stays idle.
    if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE("(ss)"))) return;
    const char* path = nullptr;
    const char* key = nullptr;
    g_variant_get(data, "(&s&s)", &path, &key);
    the_channel = new channel{path, key};
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
