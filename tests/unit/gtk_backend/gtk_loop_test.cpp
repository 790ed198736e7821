// The GTK back end's event loop and window life cycle, on a real display
// (run through with_xvfb.py, which starts a private Xvfb).
#include <gtest/gtest.h>

#include <glib.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mistlane/shell/backend.hpp"
#include "profile_folder.hpp"

namespace mistlane::shell {
namespace {

// Records what the back end reports; answers every local request alike.
struct recording_events : backend_events {
    backend* b = nullptr;
    std::vector<std::string> log;
    bool quit_on_destroy = true;
    bool close_on_finish = true;
    std::function<void(window_id)> on_finished;
    int local_requests = 0;

    navigation_answer navigation_starting(window_id, std::string_view) override { return navigation_answer::proceed; }
    void new_window_requested(window_id, std::string_view, window_features,
                              std::function<void(new_window_response)> complete) override {
        complete(new_window_response::deny);
    }
    void page_load(window_id id, page_load_kind kind, std::string_view address) override {
        log.push_back("load " + std::to_string(id) + (kind == page_load_kind::started ? " started " : " finished ") +
                      std::string(address));
        if (kind == page_load_kind::finished) {
            if (on_finished) on_finished(id);
            if (close_on_finish) (void)b->close(id);
        }
    }
    void window_event(window_id id, const shell::window_event& event) override {
        if (std::holds_alternative<close_requested>(event)) {
            log.push_back("close-requested " + std::to_string(id));
        }
    }
    void window_destroyed(window_id id) override {
        log.push_back("destroyed " + std::to_string(id));
        if (quit_on_destroy) {
            b->quit();
        }
    }
    local_response local_request(window_id, std::string_view, std::string_view) override {
        ++local_requests;
        local_response r;
        r.headers = {{"content-type", "text/html"}};
        r.body = "<!doctype html><title>t</title>";
        return r;
    }
    void bridge_invoke(window_id, bridge_call, std::function<void(bridge_answer)> reply) override {
        reply(bridge_answer{false, "\"no\""});
    }
};

// WebKit's web processes among this process's descendants.
std::vector<pid_t> web_processes() {
    std::map<pid_t, std::vector<std::pair<pid_t, std::string>>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        // "pid (comm) state ppid ...": comm may hold blanks.
        const pid_t ppid = std::atoi(stat.c_str() + stat.find(' ', close + 2) + 1);
        children[ppid].emplace_back(std::atoi(name.c_str()), stat.substr(open + 1, close - open - 1));
    }
    std::vector<pid_t> found, todo{getpid()};
    while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        for (const auto& [pid, comm] : children[parent]) {
            todo.push_back(pid);
            if (comm.rfind("WebKitWebProces", 0) == 0) found.push_back(pid);  // the kernel keeps 15 characters
        }
    }
    return found;
}

// Collects GLib warnings and criticals of this process while it lives.
class glib_warnings {
public:
    glib_warnings() { m_previous = g_log_set_default_handler(&glib_warnings::record, this); }
    ~glib_warnings() { g_log_set_default_handler(m_previous, nullptr); }
    std::vector<std::string> lines;

private:
    static void record(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
        if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) != 0) {
            static_cast<glib_warnings*>(self)->lines.push_back(std::string(domain != nullptr ? domain : "") + ": " +
                                                               (message != nullptr ? message : ""));
        }
    }
    GLogFunc m_previous = nullptr;
};

class GtkLoop : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_FAIL() << "needs a display: run through with_xvfb.py";
        }
        m_data = g_dir_make_tmp("mistlane-gtk-test-XXXXXX", nullptr);
        ASSERT_NE(m_data, nullptr);
        g_setenv("XDG_DATA_HOME", m_data, TRUE);
        manifest.identifier = "app.mistlane.test";
        b = make_platform_backend();
        events.b = b.get();
        auto ready = b->init(manifest, profile(), events);
        ASSERT_TRUE(ready) << ready.error().description;
    }
    void TearDown() override {
        b.reset();
        if (m_data != nullptr) {
            EXPECT_TRUE(mistlane::test::remove_profile_folder(m_data)) << m_data;
            g_free(m_data);
        }
    }

    // The profile folder the core would give: the data folder and the identifier.
    std::string profile() const { return std::string(m_data) + "/" + manifest.identifier; }

    manifest::manifest manifest;
    recording_events events;
    std::unique_ptr<backend> b;
    gchar* m_data = nullptr;
};

