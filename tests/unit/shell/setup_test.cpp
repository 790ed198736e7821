// The set-up hook, the splash hand-off and appearance following, run in the
// window shell over the simulated back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appearance.hpp"
#include "marker_script.hpp"
#include "mistlane/os/os.hpp"
#include "setup.hpp"
#include "shell_test_support.hpp"
#include "splash_handoff.hpp"
#include "start_address.hpp"
#include "startup.hpp"

namespace mistlane::shell {
namespace {

using testing::fatal_call;

// The colours expected behind the main window for each theme, both fully opaque. light is also the
// expected colour when the theme cannot be read.
const rgba dark{17, 17, 17, 255};
const rgba light{250, 250, 250, 255};

// Runs the composed shell over one simulator and records its effects in members. The thread start
// and the sleep are replaced by recorders, so the fallback does nothing until a test calls it and
// no test waits in earnest. A scenario runs on the loop after the set-up; checks made after run()
// see the final state.
class setup_test : public ::testing::Test {
protected:
    sim::simulator sim;
    std::vector<std::string> lines;
    std::vector<fatal_call> fatals;
    std::vector<std::function<void()>> fallbacks;  // work handed to the spawn seam
    // When set, the spawn seam fails with this text and stores no work.
    std::optional<std::string> spawn_failure;
    // Atomic because one test runs the fallback on a real thread, which counts here while the loop
    // is going.
    std::atomic<int> sleeps{0};
    bool debug = false;
    std::shared_ptr<testing::opener_log> opened = std::make_shared<testing::opener_log>();

    // The callbacks hold this, so they are valid only as long as the fixture. Tests with their own
    // simulator take this set and swap single members, and the rest still writes to the fixture.
    shell_services services() {
        shell_services s;
        s.diag = [this](std::string_view text) { lines.emplace_back(text); };
        s.fatal = [this](std::string_view message, std::string_view description) {
            fatals.push_back({std::string(message), std::string(description)});
        };
        s.spawn_detached = [this](const char*, std::function<void()> work) -> result<void> {
            if (spawn_failure) return fail(*spawn_failure);
            fallbacks.push_back(std::move(work));
            return {};
        };
        s.fallback_sleep = [this] { ++sleeps; };
        // Read at the time of the call and false by default, so the navigation watch stays quiet
        // unless a test sets debug.
        s.debug_enabled = [this] { return debug; };
        return s;
    }

    // Resolves the text as if it had come from the environment. The callback for messages discards
    // them, so a complaint about the text would not show up in lines.
    static start_address start_from(std::string_view text) {
        return resolve_start_address(os::env_text{std::string(text)}, [](std::string_view) {});
    }

    // Posts the scenario before the loop starts, so it waits in the queue until the set-up hook
    // has built both windows.
    result<void> run(std::function<void()> scenario = {},
                     start_address start = start_from("https://app.mistlane.app/?app=desktop"), shell_services s = {}) {
        builder b(sim.make_backend());
        // An empty diag means that the caller passed no services and gets the fixture's own. A
        // test that passes a set must therefore fill in diag, or its other members are ignored.
        compose(b, std::move(start), std::make_unique<testing::fake_opener>(opened),
                s.diag ? std::move(s) : services());
        // The services' fatal and the builder's handler write to the same list, so a test that
        // expects one entry counts both routes together.
        b.on_fatal([this](std::string_view message, std::string_view description) {
            fatals.push_back({std::string(message), std::string(description)});
        });
        if (scenario) sim.post(std::move(scenario));
        return b.build_and_run(testing::test_manifest());
    }

