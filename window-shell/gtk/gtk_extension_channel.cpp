#include "gtk_extension_channel.hpp"

#include <gio/gunixsocketaddress.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "extension_protocol.hpp"
#include "g_ref_ptr.hpp"
#include "gtk_extension_peer.hpp"
#include "gtk_navigation.hpp"
#include "mistlane/os/os.hpp"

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

// One connection. Its socket does not block: the loop reads what has
// arrived and writes what the socket takes, and never waits for the peer. A
// peer that does not read its answers is dropped once it is owed more than a
// few (extension_peer_state), as is one whose line grows past the cap; its
// web process then lets its requests go on, and the watch is asked when the
// view reports the main frame's request. Of the connections that have not
// sent the key, only a few are kept (the oldest goes first), so a silent
// program holds no more of this process's descriptors than those.
struct extension_peer {
    gobject_ptr<GSocketConnection> connection;
    GSocket* socket = nullptr;  // the connection's
    GSource* input = nullptr;   // what the peer sends
    GSource* output = nullptr;  // room for the answers, while some wait
    extension_peer_state state;

    explicit extension_peer(std::string key) : state(std::move(key)) {}
    extension_peer(const extension_peer&) = delete;
    extension_peer& operator=(const extension_peer&) = delete;
    ~extension_peer() {
        stop_writing();
        if (input != nullptr) {
            g_source_destroy(input);
            g_source_unref(input);
        }
        if (socket != nullptr) g_socket_close(socket, nullptr);
    }
    void stop_writing() {
        if (output == nullptr) return;
        g_source_destroy(output);
        g_source_unref(output);
        output = nullptr;
    }
};

struct extension_channel {
    std::string extension_folder;  // where the extension is
    std::string folder;            // the private folder of the socket
    std::string socket_path;
    std::string key;
    gobject_ptr<GSocketService> service;
    // Every connection, oldest first. A peer is owned here and goes only
    // through drop_peer, which removes it from the list.
    std::list<std::unique_ptr<extension_peer>> peers;

    ~extension_channel() {
        if (service) g_socket_service_stop(service.get());
        if (!socket_path.empty()) ::unlink(socket_path.c_str());
        if (!folder.empty()) ::rmdir(folder.c_str());
    }
};

// One for the process: the context, and so its web processes, live as long.
extension_channel* the_channel = nullptr;

// Ends the connection of `peer`: its sources and socket go with it.
void drop_peer(extension_peer* peer) {
    if (the_channel == nullptr) return;
    the_channel->peers.remove_if([peer](const std::unique_ptr<extension_peer>& p) { return p.get() == peer; });
}

// Drops the oldest of the connections that have not sent the key, when more
// than a few have not.
void drop_excess_unproven() {
    std::size_t unproven = 0;
    for (const auto& p : the_channel->peers) {
        if (!p->state.proven()) ++unproven;
    }
    if (unproven <= extension_protocol::max_unproven_peers) return;
    for (const auto& p : the_channel->peers) {
        if (!p->state.proven()) {
            drop_peer(p.get());
            return;
        }
    }
}

// A web process waits for its answer: ahead of drawing, but not ahead of
// the user's input and the windows' events, which a peer that asks without
// pause would otherwise hold up.
constexpr int channel_priority = G_PRIORITY_DEFAULT;

// Reads as much as this at a time, so that one peer gets one turn of the
// loop's at a time.
constexpr gsize read_chunk = 4096;

bool would_block(GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK); }

gboolean on_writable(GSocket*, GIOCondition, gpointer data);

// Writes what the peer is owed, as far as its socket takes it now; the rest
// when there is room. False when the peer is gone.
bool flush(extension_peer* peer) {
    while (!peer->state.owed().empty()) {
        const std::string_view owed = peer->state.owed();
        GError* raw = nullptr;
        const gssize n = g_socket_send(peer->socket, owed.data(), owed.size(), nullptr, &raw);
        const auto error = adopt(raw);
        if (n < 0) {
            if (!would_block(error.get())) return false;
            if (peer->output == nullptr) {
                peer->output = g_socket_create_source(peer->socket, G_IO_OUT, nullptr);
                g_source_set_callback(peer->output, G_SOURCE_FUNC(on_writable), peer, nullptr);
                g_source_set_priority(peer->output, channel_priority);
                g_source_attach(peer->output, nullptr);
            }
            return true;
        }
        peer->state.wrote(static_cast<std::size_t>(n));
    }
    peer->stop_writing();
    return true;
}