TEST_F(GtkLoop, PostedTasksRunOnTheLoopThreadInOrderPerThread) {
    constexpr int threads = 4, per_thread = 200;
    std::vector<std::vector<int>> seen(threads);
    std::atomic<int> off_thread{0};
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    bool ready_on_loop = false;
    auto ran = b->run([&] {
        ready_on_loop = b->is_loop_thread();
        for (int t = 0; t < threads; ++t) {
            posters.emplace_back([&, t] {
                EXPECT_FALSE(b->is_loop_thread());
                for (int i = 0; i < per_thread; ++i) {
                    EXPECT_TRUE(b->post([&, t, i] {
                        if (!b->is_loop_thread()) ++off_thread;
                        seen[t].push_back(i);
                        if (++done == threads * per_thread) b->quit();
                    }));
                }
            });
        }
    });
    for (auto& p : posters) p.join();
    ASSERT_TRUE(ran) << ran.error().description;
    EXPECT_TRUE(ready_on_loop);
    EXPECT_EQ(off_thread.load(), 0);
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(per_thread));
        for (int i = 0; i < per_thread; ++i) EXPECT_EQ(seen[t][i], i);
    }
    // The loop is gone: posting fails instead of queueing a task that never runs.
    EXPECT_FALSE(b->post([] {}));
}