    // The show, focus and close requests, in order.
    std::vector<std::string> reveal_calls() const {
        std::vector<std::string> out;
        // The space after each word makes the prefix match that whole word, not a longer call name
        // that begins with it.
        for (const auto& c : sim.calls())
            if (c.starts_with("show ") || c.starts_with("focus ") || c.starts_with("close ")) out.push_back(c);
        return out;
    }
};

TEST_F(setup_test, builds_splash_then_hidden_main_with_their_settings) {
    ASSERT_TRUE(run().has_value());
    EXPECT_TRUE(fatals.empty());
    EXPECT_TRUE(lines.empty());
    // Fatal on failure, because the lines below index into the list. It is in order of creation,
    // splash first and main second.
    ASSERT_EQ(sim.windows().size(), 2u);

    const sim::sim_window& splash = sim.windows()[0];
    EXPECT_EQ(splash.spec.label, "splash");
    EXPECT_EQ(splash.spec.title, "Mistlane");
    // The splash page comes from the shell's own local origin, unlike main, which opens the start
    // address.
    EXPECT_EQ(splash.spec.initial_address, std::string(sim::origin_plain) + "/");
    EXPECT_EQ(splash.spec.inner_size, (logical_size{420, 300}));
    EXPECT_FALSE(splash.spec.min_inner_size.has_value());
    EXPECT_TRUE(splash.spec.centred);
    EXPECT_FALSE(splash.spec.resizable);
    EXPECT_FALSE(splash.spec.decorations);
    EXPECT_TRUE(splash.spec.transparent);
    EXPECT_TRUE(splash.spec.visible);
    EXPECT_FALSE(splash.spec.listed_in_taskbar);
    // Only the window shell's own scripts: no marker in the splash page.
    ASSERT_FALSE(splash.spec.init_scripts.empty());
    EXPECT_EQ(splash.spec.init_scripts[0].source, sim::transport_script);
    for (const auto& script : splash.spec.init_scripts)
        EXPECT_EQ(script.source.find("__MISTLANE_DESKTOP__"), std::string::npos);

    const sim::sim_window& main = sim.windows()[1];
    EXPECT_EQ(main.spec.label, "main");
    EXPECT_EQ(main.spec.title, "Mistlane");
    EXPECT_EQ(main.spec.initial_address, "https://app.mistlane.app/?app=desktop");
    EXPECT_EQ(main.spec.inner_size, (logical_size{1440, 900}));
    EXPECT_EQ(main.spec.min_inner_size, (logical_size{1024, 700}));
    EXPECT_TRUE(main.spec.centred);
    EXPECT_TRUE(main.spec.resizable);
    EXPECT_TRUE(main.spec.decorations);
    EXPECT_FALSE(main.spec.transparent);
    // Hidden at first, while splash is visible; a finished load or the fallback brings main up.
    EXPECT_FALSE(main.spec.visible);
    EXPECT_TRUE(main.spec.listed_in_taskbar);
    ASSERT_GE(main.spec.init_scripts.size(), 2u);
    // In main the marker comes before the transport script; in splash the transport script is the
    // first one.
    EXPECT_EQ(main.spec.init_scripts[0].source, compose_marker_script(manifest::semver{0, 2, 1, {}, {}}));
    // Frames embedded in the page do not get the marker.
    EXPECT_TRUE(main.spec.init_scripts[0].main_frame_only);
    EXPECT_EQ(main.spec.init_scripts[1].source, sim::transport_script);

    // Nothing revealed yet; the fallback is started but has not slept.
    EXPECT_TRUE(reveal_calls().empty());
    EXPECT_EQ(fallbacks.size(), 1u);
    EXPECT_EQ(sleeps, 0);
    const std::vector<std::string> first = {"init", "create splash", "create main", "theme main"};
    const auto calls = sim.calls();
    // std::equal reads as many entries from calls as first has, so the length has to be checked
    // before. Only the beginning is compared: both windows exist before the theme is asked for,
    // and what follows has its own tests.
    ASSERT_GE(calls.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), calls.begin()));
}

