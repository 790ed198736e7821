// The GTK back end's event loop and window life cycle, on a real display
// (run through with_xvfb.py, which starts a private Xvfb).
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mistlane/shell/backend.hpp"

namespace mistlane::shell {
namespace {

// Records what the back end reports; answers every local request alike.
struct recording_events : backend_events {
    backend* b = nullptr;
    std::vector<std::string> log;
    bool quit_on_destroy = true;

    bool navigation_starting(window_id, std::string_view) override { return true; }
    void new_window_requested(window_id, std::string_view, window_features,
                              std::function<void(new_window_response)> complete) override {
        complete(new_window_response::deny);
    }
    void page_load(window_id id, page_load_kind kind, std::string_view address) override {
        log.push_back("load " + std::to_string(id) + (kind == page_load_kind::started ? " started " : " finished ") +
                      std::string(address));
        if (kind == page_load_kind::finished) {
            (void)b->close(id);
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
        local_response r;
        r.headers = {{"content-type", "text/html"}};
        r.body = "<!doctype html><title>t</title>";
        return r;
    }
    void bridge_invoke(window_id, bridge_call, std::function<void(bridge_answer)> reply) override {
        reply(bridge_answer{false, "\"no\""});
    }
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
        auto ready = b->init(manifest, events);
        ASSERT_TRUE(ready) << ready.error().description;
    }
    void TearDown() override {
        b.reset();
        if (m_data != nullptr) {
            std::string cmd = std::string("rm -rf '") + m_data + "'";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
            g_free(m_data);
        }
    }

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
    EXPECT_EQ(events.log, (std::vector<std::string>{"load 7 started mistlane://localhost/",
                                                    "load 7 finished mistlane://localhost/",
                                                    "close-requested 7", "destroyed 7"}));
    std::string profile = std::string(m_data) + "/app.mistlane.test";
    EXPECT_TRUE(g_file_test(profile.c_str(), G_FILE_TEST_IS_DIR));
    EXPECT_TRUE(g_file_test((profile + "/cookies.sqlite").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(GtkLoop, AProfileFolderThatCannotBeCreatedFailsTheWindow) {
    // A data folder below a regular file.
    std::string blocker = std::string(m_data) + "/file";
    ASSERT_TRUE(g_file_set_contents(blocker.c_str(), "x", 1, nullptr));
    g_setenv("XDG_DATA_HOME", (blocker + "/share").c_str(), TRUE);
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

}  // namespace
}  // namespace mistlane::shell