TEST_F(GtkLoop, PostOnTheLoopThreadIsQueuedNotRunInline) {
    std::vector<std::string> order;
    auto ran = b->run([&] {
        EXPECT_TRUE(b->post([&] {
            order.push_back("posted");
            b->quit();
        }));
        order.push_back("after post");
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(order, (std::vector<std::string>{"after post", "posted"}));
}

TEST_F(GtkLoop, AWindowLoadsClosesAndIsDestroyed) {
    std::string created_error;
    window_facts hidden_facts;
    auto ran = b->run([&] {
        native_window_spec spec;
        spec.id = 7;
        spec.label = "main";
        spec.title = "Mistlane";
        spec.initial_address = "mistlane://localhost/";
        spec.inner_size = {640, 480};
        spec.min_inner_size = logical_size{320, 240};
        spec.visible = false;
        if (auto made = b->create_window(spec); !made) {
            created_error = made.error().description;
            b->quit();
            return;
        }
        auto f = b->facts(7);
        if (f) hidden_facts = *f;
        EXPECT_TRUE(b->set_window_background(7, rgba{17, 17, 17, 255}));
        EXPECT_TRUE(b->set_webview_background(7, rgba{17, 17, 17, 255}));
        EXPECT_FALSE(b->show(99));
        EXPECT_TRUE(b->show(7));
    });
    ASSERT_TRUE(ran);
    ASSERT_EQ(created_error, "");
    EXPECT_EQ(hidden_facts.title, "Mistlane");
    EXPECT_FALSE(hidden_facts.visible);
    EXPECT_TRUE(hidden_facts.resizable);
    EXPECT_TRUE(hidden_facts.decorated);
    // The page loads (the local-content origin answers), then closing goes
    // through the close request to the destruction, in that order.
    EXPECT_EQ(events.log,
              (std::vector<std::string>{"load 7 started mistlane://localhost/", "load 7 finished mistlane://localhost/",
                                        "close-requested 7", "destroyed 7"}));
    std::string profile = std::string(m_data) + "/app.mistlane.test";
    EXPECT_TRUE(g_file_test(profile.c_str(), G_FILE_TEST_IS_DIR));
    EXPECT_TRUE(g_file_test((profile + "/cookies.sqlite").c_str(), G_FILE_TEST_EXISTS));
    // The window that is gone, and one that never was: every call is refused
    // with the same error.
    auto error_of = [](const auto& r) { return r ? std::string("(done)") : r.error().description; };
    for (const window_id id : {window_id{7}, window_id{99}}) {
        SCOPED_TRACE(id);
        const std::string gone = "no window with id " + std::to_string(id);
        EXPECT_EQ(error_of(b->show(id)), gone);
        EXPECT_EQ(error_of(b->focus(id)), gone);
        EXPECT_EQ(error_of(b->close(id)), gone);
        EXPECT_EQ(error_of(b->current_theme(id)), gone);
        EXPECT_EQ(error_of(b->set_window_background(id, rgba{1, 2, 3, 255})), gone);
        EXPECT_EQ(error_of(b->set_webview_background(id, rgba{1, 2, 3, 255})), gone);
        EXPECT_EQ(error_of(b->facts(id)), gone);
        EXPECT_EQ(error_of(b->toggle_maximize(id)), gone);
    }
}

// The splash closed (here: destroyed outright) while its web process was
// down and the reload after the second crash in a row still waited (1 s):
// the reload never runs, the view goes with its window instead of living on
// for the timer, and nothing warns.
TEST_F(GtkLoop, AReloadAfterACrashDoesNotOutliveItsWindow) {
    glib_warnings warnings;
    events.quit_on_destroy = false;
    events.close_on_finish = false;
    struct watch {
        int crashes = 0;
        int requests_at_destroy = -1;
        bool view_finalized = false;
        bool finalized_soon_after = false;
        gint64 destroyed_at_us = 0;
        gint64 checked_after_us = -1;
        recording_events* events = nullptr;
        GtkWidget* toplevel = nullptr;
        backend* b = nullptr;
    } seen;
    seen.events = &events;
    seen.b = b.get();
    int loads_finished = 0;
    auto kill_web_processes = [] {
        const auto victims = web_processes();
        ASSERT_FALSE(victims.empty()) << "no web process found";
        for (pid_t pid : victims) kill(pid, SIGKILL);
    };
    events.on_finished = [&](window_id) {
        if (++loads_finished == 1) {
            GList* toplevels = gtk_window_list_toplevels();
            ASSERT_EQ(g_list_length(toplevels), 1u);
            seen.toplevel = GTK_WIDGET(toplevels->data);
            g_list_free(toplevels);
            // The web view sits in the window's overlay (under the find bar).
            GtkWidget* view = gtk_bin_get_child(GTK_BIN(seen.toplevel));
            while (view != nullptr && GTK_IS_BIN(view) && !WEBKIT_IS_WEB_VIEW(view))
                view = gtk_bin_get_child(GTK_BIN(view));
            ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(view));
            // Object data goes at finalisation (weak references already at dispose).
            g_object_set_data_full(
                G_OBJECT(view), "test-watch", &seen,
                +[](gpointer data) { static_cast<watch*>(data)->view_finalized = true; });
            // Connected after the back end's own handler: it runs once the
            // back end has planned the reload.
            g_signal_connect(view, "web-process-terminated",
                             G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                                 auto* w = static_cast<watch*>(data);
                                 if (++w->crashes < 2) return;  // the first reloads at once
                                 w->requests_at_destroy = w->events->local_requests;
                                 gtk_widget_destroy(w->toplevel);
                                 w->destroyed_at_us = g_get_monotonic_time();
                                 // Runs once the loop has nothing of higher
                                 // priority to do: what the window's end
                                 // queued has run, and the reload's 1 s
                                 // back-off, which would hold the view, has
                                 // not passed unless the loop was held up.
                                 g_idle_add_full(
                                     G_PRIORITY_LOW,
                                     +[](gpointer p) -> gboolean {
                                         auto* w = static_cast<watch*>(p);
                                         w->finalized_soon_after = w->view_finalized;
                                         w->checked_after_us = g_get_monotonic_time() - w->destroyed_at_us;
                                         return G_SOURCE_REMOVE;
                                     },
                                     w, nullptr);
                                 // Well after the reload's 1 s back-off.
                                 g_timeout_add(
                                     2500,
                                     +[](gpointer p) -> gboolean {
                                         static_cast<watch*>(p)->b->quit();
                                         return G_SOURCE_REMOVE;
                                     },
                                     w);
                             }),
                             &seen);
        }
        if (loads_finished <= 2) kill_web_processes();
    };
    auto ran = b->run([&] {
        native_window_spec spec;
        spec.id = 5;
        spec.label = "splash";
        spec.initial_address = "mistlane://localhost/";
        spec.inner_size = {420, 300};
        spec.visible = false;
        ASSERT_TRUE(b->create_window(spec));
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(seen.crashes, 2);
    EXPECT_EQ(events.log,
              (std::vector<std::string>{"load 5 started mistlane://localhost/", "load 5 finished mistlane://localhost/",
                                        "load 5 started mistlane://localhost/", "load 5 finished mistlane://localhost/",
                                        "destroyed 5"}));
    EXPECT_EQ(events.local_requests, seen.requests_at_destroy) << "the page was asked for after its window went";
    EXPECT_TRUE(seen.finalized_soon_after) << "the web view lived on after its window, for the pending reload";
    if (seen.checked_after_us >= 1000000) {
        // Not a failure: the loop was held up past the back-off, so this run
        // could not tell a view kept for the reload from one that went.
        std::fprintf(stderr, "note: the view was checked %lld ms after its window went, past the reload's back-off\n",
                     static_cast<long long>(seen.checked_after_us / 1000));
    }
    EXPECT_TRUE(seen.view_finalized);
    EXPECT_EQ(warnings.lines, std::vector<std::string>{});
    EXPECT_FALSE(b->show(5));
}

// A page of a hidden window asks for the location: the request waits for the
// window to be shown. The window goes as it is shown, before the wait runs:
// the wait holds nothing of the window, shows no prompt and warns of nothing.
TEST_F(GtkLoop, APromptWaitingForItsWindowDoesNotOutliveIt) {
    struct watch {
        backend* b = nullptr;
        GtkWidget* toplevel = nullptr;
        int requests = 0;
        bool view_finalized = false;
    } seen;
    // A loopback port that takes connections and never answers: the page's
    // picture there keeps its load from finishing, so the window goes while
    // the page still loads and no script of the shell's own (the wait for the
    // first frame of a finished load) is on its way to the page then, holding
    // the view until the web process answers.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string page = "<!doctype html><img src=\"https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                             "/never.png\"><script>navigator.geolocation.getCurrentPosition(function () {},"
                             " function () {});</script>";
    struct page_events : recording_events {
        std::string page;
        local_response local_request(window_id, std::string_view, std::string_view) override {
            local_response r;
            r.headers = {{"content-type", "text/html"}};
            r.body = page;
            return r;
        }
    } asking;
    asking.page = page;
    asking.close_on_finish = false;
    b = make_platform_backend();
    asking.b = b.get();
    seen.b = b.get();
    ASSERT_TRUE(b->init(manifest, profile(), asking));
    glib_warnings warnings;  // from here: a second init names the application again
    // Sees each request before the back end's handler takes it; the window
    // is shown once the handler has queued it.
    gpointer view_class = g_type_class_ref(webkit_web_view_get_type());  // registers its signals
    const guint signal = g_signal_lookup("permission-request", webkit_web_view_get_type());
    g_type_class_unref(view_class);
    ASSERT_NE(signal, 0u);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        +[](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
            auto* w = static_cast<watch*>(data);
            if (++w->requests > 1) return TRUE;
            GtkWidget* view = GTK_WIDGET(g_value_get_object(&params[0]));
            w->toplevel = gtk_widget_get_toplevel(view);
            EXPECT_FALSE(gtk_widget_get_mapped(w->toplevel)) << "the window was shown before the request";
            EXPECT_TRUE(webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view))) << "the page finished loading";
            g_object_set_data_full(
                G_OBJECT(view), "test-watch", w,
                +[](gpointer data) { static_cast<watch*>(data)->view_finalized = true; });
            // Connected after the back end's own "map" handler, which the
            // waiting request connected: the window goes right after that
            // handler has planned the wait.
            (void)w->b->post([w] {
                g_signal_connect_after(w->toplevel, "map",
                                       G_CALLBACK(+[](GtkWidget* window, gpointer) { gtk_widget_destroy(window); }),
                                       nullptr);
                EXPECT_TRUE(w->b->show(8));
            });
            return TRUE;
        },
        &seen, nullptr);
    guint bound = 0;
    auto ran = b->run([&] {
        native_window_spec spec;
        spec.id = 8;
        spec.label = "main";
        spec.initial_address = "mistlane://localhost/";
        spec.inner_size = {420, 300};
        spec.visible = false;
        ASSERT_TRUE(b->create_window(spec));
        // Ends a run whose page never asks.
        bound = g_timeout_add(
            15000,
            [](gpointer data) {
                static_cast<backend*>(data)->quit();
                return G_SOURCE_REMOVE;
            },
            b.get());
    });
    g_signal_remove_emission_hook(signal, hook);
    if (bound != 0) g_source_remove(bound);
    ASSERT_TRUE(ran);
    ASSERT_EQ(seen.requests, 1);
    EXPECT_EQ(std::count(asking.log.begin(), asking.log.end(), "destroyed 8"), 1);
    b.reset();
    // Before anything still queued runs: a wait that held the view would
    // keep it alive until its own turn came.
    EXPECT_TRUE(seen.view_finalized) << "the web view lived on after its back end, for the prompt's wait";
    // Whatever is still queued runs now, and shows no prompt.
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {}
    GList* toplevels = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(toplevels), 0u) << "a prompt was shown for a window that is gone";
    g_list_free(toplevels);
    close(silent);
    EXPECT_EQ(warnings.lines, std::vector<std::string>{});
}