gboolean on_writable(GSocket*, GIOCondition, gpointer data) {
    auto* peer = static_cast<extension_peer*>(data);
    if (!flush(peer)) drop_peer(peer);
    // The peer's sources are gone (written out, or the peer dropped) or
    // still wanted; either way the peer's own state says which.
    return G_SOURCE_CONTINUE;
}

gboolean on_readable(GSocket*, GIOCondition, gpointer data) {
    auto* peer = static_cast<extension_peer*>(data);
    char buffer[read_chunk];
    GError* raw = nullptr;
    const gssize n = g_socket_receive(peer->socket, buffer, sizeof buffer, nullptr, &raw);
    const auto error = adopt(raw);
    if (n < 0 && would_block(error.get())) return G_SOURCE_CONTINUE;
    // Closed or broken (the web process is gone), or a peer to drop.
    if (n <= 0 || !peer->state.received(std::string_view(buffer, static_cast<std::size_t>(n)), extension_asks) ||
        !flush(peer)) {
        drop_peer(peer);
    }
    return G_SOURCE_CONTINUE;
}

gboolean on_extension_connected(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
    // Only this user's processes: the folder keeps others out, the check
    // makes sure of it.
    GSocket* socket = g_socket_connection_get_socket(connection);
    GCredentials* credentials = g_socket_get_credentials(socket, nullptr);
    const auto creds = adopt(credentials);
    if (credentials == nullptr || g_credentials_get_unix_user(credentials, nullptr) != ::getuid()) return TRUE;
    if (the_channel == nullptr) return TRUE;
    auto* peer = the_channel->peers.emplace_back(std::make_unique<extension_peer>(the_channel->key)).get();
    peer->connection = ref(connection);
    peer->socket = socket;
    g_socket_set_blocking(socket, FALSE);
    peer->input = g_socket_create_source(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(peer->input, G_SOURCE_FUNC(on_readable), peer, nullptr);
    g_source_set_priority(peer->input, channel_priority);
    g_source_attach(peer->input, nullptr);
    drop_excess_unproven();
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

// Why the socket may not go in `base`, or empty when it may. Someone who
// may rename or replace a folder on the way to it could move the socket's
// folder aside and put their own socket where the extension connects, and so
// get the key and answer the extension's questions. So every folder on the
// real path (links resolved), `base` itself included, must belong to this
// user or to root and be writable by no one else, unless it is sticky (as
// /tmp is), where others cannot move what is not theirs.
std::string unsafe_because(const std::string& base) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(base.c_str(), nullptr), &std::free);
    if (!real) return std::string("it cannot be resolved: ") + std::strerror(errno);
    std::string folder(real.get());
    for (;;) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return folder + ": " + std::strerror(errno);
        if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
        if (st.st_uid != ::getuid() && st.st_uid != 0) return folder + " belongs to another user";
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
            return "others may change " + folder;
        }
        if (folder == "/") return {};
        const auto slash = folder.rfind('/');
        folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
    }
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
    // The user's runtime folder; GLib gives the cache folder when
    // XDG_RUNTIME_DIR is not set.
    const std::string base = g_get_user_runtime_dir();
    if (const std::string why = unsafe_because(base); !why.empty()) {
        os::diag("not opening the navigation channel in " + base + ": " + why +
                 "; navigations are asked about when they load");
        return nullptr;
    }
    const std::string pattern = base + "/mistlane-XXXXXX";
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

std::pair<std::string, std::string> extension_channel_credentials() {
    if (the_channel == nullptr) return {};
    return {the_channel->socket_path, the_channel->key};
}

bool prepare_web_extension(WebKitWebContext* context) {
    the_channel = open_channel();
    if (the_channel == nullptr) return false;
    webkit_web_context_set_web_extensions_directory(context, the_channel->extension_folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new("(ss)", the_channel->socket_path.c_str(), the_channel->key.c_str()));
    return true;
}

}  // namespace mistlane::shell::gtk
