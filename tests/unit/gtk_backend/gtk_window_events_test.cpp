// The window events of tests/fixtures/window_events.json from the GTK back
// end in real windows on a private display without a window manager (so a
// move or a resize lands exactly where it was asked for), through the
// window shell as the program runs it.
#include <gtest/gtest.h>

#include <glib.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "../shell/window_event_expectations.hpp"
#include "gtk_backend.hpp"
#include "mistlane/url/url.hpp"
#include "profile_folder.hpp"

namespace mistlane::shell {
namespace {

// Carries a scenario's steps out one by one from the loop: each step's
// events must have come before the next step starts (checked every 20 ms,
// for 20 s at most).
struct driver {
    const testing::window_scenario* scenario = nullptr;
    const testing::window_event_record* record = nullptr;
    gtk::gtk_backend* native = nullptr;
    detail::window_id id = 0;
    std::size_t next = 0;     // the step to carry out
    std::size_t awaited = 0;  // events owed by the steps carried out
    bool closed = false;
    gint64 deadline = 0;
    std::string failure;

    GtkWindow* window() const {
        gtk::gtk_window* w = native->find(id);
        return w != nullptr && !w->destroyed ? GTK_WINDOW(w->window.get()) : nullptr;
    }

    // False once there is nothing left to do.
    bool tick() {
        if (record->seen().size() < awaited) {
            if (g_get_monotonic_time() < deadline) return true;
            failure = "step " + std::to_string(next) + ": the events did not come";
        } else if (next < scenario->steps.size()) {
            const auto& step = scenario->steps[next++];
            awaited += step.expect.size();
            deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
            GtkWindow* win = window();
            if (win == nullptr) {
                failure = "the window went early";
                return false;
            }
            switch (step.what) {
            case testing::window_action::kind::move: gtk_window_move(win, step.x, step.y); break;
            case testing::window_action::kind::resize:
                gtk_window_resize(win, static_cast<int>(step.width), static_cast<int>(step.height));
                break;
            case testing::window_action::kind::close:
                closed = true;
                gtk_window_close(win);
                break;
            }
            return true;
        }
        // Done (or failed): a window left open is closed, which ends the run.
        if (!closed) {
            closed = true;
            if (GtkWindow* win = window()) gtk_window_close(win);
        }
        return false;
    }
};

TEST(gtk_window_events, real_windows_send_the_listed_events) {
    auto scenarios = testing::load_window_scenarios(MISTLANE_WINDOW_EVENTS_FILE);
    ASSERT_TRUE(scenarios) << scenarios.error().description;
    // The window shell keeps its profile under the data folder.
    auto data = gtk::adopt(g_dir_make_tmp("mistlane-window-events-XXXXXX", nullptr));
    ASSERT_TRUE(data);
    ASSERT_EQ(setenv("XDG_DATA_HOME", data.get(), 1), 0);
    for (const auto& scenario : *scenarios) {
        SCOPED_TRACE(scenario.name);
        auto made = make_platform_backend();
        driver d;
        d.scenario = &scenario;
        d.native = static_cast<gtk::gtk_backend*>(made.get());
        testing::window_event_record record(scenario.steps.front().expect.front());
        d.record = &record;
        builder b(std::move(made));
        b.setup([&](app_handle& app) -> result<void> {
            window_settings s;
            s.label = "w";
            s.content = *url::parse("about:blank");
            s.inner_size = scenario.size;
            s.decorations = false;
            return app.build_window(std::move(s)).transform([&](const window& w) {
                d.id = w.id();
                w.on_window_event([&record](const window_event& e) { record.add(e); });
                g_timeout_add(
                    20,
                    [](gpointer p) { return static_cast<driver*>(p)->tick() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
                    &d);
            });
        });
        manifest::manifest m;
        m.identifier = "app.mistlane.window-events";
        ASSERT_TRUE(b.build_and_run(std::move(m)));
        EXPECT_EQ(d.failure, "");
        std::vector<std::string> seen = record.seen();
        // The test's own close of a window still open is not a step.
        if (scenario.expected().back() != "destroyed") {
            ASSERT_GE(seen.size(), 2u);
            EXPECT_EQ(seen.back(), "destroyed");
            seen.resize(seen.size() - 2);
        }
        EXPECT_EQ(seen, scenario.expected());
    }
    EXPECT_TRUE(test::remove_profile_folder(data.get()));
}

}  // namespace
}  // namespace mistlane::shell