TEST_F(GtkLoop, AProfileFolderThatCannotBeCreatedFailsTheWindow) {
    // A data folder below a regular file.
    std::string blocker = std::string(m_data) + "/file";
    ASSERT_TRUE(g_file_set_contents(blocker.c_str(), "x", 1, nullptr));
    b = make_platform_backend();
    events.b = b.get();
    ASSERT_TRUE(b->init(manifest, blocker + "/share/" + manifest.identifier, events));
    std::string error;
    auto ran = b->run([&] {
        native_window_spec spec;
        spec.id = 1;
        spec.label = "splash";
        spec.initial_address = "mistlane://localhost/";
        spec.inner_size = {420, 300};
        auto made = b->create_window(spec);
        if (!made) error = made.error().description;
        b->quit();
    });
    ASSERT_TRUE(ran);
    EXPECT_NE(error, "");
    EXPECT_NE(error.find("ot a directory"), std::string::npos) << error;
    EXPECT_FALSE(b->show(1));
}

// A window that is never shown, whose page reports its frames and its end of
// work to the local-content origin. The window closes once the page has said
// all it will (or after a bound, so a test that fails still ends).
struct hidden_page_events : recording_events {
    std::string page;
    std::vector<std::string> wanted;  // log entries after which the window closes
    std::vector<bool> visible_at_finish;