TEST_F(setup_test, a_failing_window_build_is_fatal_and_stops_the_set_up) {
    struct row {
        std::string name;
        std::string failing_label;
        std::vector<std::string> created;  // windows that exist afterwards
    };
    const std::vector<row> rows = {
        {"splash fails: nothing else is created", "splash", {}},
        {"main fails: splash stays", "main", {"splash"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A simulator keeps its failures, windows and calls, so each row gets its own and the
        // fixture's is not used.
        sim::simulator local;
        std::vector<fatal_call> seen;
        std::vector<std::string> written;
        bool spawned = false;
        shell_services s = services();
        s.diag = [&](std::string_view text) { written.emplace_back(text); };
        s.spawn_detached = [&](const char*, std::function<void()>) -> result<void> {
            spawned = true;
            return {};
        };
        local.fail_window_build(r.failing_label, "no web view for " + r.failing_label);
        builder b(local.make_backend());
        // No opener is passed; this run makes no new-window request.
        compose(b, start_from("https://app.mistlane.app/"), nullptr, s);
        b.on_fatal([&](std::string_view m, std::string_view d) { seen.push_back({std::string(m), std::string(d)}); });
        auto ran = b.build_and_run(testing::test_manifest());

        // The error comes out in two places, as the failed result of the run and as exactly one
        // fatal call that carries the back end's own text.
        EXPECT_FALSE(ran.has_value());
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, "Failed to setup app");
        EXPECT_EQ(seen[0].description, "no web view for " + r.failing_label);
        std::vector<std::string> created;
        for (const auto& w : local.windows()) created.push_back(w.spec.label);
        EXPECT_EQ(created, r.created);
        // The set-up stopped at the failure: no colour, no fallback, no line.
        for (const auto& c : local.calls()) EXPECT_FALSE(c.starts_with("window_background")) << c;
        EXPECT_FALSE(spawned);
        EXPECT_TRUE(written.empty());
    }
}

TEST_F(setup_test, main_gets_its_first_background_from_the_theme) {
    struct row {
        std::string name;
        std::optional<theme> system;  // nothing: the theme query fails
        rgba expected;
    };
    const std::vector<row> rows = {
        {"dark", theme::dark, dark}, {"light", theme::light, light}, {"no answer", std::nullopt, light}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        sim::simulator local;
        // The third row makes the query itself fail, which is different from an answer of light,
        // yet leads to the same colour.
        if (r.system) local.set_theme(*r.system);
        else local.fail(sim::op::current_theme, "no settings portal");
        std::vector<std::string> written;
        shell_services s = services();
        s.diag = [&](std::string_view text) { written.emplace_back(text); };
        builder b(local.make_backend());
        compose(b, start_from("https://app.mistlane.app/"), nullptr, s);
        ASSERT_TRUE(b.build_and_run(testing::test_manifest()).has_value());
        const sim::sim_window* main = local.find("main");
        ASSERT_NE(main, nullptr);
        // A list of exactly one colour, so applying it twice during the set-up would fail here.
        EXPECT_EQ(main->window_backgrounds, std::vector<rgba>{r.expected});
        EXPECT_EQ(main->webview_backgrounds, std::vector<rgba>{r.expected});
        const sim::sim_window* splash = local.find("splash");
        ASSERT_NE(splash, nullptr);
        // Splash is built transparent and must be left without a colour.
        EXPECT_TRUE(splash->window_backgrounds.empty());
        EXPECT_TRUE(splash->webview_backgrounds.empty());
        // The window's background is set before the web view's.
        const auto calls = local.calls();
        auto window_call = std::find_if(calls.begin(), calls.end(),
                                        [](const std::string& c) { return c.starts_with("window_background main"); });
        auto webview_call = std::find_if(calls.begin(), calls.end(),
                                         [](const std::string& c) { return c.starts_with("webview_background main"); });
        // Both searches find an entry, as the recorded colours above show, so this compares two
        // real positions and not the end of the list.
        EXPECT_LT(window_call, webview_call);
        // A theme that cannot be read is not reported.
        EXPECT_TRUE(written.empty());
    }
}

// The window is coloured first and the web view second, and the first error ends the attempt. A
// refused window therefore leaves the web view untried, while a refused web view leaves the window
// coloured. In both cases the set-up goes on.
TEST_F(setup_test, a_failing_first_background_is_reported_and_harmless) {
    struct row {
        std::string name;
        sim::op failing;
        // Colours that took effect during the set-up, before the later theme change adds one to
        // each list.
        std::size_t window_colours, webview_colours;
        // Tells a failed web view call from one never made, which the recorded colours cannot,
        // since both leave 0.
        bool webview_tried;
    };
    const std::vector<row> rows = {
        {"window fails: web view untouched", sim::op::window_background, 0, 0, false},
        {"web view fails", sim::op::webview_background, 1, 0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        sim::simulator local;
        local.fail(r.failing, "surface refused");
        std::vector<std::string> written;
        std::vector<fatal_call> seen;
        shell_services s = services();
        s.diag = [&](std::string_view text) { written.emplace_back(text); };
        int spawned = 0;
        s.spawn_detached = [&](const char*, std::function<void()>) -> result<void> {
            ++spawned;
            return {};
        };
        builder b(local.make_backend());
        compose(b, start_from("https://app.mistlane.app/"), nullptr, s);
        b.on_fatal([&](std::string_view m, std::string_view d) { seen.push_back({std::string(m), std::string(d)}); });
        local.post([&] {
            // The listener was attached anyway: a later change is applied.
            local.clear_failure(r.failing);
            local.fire_window_event("main", theme_changed{theme::dark});
        });
        ASSERT_TRUE(b.build_and_run(testing::test_manifest()).has_value());
        EXPECT_TRUE(seen.empty());
        // The same words serve both rows; which of the two calls failed does not show in the line.
        EXPECT_EQ(written, std::vector<std::string>{"could not set the window background: surface refused"});
        const sim::sim_window* main = local.find("main");
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(main->window_backgrounds.size(), r.window_colours + 1);
        ASSERT_EQ(main->webview_backgrounds.size(), r.webview_colours + 1);
        EXPECT_EQ(main->window_backgrounds.back(), dark);
        EXPECT_EQ(main->webview_backgrounds.back(), dark);
        const auto calls = local.calls();
        const auto webview_tries = std::count_if(
            calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("webview_background main"); });
        // The theme change makes one try in either row. A count of 2 means that the set-up tried
        // as well, 1 that it stopped at the window.
        EXPECT_EQ(webview_tries, r.webview_tried ? 2 : 1);
        EXPECT_EQ(spawned, 1);  // the set-up went on to the fallback
    }
}

TEST_F(setup_test, appearance_listener_follows_every_theme_change_and_ignores_other_events) {
    ASSERT_TRUE(run([&] {
                    sim.fire_window_event("main", theme_changed{theme::dark});
                    sim.fire_window_event("main", theme_changed{theme::dark});  // repeated: applied again
                    sim.fire_window_event("main", resized{{800, 600}});
                    sim.fire_window_event("main", moved{10, 20});
                    sim.fire_window_event("main", focus_changed{true});
                    sim.fire_window_event("main", scale_factor_changed{2.0});
                    sim.fire_window_event("main", close_requested{});
                    sim.fire_window_event("main", theme_changed{theme::light});
                    // Only main follows; splash keeps no colour.
                    sim.fire_window_event("splash", theme_changed{theme::dark});
                }).has_value());
    const sim::sim_window* main = sim.find("main");
    ASSERT_NE(main, nullptr);
    // The first light comes from the set-up, then there is one entry per theme change of main. The
    // colour is not compared with the previous one, so the repeated dark appears twice.
    const std::vector<rgba> expected = {light, dark, dark, light};
    EXPECT_EQ(main->window_backgrounds, expected);
    EXPECT_EQ(main->webview_backgrounds, expected);
    EXPECT_TRUE(sim.find("splash")->window_backgrounds.empty());
    EXPECT_TRUE(lines.empty());
}

TEST_F(setup_test, appearance_failure_is_reported_and_the_listener_stays) {
    // Each failure is set and cleared around one event, so the three changes are the same but for
    // the call that fails.
    ASSERT_TRUE(run([&] {
                    sim.fail(sim::op::window_background, "window gone dark");
                    sim.fire_window_event("main", theme_changed{theme::dark});
                    sim.clear_failure(sim::op::window_background);
                    sim.fail(sim::op::webview_background, "web view refused");
                    sim.fire_window_event("main", theme_changed{theme::dark});
                    sim.clear_failure(sim::op::webview_background);
                    sim.fire_window_event("main", theme_changed{theme::dark});
                }).has_value());
    // The wording differs from the line for a failing first background, so the log shows whether
    // it happened at the start or later.
    const std::vector<std::string> expected = {"could not follow the appearance change: window gone dark",
                                               "could not follow the appearance change: web view refused"};
    EXPECT_EQ(lines, expected);
    const sim::sim_window* main = sim.find("main");
    ASSERT_NE(main, nullptr);
    // The first change touched nothing; the second set the window only.
    EXPECT_EQ(main->window_backgrounds, (std::vector<rgba>{light, dark, dark}));
    EXPECT_EQ(main->webview_backgrounds, (std::vector<rgba>{light, dark}));
}

// The reveal is not used up by its first run: a later finished load shows and focuses main again,
// and only the closing drops out, because splash is gone.
TEST_F(setup_test, reveal_runs_on_every_finished_load_and_never_on_started) {
    std::vector<std::string> after_started, after_first;
    ASSERT_TRUE(run([&] {
                    sim.fire_page_load("main", page_load_kind::started, "https://app.mistlane.app/?app=desktop");
                    after_started = reveal_calls();
                    sim.fire_page_load("main", page_load_kind::finished, "https://app.mistlane.app/?app=desktop");
                    // The calls are there as soon as the event returns, so a finished load reveals
                    // directly; the fallback, by contrast, queues its reveal.
                    after_first = reveal_calls();
                    // A later full load, e.g. an error page: focused again, splash gone.
                    sim.post([&] { sim.fire_page_load("main", page_load_kind::finished, "about:blank"); });
                }).has_value());
    EXPECT_TRUE(after_started.empty());
    EXPECT_EQ(after_first, (std::vector<std::string>{"show main", "focus main", "close splash"}));
    EXPECT_EQ(reveal_calls(),
              (std::vector<std::string>{"show main", "focus main", "close splash", "show main", "focus main"}));
    EXPECT_TRUE(sim.find("main")->visible);
    EXPECT_TRUE(sim.find("main")->focused);
    EXPECT_FALSE(sim.find("splash")->alive);
    // Closing splash does not end the loop, as main is still alive.
    EXPECT_FALSE(sim.quit_requested());
    EXPECT_TRUE(lines.empty());
}

TEST_F(setup_test, reveal_ignores_failures_and_missing_windows) {
    ASSERT_TRUE(run([&] {
                    sim.fail(sim::op::show, "cannot show");
                    sim.fail(sim::op::focus, "cannot focus");
                    sim.fire_page_load("main", page_load_kind::finished, "https://app.mistlane.app/");
                }).has_value());
    // Neither failure cuts the sequence short. Stopping at the first would leave splash on the
    // screen.
    EXPECT_EQ(reveal_calls(), (std::vector<std::string>{"show main", "focus main", "close splash"}));
    EXPECT_FALSE(sim.find("splash")->alive);
    EXPECT_TRUE(lines.empty());

    // With main gone before the fallback fires, only splash is closed.
    sim::simulator local;
    std::vector<std::function<void()>> work;
    shell_services s = services();
    s.spawn_detached = [&](const char*, std::function<void()> w) -> result<void> {
        work.push_back(std::move(w));
        return {};
    };
    builder b(local.make_backend());
    compose(b, start_from("https://app.mistlane.app/"), nullptr, s);
    local.post([&] {
        // A close by the user is not listed as a "close" call, which is why only splash's appears
        // below.
        local.user_close("main");
        // Guards the index in the next line. Inside a lambda, ASSERT leaves only the lambda, so
        // the test itself would still go on to the checks below.
        ASSERT_EQ(work.size(), 1u);
        work[0]();
    });
    ASSERT_TRUE(b.build_and_run(testing::test_manifest()).has_value());
    std::vector<std::string> calls;
    for (const auto& c : local.calls())
        if (c.starts_with("show ") || c.starts_with("focus ") || c.starts_with("close ")) calls.push_back(c);
    EXPECT_EQ(calls, std::vector<std::string>{"close splash"});
    EXPECT_TRUE(local.quit_requested());  // splash was the last window
}

TEST_F(setup_test, fallback_sleeps_then_queues_the_reveal) {
    std::vector<std::string> right_after;
    ASSERT_TRUE(run([&] {
                    ASSERT_EQ(fallbacks.size(), 1u);
                    EXPECT_EQ(sleeps, 0);
                    // Called by hand on the loop's own thread. It sleeps first and then posts the
                    // reveal, so right_after stays empty and the calls appear only after the
                    // scenario has returned. The posting matters because the work is meant for a
                    // thread other than the loop's.
                    fallbacks[0]();
                    EXPECT_EQ(sleeps, 1);
                    // Queued to the loop, not run from the fallback's thread.
                    right_after = reveal_calls();
                }).has_value());
    EXPECT_TRUE(right_after.empty());
    EXPECT_EQ(reveal_calls(), (std::vector<std::string>{"show main", "focus main", "close splash"}));
    EXPECT_TRUE(lines.empty());
}

// The fallback is not called off by a finished load. It runs the same reveal again, which finds
// splash gone, so nothing is closed twice.
TEST_F(setup_test, fallback_after_a_finished_load_only_focuses_main_again) {
    ASSERT_TRUE(run([&] {
                    sim.fire_page_load("main", page_load_kind::finished, "https://app.mistlane.app/");
                    fallbacks.at(0)();
                }).has_value());
    EXPECT_EQ(reveal_calls(),
              (std::vector<std::string>{"show main", "focus main", "close splash", "show main", "focus main"}));
}

TEST_F(setup_test, fallback_thread_that_cannot_start_is_fatal) {
    spawn_failure = "Resource temporarily unavailable";
    // Unlike a failing window build, this does not fail the run: the error goes to the fatal
    // callback, which returns here, and the loop then ends as usual.
    ASSERT_TRUE(run().has_value());
    ASSERT_EQ(fatals.size(), 1u);
    EXPECT_EQ(fatals[0].message, "failed to spawn thread");
    EXPECT_EQ(fatals[0].description, "Resource temporarily unavailable");
}

// Uses the real thread start in place of the recorder, so the reveal has to cross from another
// thread to the loop.
TEST_F(setup_test, fallback_on_a_real_thread_reveals_through_the_loop) {
    // Lets the loop wait for work from the other thread instead of ending while its queue is
    // empty; 20 s bounds the wait.
    sim.wait_when_idle(std::chrono::seconds(20));
    shell_services s = services();
    std::atomic<bool> on_other_thread{false};
    // run() drives the loop on the thread that calls it, so this is the loop's thread as well.
    const auto loop_thread = std::this_thread::get_id();
    s.spawn_detached = [&](const char* name, std::function<void()> work) {
        // The work is moved into the closure, because the parameter is gone once this lambda
        // returns, while the thread may only be starting.
        return os::spawn_detached(name, [&, work = std::move(work)] {
            on_other_thread = std::this_thread::get_id() != loop_thread;
            // Posted work keeps its order: the reveal queued in this call runs before the close
            // posted after it, so all three calls are still seen.
            work();
            // Once the reveal is queued, the user closes main: the last
            // window, so the loop ends.
            sim.post([&] { sim.user_close("main"); });
        });
    };
    ASSERT_TRUE(run({}, start_from("https://app.mistlane.app/?app=desktop"), s).has_value());
    EXPECT_TRUE(on_other_thread);
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(reveal_calls(), (std::vector<std::string>{"show main", "focus main", "close splash"}));
    EXPECT_TRUE(sim.quit_requested());
}

TEST_F(setup_test, closing_splash_early_keeps_running_and_closing_main_last_ends_the_loop) {
    // Starts as true, so that a scenario that never ran would fail the check below.
    bool quit_after_splash = true;
    ASSERT_TRUE(run([&] {
                    sim.user_close("splash");
                    quit_after_splash = sim.quit_requested();
                    sim.fire_page_load("main", page_load_kind::finished, "https://app.mistlane.app/");
                    sim.user_close("main");
                }).has_value());
    EXPECT_FALSE(quit_after_splash);
    // The reveal finds splash already gone and skips the closing; the user's own closes are not in
    // this list.
    EXPECT_EQ(reveal_calls(), (std::vector<std::string>{"show main", "focus main"}));
    EXPECT_TRUE(sim.quit_requested());
    EXPECT_EQ(sim.alive_count(), 0u);
}

// Both windows are told deny, so only the opener's list tells them apart: main's address is in it
// and splash's is not.
TEST_F(setup_test, new_window_requests_go_to_the_opener_from_main_only) {
    sim::new_window_outcome from_main, from_splash;
    ASSERT_TRUE(run([&] {
                    from_splash = sim.fire_new_window("splash", "https://example.com/");
                    from_main = sim.fire_new_window("main", "https://example.com/page");
                }).has_value());
    EXPECT_EQ(from_splash.response, new_window_response::deny);
    EXPECT_EQ(from_main.response, new_window_response::deny);
    // The answer for main comes after the back end's callback has returned, not from within it.
    EXPECT_FALSE(from_main.answered_in_callback);
    EXPECT_EQ(opened->opened, std::vector<std::string>{"https://example.com/page"});
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(sim.windows().size(), 2u);  // no window opened
}

TEST_F(setup_test, navigation_of_main_is_watched_with_its_start_host) {
    // Turns the watch's reporting on; with the default of false, no line would be written.
    debug = true;
    std::vector<navigation_answer> answers;
    ASSERT_TRUE(run(
                    [&] {
                        // Plain http passes without a line only because localhost is the start
                        // host here.
                        answers.push_back(sim.fire_navigation("main", "http://localhost:5173/app"));
                        answers.push_back(sim.fire_navigation("main", "https://elsewhere.example/"));
                        // Goes ahead without a line, since the report is written from a parsed
                        // address.
                        answers.push_back(sim.fire_navigation("main", "http://[::1"));  // does not parse
                        // The same address as the second one, but splash is not watched, so it
                        // adds no line.
                        answers.push_back(sim.fire_navigation("splash", "https://elsewhere.example/"));
                        // Seen by the watch, then handed over: the view cannot show it.
                        answers.push_back(sim.fire_navigation("main", "mailto:someone@example.test"));
                    },
                    start_from("http://localhost:5173/"))
                    .has_value());
    using enum navigation_answer;
    // The foreign page proceeds although it is reported. hand_over follows from what the view can
    // show, not from the watch, which answers true for reported addresses.
    EXPECT_EQ(answers, (std::vector<navigation_answer>{proceed, proceed, proceed, proceed, hand_over}));
    EXPECT_EQ(lines, (std::vector<std::string>{"off-origin navigation: https://elsewhere.example/",
                                               "off-origin navigation: mailto:someone@example.test"}));
    EXPECT_EQ(sim.find("main")->spec.initial_address, "http://localhost:5173/");
}

}  // namespace
}  // namespace mistlane::shell
