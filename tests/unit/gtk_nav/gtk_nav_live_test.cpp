// The GTK back end's navigation handling against the real engine on a
// private Xvfb (run through with_xvfb.py), with a loopback HTTP server of
// its own that records every request it receives.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extension_protocol.hpp"
#include "gtk_extension_channel.hpp"
#include "mistlane/shell/backend.hpp"
#include "../gtk_backend/profile_folder.hpp"

namespace mistlane::shell {
namespace {

// The shell's runtime folder for this process: a fresh one, so that the
// channel's socket found there is this process's and no one else's. Set
// before any test, because GLib reads XDG_RUNTIME_DIR once.
class runtime_dir_environment : public ::testing::Environment {
public:
    void SetUp() override {
        gchar* dir = g_dir_make_tmp("mistlane-gtk-nav-run-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        path = dir;
        g_free(dir);
        g_setenv("XDG_RUNTIME_DIR", path.c_str(), TRUE);
    }
    void TearDown() override {
        if (!path.empty()) (void)!std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

runtime_dir_environment* const runtime_dir = static_cast<runtime_dir_environment*>(
    ::testing::AddGlobalTestEnvironment(new runtime_dir_environment));

// A loopback HTTP/1.0 server: each path's page is `page(path)`. Every
// connection is served as its request arrives, so one that sends nothing
// (the engine may open a connection ahead of its request and leave it
// unused) holds up neither the other requests nor the server's end, which
// hangs up on whatever is still open.
class page_server {
public:
    page_server() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        if (::pipe2(m_stop, O_CLOEXEC) != 0) std::abort();
        m_thread = std::thread([this] { serve(); });
    }
    ~page_server() {
        (void)!::write(m_stop[1], "x", 1);
        m_thread.join();
        ::close(m_stop[0]);
        ::close(m_stop[1]);
        ::close(m_fd);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<std::string> paths() const {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }
    // When the request for `path` arrived first.
    std::chrono::steady_clock::time_point arrival(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        auto it = m_arrivals.find(path);
        return it != m_arrivals.end() ? it->second : std::chrono::steady_clock::time_point{};
    }

private:
    void serve() {
        std::map<int, std::string> connections;  // each open one, and what it sent so far
        for (;;) {
            std::vector<pollfd> watched{{m_stop[0], POLLIN, 0}, {m_fd, POLLIN, 0}};
            for (const auto& entry : connections) watched.push_back({entry.first, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (watched[0].revents != 0) break;
            if ((watched[1].revents & POLLIN) != 0) {
                const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) connections.emplace(c, std::string());
            }
            for (std::size_t i = 2; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                const int c = watched[i].fd;
                std::string& request = connections[c];
                char buf[2048];
                const auto n = ::read(c, buf, sizeof buf);
                if (n > 0) {
                    request.append(buf, static_cast<std::size_t>(n));
                    if (request.find("\r\n\r\n") == std::string::npos) continue;
                    respond(c, request);
                }
                ::close(c);
                connections.erase(c);
            }
        }
        for (const auto& entry : connections) ::close(entry.first);
    }

    void respond(int c, const std::string& request) {
        const auto sp1 = request.find(' ');
        const auto sp2 = request.find(' ', sp1 + 1);
        const std::string path = sp1 == std::string::npos || sp2 == std::string::npos
                                     ? std::string()
                                     : request.substr(sp1 + 1, sp2 - sp1 - 1);
        {
            std::lock_guard lock(m_mutex);
            m_paths.push_back(path);
            m_arrivals.emplace(path, std::chrono::steady_clock::now());
        }
        std::string body = "<!doctype html><title>" + path + "</title>";
        if (path == "/start") {
            body += "<script>setTimeout(() => { location = '/slow'; }, 200);</script>";
        } else if (path == "/to-long") {
            // An address past the channel's line limit (64 KiB).
            body += "<script>setTimeout(() => { location = '/long?' + 'a'.repeat(70000); }, 200);</script>";
        } else if (path == "/slow") {
            // A refused navigation first; the page stays and goes on.
            body += "<script>setTimeout(() => { location = '/refused'; }, 200);"
                    "setTimeout(() => { location = '/allowed'; }, 1200);</script>";
        } else if (path == "/outside") {
            // A mail address the view cannot show, then a page it can.
            body += "<script>setTimeout(() => { location = 'mailto:someone@example.test'; }, 200);"
                    "setTimeout(() => { location = '/after'; }, 1200);</script>";
        }
        const std::string response = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\nCache-Control: no-store\r\n\r\n" + body;
        (void)!::send(c, response.data(), response.size(), MSG_NOSIGNAL);
    }

    int m_fd = -1;
    int m_port = 0;
    int m_stop[2] = {-1, -1};  // written to end the server
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
    std::map<std::string, std::chrono::steady_clock::time_point> m_arrivals;
};

// Answers the watch's question: `refuse` refused, `slow` after a long
// think. Ends the loop when a page has finished loading at `last`.
struct watching_events : backend_events {
    backend* b = nullptr;
    std::string refuse, slow, last;
    std::vector<std::string> asked, finished;
    std::chrono::steady_clock::time_point slow_answered;

    navigation_answer navigation_starting(window_id, std::string_view address) override {
        asked.emplace_back(address);
        if (address == slow) {
            g_usleep(400 * 1000);
            slow_answered = std::chrono::steady_clock::now();
        }
        return address != refuse ? navigation_answer::proceed : navigation_answer::cancel;
    }
    void new_window_requested(window_id, std::string_view, window_features,
                              std::function<void(new_window_response)> complete) override {
        complete(new_window_response::deny);
    }
    void page_load(window_id, page_load_kind kind, std::string_view address) override {
        if (kind != page_load_kind::finished) return;
        finished.emplace_back(address);
        if (address == last) b->quit();
    }
    void window_event(window_id, const shell::window_event&) override {}
    void window_destroyed(window_id) override {}
    local_response local_request(window_id, std::string_view, std::string_view) override { return {}; }
    void bridge_invoke(window_id, bridge_call, std::function<void(bridge_answer)> reply) override {
        reply(bridge_answer{false, "\"no\""});
    }
};

// The watch is asked before the main frame's document request leaves: the
// web process holds the request until the answer, however long the watch
// takes. A refused navigation leaves the page where it was.
TEST(GtkNavigationLive, TheRequestWaitsForTheWatchAndARefusalKeepsThePage) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run through with_xvfb.py";
    gchar* data = g_dir_make_tmp("mistlane-gtk-nav-XXXXXX", nullptr);
    ASSERT_NE(data, nullptr);
    g_setenv("XDG_DATA_HOME", data, TRUE);
    page_server server;
    {
        manifest::manifest m;
        m.identifier = "app.mistlane.test";
        auto b = make_platform_backend();
        watching_events events;
        events.b = b.get();
        events.refuse = server.url("/refused");
        events.slow = server.url("/slow");
        events.last = server.url("/allowed");
        ASSERT_TRUE(b->init(m, std::string(data) + "/" + m.identifier, events));
        // A guard: the test fails rather than hangs when the last page never loads.
        struct guard_state {
            backend* b;
            bool fired = false;
        } guard_state{b.get()};
        const guint guard = g_timeout_add_seconds(
            30,
            [](gpointer p) {
                auto* g = static_cast<struct guard_state*>(p);
                g->fired = true;
                g->b->quit();
                return G_SOURCE_REMOVE;
            },
            &guard_state);
        auto ran = b->run([&] {
            native_window_spec spec;
            spec.id = 1;
            spec.label = "main";
            spec.initial_address = server.url("/start");
            spec.inner_size = {640, 480};
            spec.visible = false;
            ASSERT_TRUE(b->create_window(spec));
        });
        if (!guard_state.fired) g_source_remove(guard);
        ASSERT_TRUE(ran);
        EXPECT_FALSE(guard_state.fired) << "the page after the refused one never loaded";
        // Each top-level navigation was asked about once.
        EXPECT_EQ(events.asked, (std::vector<std::string>{server.url("/start"), server.url("/slow"),
                                                          server.url("/refused"), server.url("/allowed")}));
        // The refused page never showed: its stopped load ends on the page
        // that asked for it, which went on to the next.
        EXPECT_EQ(events.finished, (std::vector<std::string>{server.url("/start"), server.url("/slow"),
                                                             server.url("/slow"), server.url("/allowed")}));
        // The slow answer came before the request reached the server.
        ASSERT_NE(server.arrival("/slow"), std::chrono::steady_clock::time_point{});
        EXPECT_GT(server.arrival("/slow"), events.slow_answered);
    }
    EXPECT_TRUE(mistlane::test::remove_profile_folder(data)) << data;
    g_free(data);
}

// Answers as the core does (the engine's schemes and the local one are
// shown, anything else is handed over) and records the hand-overs. Ends the
// loop when a page has finished loading at `last`.
struct handing_over_events : backend_events {
    backend* b = nullptr;
    std::string last;
    std::vector<std::string> asked, handed_over, finished;

    navigation_answer navigation_starting(window_id, std::string_view address) override {
        asked.emplace_back(address);
        return answer_navigation(address, true, "mistlane");
    }
    void new_window_requested(window_id, std::string_view address, window_features,
                              std::function<void(new_window_response)> complete) override {
        handed_over.emplace_back(address);
        complete(new_window_response::deny);
    }
    void page_load(window_id, page_load_kind kind, std::string_view address) override {
        if (kind != page_load_kind::finished) return;
        finished.emplace_back(address);
        if (address == last) b->quit();
    }
    void window_event(window_id, const shell::window_event&) override {}
    void window_destroyed(window_id) override {}
    local_response local_request(window_id, std::string_view, std::string_view) override { return {}; }
    void bridge_invoke(window_id, bridge_call, std::function<void(bridge_answer)> reply) override {
        reply(bridge_answer{false, "\"no\""});
    }
};

// A page that sets its location to a mail address: the navigation is asked
// about, stopped and handed over once, and, having replaced no page, raises
// no finished page load (which would run the reveal again and take the focus
// from the mail program). The page goes on and its next load is reported.
TEST(GtkNavigationLive, AHandedOverNavigationIsNoFinishedLoad) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run through with_xvfb.py";
    gchar* data = g_dir_make_tmp("mistlane-gtk-nav-XXXXXX", nullptr);
    ASSERT_NE(data, nullptr);
    g_setenv("XDG_DATA_HOME", data, TRUE);
    page_server server;
    {
        manifest::manifest m;
        m.identifier = "app.mistlane.test";
        auto b = make_platform_backend();
        handing_over_events events;
        events.b = b.get();
        events.last = server.url("/after");
        ASSERT_TRUE(b->init(m, std::string(data) + "/" + m.identifier, events));
        struct guard_state {
            backend* b;
            bool fired = false;
        } guard_state{b.get()};
        const guint guard = g_timeout_add_seconds(
            30,
            [](gpointer p) {
                auto* g = static_cast<struct guard_state*>(p);
                g->fired = true;
                g->b->quit();
                return G_SOURCE_REMOVE;
            },
            &guard_state);
        auto ran = b->run([&] {
            native_window_spec spec;
            spec.id = 1;
            spec.label = "main";
            spec.initial_address = server.url("/outside");
            spec.inner_size = {640, 480};
            spec.visible = false;
            ASSERT_TRUE(b->create_window(spec));
        });
        if (!guard_state.fired) g_source_remove(guard);
        ASSERT_TRUE(ran);
        EXPECT_FALSE(guard_state.fired) << "the page after the mail address never loaded";
        const std::string mail = "mailto:someone@example.test";
        EXPECT_EQ(events.asked, (std::vector<std::string>{server.url("/outside"), mail, server.url("/after")}));
        EXPECT_EQ(events.handed_over, std::vector<std::string>{mail});
        EXPECT_EQ(events.finished, (std::vector<std::string>{server.url("/outside"), server.url("/after")}));
    }
    EXPECT_TRUE(mistlane::test::remove_profile_folder(data)) << data;
    g_free(data);
}

// The extension does not ask about an address longer than the channel
// takes; the watch is still asked about it, once, when the view reports the
// main frame's request.
TEST(GtkNavigationLive, AnAddressPastTheChannelsLineLimitIsAskedAboutOnce) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run through with_xvfb.py";
    gchar* data = g_dir_make_tmp("mistlane-gtk-nav-XXXXXX", nullptr);
    ASSERT_NE(data, nullptr);
    g_setenv("XDG_DATA_HOME", data, TRUE);
    page_server server;
    const std::string long_address = server.url("/long?" + std::string(70000, 'a'));
    {
        manifest::manifest m;
        m.identifier = "app.mistlane.test";
        auto b = make_platform_backend();
        watching_events events;
        events.b = b.get();
        events.last = long_address;
        ASSERT_TRUE(b->init(m, std::string(data) + "/" + m.identifier, events));
        struct guard_state {
            backend* b;
            bool fired = false;
        } guard_state{b.get()};
        const guint guard = g_timeout_add_seconds(
            30,
            [](gpointer p) {
                auto* g = static_cast<struct guard_state*>(p);
                g->fired = true;
                g->b->quit();
                return G_SOURCE_REMOVE;
            },
            &guard_state);
        auto ran = b->run([&] {
            native_window_spec spec;
            spec.id = 1;
            spec.label = "main";
            spec.initial_address = server.url("/to-long");
            spec.inner_size = {640, 480};
            spec.visible = false;
            ASSERT_TRUE(b->create_window(spec));
        });
        if (!guard_state.fired) g_source_remove(guard);
        ASSERT_TRUE(ran);
        EXPECT_FALSE(guard_state.fired) << "the long address never loaded";
        EXPECT_EQ(events.asked, (std::vector<std::string>{server.url("/to-long"), long_address}));
        EXPECT_EQ(events.finished, (std::vector<std::string>{server.url("/to-long"), long_address}));
    }
    EXPECT_TRUE(mistlane::test::remove_profile_folder(data)) << data;
    g_free(data);
}

// ---- The extension's channel, as another program meets it ----------------

// What the shell does with a connection: it hangs up without writing, it
// answers, or it still waits after `ms`. Async-signal-safe, so that a
// forked child may use it.
enum class heard { closed = 0, answered = 1, waiting = 2 };

heard hear(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return heard::waiting;
    char buf[64];
    return ::read(fd, buf, sizeof buf) > 0 ? heard::answered : heard::closed;
}

sockaddr_un unix_address(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

// Runs `probe` in a child process as the user "nobody" and returns its exit
// status; the probe uses async-signal-safe calls only (the parent has threads).
template <typename Probe>
int as_another_user(Probe probe) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(100);
        }
        ::_exit(probe());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

struct quiet_events : backend_events {
    std::mutex mutex;
    std::vector<std::string> asked;
    navigation_answer navigation_starting(window_id, std::string_view address) override {
        std::lock_guard lock(mutex);
        asked.emplace_back(address);
        return navigation_answer::proceed;
    }
    void new_window_requested(window_id, std::string_view, window_features,
                              std::function<void(new_window_response)> complete) override {
        complete(new_window_response::deny);
    }
    void page_load(window_id, page_load_kind, std::string_view) override {}
    void window_event(window_id, const shell::window_event&) override {}
    void window_destroyed(window_id) override {}
    local_response local_request(window_id, std::string_view, std::string_view) override { return {}; }
    void bridge_invoke(window_id, bridge_call, std::function<void(bridge_answer)> reply) override {
        reply(bridge_answer{false, "\"no\""});
    }
};

// The socket the shell's extension talks to sits in a folder only this user
// may enter; a peer of another user that reaches it anyway is dropped at
// once, and a peer of this user without the key is dropped at its first
// line: none of their questions reaches the watch, none gets an answer.
TEST(GtkNavigationLive, TheExtensionChannelAnswersNoOtherProgram) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run through with_xvfb.py";
    ASSERT_FALSE(runtime_dir->path.empty());
    gchar* data = g_dir_make_tmp("mistlane-gtk-nav-XXXXXX", nullptr);
    ASSERT_NE(data, nullptr);
    g_setenv("XDG_DATA_HOME", data, TRUE);
    page_server server;
    const std::string probe_address = server.url("/probe");
    struct findings {
        std::string folder, socket;
        struct stat folder_stat {};
        bool socket_found = false;
        heard without_key = heard::waiting;
        int other_user_kept_out = -1;  // child's status: 0 = connect refused with EACCES
        int other_user_dropped = -1;   // child's status: 0 = hung up on without a byte
    } f;
    {
        manifest::manifest m;
        m.identifier = "app.mistlane.test";
        auto b = make_platform_backend();
        quiet_events events;
        ASSERT_TRUE(b->init(m, std::string(data) + "/" + m.identifier, events));
        std::thread prober;
        auto ran = b->run([&] {
            native_window_spec spec;
            spec.id = 1;
            spec.label = "main";
            spec.initial_address = server.url("/idle");
            spec.inner_size = {640, 480};
            spec.visible = false;
            ASSERT_TRUE(b->create_window(spec));
            prober = std::thread([&] {
                // The channel's folder in this process's runtime folder.
                for (int i = 0; i < 100 && !f.socket_found; ++i) {
                    if (DIR* d = ::opendir(runtime_dir->path.c_str())) {
                        while (dirent* e = ::readdir(d)) {
                            if (std::strncmp(e->d_name, "mistlane-", 9) != 0) continue;
                            f.folder = runtime_dir->path + "/" + e->d_name;
                            f.socket = f.folder + "/navigation";
                            struct stat st {};
                            f.socket_found = ::stat(f.socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
                        }
                        ::closedir(d);
                    }
                    if (!f.socket_found) g_usleep(100 * 1000);
                }
                if (f.socket_found) {
                    ::stat(f.folder.c_str(), &f.folder_stat);
                    const sockaddr_un address = unix_address(f.socket);
                    // This user, a wrong key, then questions for the first
                    // pages of the process (this view's among them).
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                        std::string lines = "not-the-key\n";
                        for (int page = 1; page <= 64; ++page)
                            lines += std::to_string(page) + "\t" + probe_address + "\n";
                        (void)!::write(fd, lines.data(), lines.size());
                        // The hang-up ends the wait; the bound is far above
                        // what a busy machine takes to accept and read.
                        f.without_key = hear(fd, 20000);
                    }
                    ::close(fd);
                    if (::geteuid() == 0) {
                        // Another user cannot enter the folder, even when the
                        // runtime folder above it lets everyone pass.
                        ::chmod(runtime_dir->path.c_str(), 0711);
                        f.other_user_kept_out = as_another_user([&address] {
                            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                            const int r = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                            return r != 0 && errno == EACCES ? 0 : 1;
                        });
                        // With the folder opened up, the shell itself drops
                        // the other user's connection before any line.
                        struct stat socket_stat {};
                        ::stat(f.socket.c_str(), &socket_stat);
                        ::chmod(f.folder.c_str(), 0711);
                        ::chmod(f.socket.c_str(), 0777);
                        f.other_user_dropped = as_another_user([&address] {
                            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                            if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                                return 3;
                            return static_cast<int>(hear(s, 20000));
                        });
                        ::chmod(f.socket.c_str(), socket_stat.st_mode & 07777);
                        ::chmod(f.folder.c_str(), 0700);
                        ::chmod(runtime_dir->path.c_str(), 0700);
                    }
                }
                b->post([&] { b->quit(); });
            });
        });
        if (prober.joinable()) prober.join();
        ASSERT_TRUE(ran);
        ASSERT_TRUE(f.socket_found) << "no channel socket in " << runtime_dir->path;
        EXPECT_TRUE(S_ISDIR(f.folder_stat.st_mode));
        EXPECT_EQ(f.folder_stat.st_mode & 0777, 0700u) << f.folder;
        EXPECT_EQ(f.folder_stat.st_uid, ::getuid());
        EXPECT_EQ(static_cast<int>(f.without_key), static_cast<int>(heard::closed))
            << "a peer without the key was not hung up on (1 = answered, 2 = kept waiting)";
        if (::geteuid() == 0) {
            EXPECT_EQ(f.other_user_kept_out, 0) << "another user could reach the socket";
            EXPECT_EQ(f.other_user_dropped, static_cast<int>(heard::closed))
                << "the shell did not hang up on another user's connection (1 = answered, 2 = kept waiting)";
        } else {
            std::printf("not root: the other-user probes were not run\n");
        }
        std::lock_guard lock(events.mutex);
        for (const std::string& a : events.asked)
            EXPECT_NE(a, probe_address) << "a stranger's question reached the watch";
    }
    EXPECT_TRUE(mistlane::test::remove_profile_folder(data)) << data;
    g_free(data);
}

// A peer with the key (a web process that a page has taken over has it, in
// its initialization data) that asks and never reads its answers, or sends a
// line that never ends, is dropped, and the loop goes on all the while.
TEST(GtkNavigationLive, APeerWithTheKeyCannotHoldTheLoop) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run through with_xvfb.py";
    gchar* data = g_dir_make_tmp("mistlane-gtk-nav-XXXXXX", nullptr);
    ASSERT_NE(data, nullptr);
    g_setenv("XDG_DATA_HOME", data, TRUE);
    page_server server;
    enum class attack { never_reads, endless_key_line, endless_question_line };
    struct outcome {
        const char* name;
        attack what;
        bool connected = false;
        bool dropped = false;
        bool loop_went_on = false;
        std::size_t sent = 0;
    };
    std::vector<outcome> outcomes = {
        {"questions, answers never read", attack::never_reads},
        {"a first line that never ends", attack::endless_key_line},
        {"a question line that never ends", attack::endless_question_line},
    };
    // Far past what the channel keeps for a line (64 KiB) and what the
    // sockets hold in between: a peer still taken after this was never cut.
    constexpr std::size_t give_up_after = 64u << 20;
    {
        manifest::manifest m;
        m.identifier = "app.mistlane.test";
        auto b = make_platform_backend();
        quiet_events events;
        ASSERT_TRUE(b->init(m, std::string(data) + "/" + m.identifier, events));
        std::thread prober;
        auto ran = b->run([&] {
            native_window_spec spec;
            spec.id = 1;
            spec.label = "main";
            spec.initial_address = server.url("/idle");
            spec.inner_size = {640, 480};
            spec.visible = false;
            ASSERT_TRUE(b->create_window(spec));
            const auto [path, key] = gtk::extension_channel_credentials();
            ASSERT_FALSE(path.empty()) << "the channel is not open";
            prober = std::thread([&, path = path, key = key] {
                const sockaddr_un address = unix_address(path);
                for (auto& o : outcomes) {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                    o.connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
                    std::string head = o.what == attack::endless_key_line ? std::string() : key + "\n";
                    std::string chunk;
                    while (chunk.size() < 4096) {
                        chunk += o.what == attack::never_reads ? std::string("0\thttps://flood.test/\n")
                                                               : std::string(64, 'x');
                    }
                    std::string pending = head + chunk;
                    while (o.connected && o.sent < give_up_after) {
                        pollfd p{fd, POLLOUT, 0};
                        // The shell no longer reads: it waits for this peer.
                        if (::poll(&p, 1, 20000) <= 0) break;
                        const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
                        if (n < 0) {
                            if (errno == EAGAIN || errno == EINTR) continue;
                            o.dropped = errno == EPIPE || errno == ECONNRESET;
                            break;
                        }
                        o.sent += static_cast<std::size_t>(n);
                        pending.erase(0, static_cast<std::size_t>(n));
                        if (pending.empty()) pending = chunk;
                    }
                    // The loop runs a task posted now.
                    std::mutex mutex;
                    std::condition_variable ran_cv;
                    bool ran_task = false;
                    b->post([&] {
                        std::lock_guard lock(mutex);
                        ran_task = true;
                        ran_cv.notify_all();
                    });
                    {
                        std::unique_lock lock(mutex);
                        o.loop_went_on = ran_cv.wait_for(lock, std::chrono::seconds(20), [&] { return ran_task; });
                    }
                    // Lets a loop held by this peer go on (its write fails).
                    ::close(fd);
                    if (!o.loop_went_on) {
                        std::unique_lock lock(mutex);
                        ran_cv.wait(lock, [&] { return ran_task; });
                    }
                }
                b->post([&] { b->quit(); });
            });
        });
        if (prober.joinable()) prober.join();
        ASSERT_TRUE(ran);
        for (const auto& o : outcomes) {
            SCOPED_TRACE(o.name);
            EXPECT_TRUE(o.connected);
            EXPECT_TRUE(o.dropped) << "still taken after " << o.sent << " bytes";
            EXPECT_TRUE(o.loop_went_on) << "the loop waited for the peer";
        }
    }
    EXPECT_TRUE(mistlane::test::remove_profile_folder(data)) << data;
    g_free(data);
}

// A program of this user that connects and never sends the key holds no
// descriptor of the shell for long: past a few such connections the oldest
// is dropped. The extension's connections, which sent the key, are kept.
TEST(GtkNavigationLive, SilentConnectionsAreFewAndTheExtensionsAreKept) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run through with_xvfb.py";
    gchar* data = g_dir_make_tmp("mistlane-gtk-nav-XXXXXX", nullptr);
    ASSERT_NE(data, nullptr);
    g_setenv("XDG_DATA_HOME", data, TRUE);
    page_server server;
    constexpr std::size_t silent_count = gtk::extension_protocol::max_unproven_peers + 1;
    struct findings {
        bool connected = true;
        heard proven_first = heard::waiting;
        heard oldest_silent = heard::waiting;
        heard next_silent_with_key = heard::waiting;
        heard proven_again = heard::waiting;
    } f;
    {
        manifest::manifest m;
        m.identifier = "app.mistlane.test";
        auto b = make_platform_backend();
        quiet_events events;
        ASSERT_TRUE(b->init(m, std::string(data) + "/" + m.identifier, events));
        std::thread prober;
        auto ran = b->run([&] {
            native_window_spec spec;
            spec.id = 1;
            spec.label = "main";
            spec.initial_address = server.url("/idle");
            spec.inner_size = {640, 480};
            spec.visible = false;
            ASSERT_TRUE(b->create_window(spec));
            const auto [path, key] = gtk::extension_channel_credentials();
            ASSERT_FALSE(path.empty()) << "the channel is not open";
            prober = std::thread([&, path = path, key = key] {
                const sockaddr_un address = unix_address(path);
                auto connected = [&] {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                        f.connected = false;
                    }
                    return fd;
                };
                auto say = [](int fd, const std::string& text) {
                    (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
                };
                const std::string question = "0\thttps://a.test/\n";
                // Waits far longer than the shell takes, even on a busy
                // machine; the answers end each wait.
                constexpr int patience_ms = 20000;
                const int proven = connected();
                say(proven, key + "\n" + question);
                f.proven_first = hear(proven, patience_ms);
                std::vector<int> silent;
                for (std::size_t i = 0; i < silent_count; ++i) silent.push_back(connected());
                f.oldest_silent = hear(silent.front(), patience_ms);
                say(silent[1], key + "\n" + question);
                f.next_silent_with_key = hear(silent[1], patience_ms);
                say(proven, question);
                f.proven_again = hear(proven, patience_ms);
                for (int fd : silent) ::close(fd);
                ::close(proven);
                b->post([&] { b->quit(); });
            });
        });
        if (prober.joinable()) prober.join();
        ASSERT_TRUE(ran);
        EXPECT_TRUE(f.connected);
        // 0 = hung up on, 1 = answered, 2 = still waiting.
        EXPECT_EQ(static_cast<int>(f.proven_first), static_cast<int>(heard::answered));
        EXPECT_EQ(static_cast<int>(f.oldest_silent), static_cast<int>(heard::closed))
            << "the oldest of " << silent_count << " silent connections was kept";
        EXPECT_EQ(static_cast<int>(f.next_silent_with_key), static_cast<int>(heard::answered))
            << "a newer silent connection was not kept until it sent the key";
        EXPECT_EQ(static_cast<int>(f.proven_again), static_cast<int>(heard::answered))
            << "a connection that sent the key counted among the silent ones";
    }
    EXPECT_TRUE(mistlane::test::remove_profile_folder(data)) << data;
    g_free(data);
}

}  // namespace
}  // namespace mistlane::shell