    void page_load(window_id id, page_load_kind kind, std::string_view address) override {
        log.push_back(kind == page_load_kind::started ? "started" : "finished");
        if (kind == page_load_kind::finished) {
            auto f = b->facts(id);
            visible_at_finish.push_back(f && f->visible);
        }
        close_when_done(id);
        (void)address;
    }
    local_response local_request(window_id id, std::string_view address, std::string_view) override {
        local_response r;
        r.headers = {{"content-type", "text/html"}};
        if (const auto at = address.find("/said?"); at != std::string_view::npos) {
            log.push_back(std::string(address.substr(at + 6)));
            close_when_done(id);
        } else {
            r.body = page;
        }
        return r;
    }
    void close_when_done(window_id id) {
        for (const auto& entry : wanted) {
            if (std::find(log.begin(), log.end(), entry) == log.end()) return;
        }
        (void)b->close(id);
    }
};

// A window that is not shown yet renders its page (the engine takes the page
// for visible and runs its animation frames), and its finished load is
// reported once a frame after it has been painted, or at the latest after a
// bound when the page paints nothing.
TEST_F(GtkLoop, AHiddenWindowRendersItsPageAndReportsEveryFinishedLoad) {
    struct row {
        const char* name;
        std::string page;
        std::vector<std::string> wanted;
        std::vector<std::string> expected;
        bool ordered;  // the order of the page's reports and the loads counts
    };
    const std::string say = "function say(t) { fetch('/said?' + t); }";
    const std::vector<row> rows = {
        {"the page renders while hidden and is told it is visible",
         "<!doctype html><body style='background:#123'><p>page</p><script>" + say +
             "requestAnimationFrame(function () { say('frame-' + document.visibilityState); });</script>",
         {"finished", "frame-visible"},
         // The page's report and the finished load travel apart.
         {"finished", "frame-visible", "started"},
         false},
        // The page's main thread is busy for 4 s right after its load: no
        // frame can come, and the finished load is reported after the bound.
        {"a page that paints nothing after its load is still reported",
         "<!doctype html><p>busy</p><script>" + say +
             "addEventListener('load', function () { setTimeout(function () {"
             " var t = Date.now(); while (Date.now() - t < 4000) {} say('idle'); }, 0); });</script>",
         {"finished", "idle"},
         {"started", "finished", "idle"},
         true},
    };
    // The engine paints without its DMA-BUF renderer, as where no GPU is
    // found (a user's own setting of this switch counts as well).
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        b = make_platform_backend();
        hidden_page_events hidden;
        hidden.b = b.get();
        hidden.page = r.page;
        hidden.wanted = r.wanted;
        ASSERT_TRUE(b->init(manifest, profile(), hidden));
        guint bound = 0;
        auto ran = b->run([&] {
            native_window_spec spec;
            spec.id = 3;
            spec.label = "main";
            spec.title = "Mistlane";
            spec.initial_address = "mistlane://localhost/";
            spec.inner_size = {640, 480};
            spec.visible = false;
            ASSERT_TRUE(b->create_window(spec));
            bound = g_timeout_add(
                15000,
                [](gpointer data) {
                    (void)static_cast<backend*>(data)->close(3);
                    return G_SOURCE_REMOVE;
                },
                b.get());
        });
        ASSERT_TRUE(ran);
        if (bound != 0) g_source_remove(bound);
        // What the page said, in order, with the loads around it.
        std::vector<std::string> seen;
        for (const auto& entry : hidden.log) {
            if (entry != "close-requested 3" && entry != "destroyed 3") seen.push_back(entry);
        }
        if (!r.ordered) std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, r.expected);
        EXPECT_EQ(hidden.visible_at_finish, std::vector<bool>{false});
        b.reset();
    }
}

}  // namespace
}  // namespace mistlane::shell
