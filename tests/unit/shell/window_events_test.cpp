// The window events of tests/fixtures/window_events.json on the simulated
// back end: its platform reports every change twice, as Win32 does with
// WM_SIZE, and the window shell reports each once; a closed window's
// listeners get destroyed from the window shell. The same file runs against
// the GTK and Win32 back ends in real windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mistlane/shell/backend.hpp"
#include "mistlane/shell/sim_backend.hpp"
#include "mistlane/shell/window_event_filter.hpp"
#include "shell_test_support.hpp"
#include "window_event_expectations.hpp"

namespace mistlane::shell {
namespace {

TEST(window_events, the_simulated_back_end_sends_the_listed_events) {
    auto scenarios = testing::load_window_scenarios(MISTLANE_WINDOW_EVENTS_FILE);
    ASSERT_TRUE(scenarios) << scenarios.error().description;
    for (const auto& scenario : *scenarios) {
        SCOPED_TRACE(scenario.name);
        sim::simulator sim;
        testing::window_event_record record(scenario.steps.front().expect.front());
        builder b(sim.make_backend());
        b.setup([&](app_handle& app) -> result<void> {
            window_settings s;
            s.label = "w";
            s.inner_size = scenario.size;
            return app.build_window(std::move(s)).transform([&](const window& w) {
                w.on_window_event([&](const window_event& e) { record.add(e); });
            });
        });
        sim.post([&] {
            // The window's creation, as a platform reports it.
            sim.report_window_event("w", resized{scenario.size});
            sim.report_window_event("w", moved{0, 0});
            for (const auto& step : scenario.steps) {
                for (int twice = 0; twice < 2; ++twice) {
                    switch (step.what) {
                    case testing::window_action::kind::move: sim.report_window_event("w", moved{step.x, step.y}); break;
                    case testing::window_action::kind::resize:
                        sim.report_window_event("w", resized{{step.width, step.height}});
                        break;
                    case testing::window_action::kind::close:
                        if (twice == 0) sim.user_close("w");
                        break;
                    }
                }
            }
            // A window left open ends the run.
            if (sim.find("w")->alive) sim.user_close("w");
        });
        ASSERT_TRUE(b.build_and_run(testing::test_manifest()));
        std::vector<std::string> seen = record.seen();
        // The run's own close of a window still open is not a step.
        if (scenario.expected().back() != "destroyed") {
            ASSERT_GE(seen.size(), 2u);
            EXPECT_EQ(seen.back(), "destroyed");
            seen.resize(seen.size() - 2);
        }
        EXPECT_EQ(seen, scenario.expected());
    }
}

// Whatever a back end sends, the listeners get destroyed once, from the
// window shell, after everything else.
TEST(window_events, destroyed_comes_once_from_the_window_shell) {
    sim::simulator sim;
    std::vector<std::string> seen;
    builder b(sim.make_backend());
    b.setup([&](app_handle& app) -> result<void> {
        window_settings s;
        s.label = "w";
        return app.build_window(std::move(s)).transform([&](const window& w) {
            w.on_window_event([&](const window_event& e) { seen.push_back(testing::event_text(e)); });
        });
    });
    sim.post([&] {
        // A back end that still sent its own: ignored.
        sim.fire_window_event("w", destroyed{});
        sim.user_close("w");
    });
    ASSERT_TRUE(b.build_and_run(testing::test_manifest()));
    EXPECT_EQ(seen, (std::vector<std::string>{"close_requested", "destroyed"}));
}

TEST(window_event_filter, repeats_are_dropped_and_changes_pass) {
    window_event_filter f(theme::light);
    EXPECT_FALSE(f.pass(theme_changed{theme::light}));  // the theme the window was created with
    EXPECT_TRUE(f.pass(theme_changed{theme::dark}));
    EXPECT_FALSE(f.pass(theme_changed{theme::dark}));
    EXPECT_TRUE(f.pass(resized{{10, 20}}));
    EXPECT_FALSE(f.pass(resized{{10, 20}}));
    EXPECT_TRUE(f.pass(resized{{10, 21}}));
    EXPECT_TRUE(f.pass(moved{1, 2}));
    EXPECT_FALSE(f.pass(moved{1, 2}));
    EXPECT_TRUE(f.pass(moved{2, 1}));
    EXPECT_TRUE(f.pass(scale_factor_changed{2.0}));
    EXPECT_FALSE(f.pass(scale_factor_changed{2.0}));
    EXPECT_TRUE(f.pass(focus_changed{true}));
    EXPECT_TRUE(f.pass(focus_changed{true}));
    EXPECT_TRUE(f.pass(close_requested{}));
    EXPECT_FALSE(f.pass(destroyed{}));
    // Without a known first theme, the first report passes.
    window_event_filter unknown;
    EXPECT_TRUE(unknown.pass(theme_changed{theme::light}));
}

}  // namespace
}  // namespace mistlane::shell
