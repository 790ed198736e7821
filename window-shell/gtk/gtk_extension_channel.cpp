#include "gtk_extension_channel.hpp"

#include <gio/gunixsocketaddress.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "g_ref_ptr.hpp"
#include "gtk_navigation.hpp"

namespace mistlane::shell::gtk {

namespace {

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

}  // namespace mistlane::shell::gtk
