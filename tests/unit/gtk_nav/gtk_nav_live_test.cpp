// The GTK back end's navigation handling against the real engine on a
// private Xvfb (run through with_xvfb.py), with a loopback HTTP server of
// its own that records every request it receives.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mistlane/shell/backend.hpp"

namespace mistlane::shell {
namespace {

// A loopback HTTP/1.0 server: each path's page is `page(path)`.
class page_server {
public:
    page_server() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~page_server() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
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
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const auto n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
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
            } else if (path == "/slow") {
                // A refused navigation first; the page stays and goes on.
                body += "<script>setTimeout(() => { location = '/refused'; }, 200);"
                        "setTimeout(() => { location = '/allowed'; }, 1200);</script>";
            }
            const std::string response = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\nCache-Control: no-store\r\n\r\n" + body;
            (void)!::write(c, response.data(), response.size());
            ::close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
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

    bool navigation_starting(window_id, std::string_view address) override {
        asked.emplace_back(address);
        if (address == slow) {
            g_usleep(400 * 1000);
            slow_answered = std::chrono::steady_clock::now();
        }
        return address != refuse;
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
    const std::string cmd = std::string("rm -rf '") + data + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    g_free(data);
}

}  // namespace
}  // namespace mistlane::shell
