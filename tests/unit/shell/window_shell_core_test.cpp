// The window shell's shared rules over the simulated back end: windows by
// label, content addresses, scripts, hooks, deferral of new-window requests,
// the end of the loop, set-up failures and requests from other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mistlane/json/json.hpp"
#include "mistlane/os/os.hpp"
#include "mistlane/shell/crash_recovery.hpp"
#include "mistlane/shell/backend.hpp"
#include "mistlane/shell/outside_navigation.hpp"
#include "shell_test_support.hpp"

namespace mistlane::shell {
namespace {

using testing::fatal_call;

class core_test : public ::testing::Test {
protected:
    sim::simulator sim;
    std::vector<fatal_call> fatals;

    // Runs the window shell with `hook` as set-up hook and `scenario` queued
    // to run after it.
    result<void> run(setup_hook hook, std::function<void()> scenario = {}) {
        builder b(sim.make_backend());
        b.setup(std::move(hook));
        b.on_fatal([this](std::string_view message, std::string_view description) {
            fatals.push_back({std::string(message), std::string(description)});
        });
        if (scenario) sim.post(std::move(scenario));
        return b.build_and_run(testing::test_manifest());
    }

    static window_settings settings(std::string label) {
        window_settings s;
        s.label = std::move(label);
        return s;
    }
};

TEST_F(core_test, windows_are_found_by_label_and_labels_are_unique) {
    std::optional<window> unknown, again;
    std::string duplicate_error;
    auto ran = run([&](app_handle& app) -> result<void> {
        auto first = app.build_window(settings("one"));
        EXPECT_TRUE(first.has_value());
        auto second = app.build_window(settings("one"));
        EXPECT_FALSE(second.has_value());
        if (!second) duplicate_error = second.error().description;
        unknown = app.get_window("two");
        again = app.get_window("one");
        return {};
    });
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(duplicate_error, "a window labelled \"one\" already exists");
    EXPECT_FALSE(unknown.has_value());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->label(), "one");
    // The failed second build never reached the back end.
    EXPECT_EQ(sim.windows().size(), 1u);
}

TEST_F(core_test, a_closed_window_is_not_found_and_its_label_is_free_once_destroyed) {
    bool found_while_closing = true, found_after = true, rebuilt = false;
    auto ran = run([&](app_handle& app) -> result<void> {
        (void)app.build_window(settings("keep"));
        auto w = app.build_window(settings("gone"));
        EXPECT_TRUE(w.has_value());
        EXPECT_TRUE(w->close().has_value());
        found_while_closing = app.get_window("gone").has_value();
        // The destruction is queued behind this; look again afterwards.
        EXPECT_TRUE(app.run_on_event_loop([&, app] {
                           found_after = app.get_window("gone").has_value();
                           rebuilt = app.build_window(settings("gone")).has_value();
                       })
                        .has_value());
        return {};
    });
    ASSERT_TRUE(ran.has_value());
    EXPECT_FALSE(found_while_closing);
    EXPECT_FALSE(found_after);
    EXPECT_TRUE(rebuilt);
}

TEST_F(core_test, content_addresses_map_to_the_local_origin_or_the_url) {
    struct row {
        std::string name;
        content_address content;
        std::string expected;
    };
    auto parsed = url::parse("https://example.com/a?b#c");
    ASSERT_TRUE(parsed.has_value());
    const std::vector<row> rows = {
        {"index is the bare root", local_content{"index.html"}, std::string(sim::origin_plain) + "/"},
        {"other local path", local_content{"assets/app.css"}, std::string(sim::origin_plain) + "/assets/app.css"},
        {"leading slash not doubled", local_content{"/x.html"}, std::string(sim::origin_plain) + "/x.html"},
        {"absolute address as href", *parsed, "https://example.com/a?b#c"},
    };
    auto ran = run([&](app_handle& app) -> result<void> {
        for (const auto& r : rows) {
            // The row's name is a unique label.
            auto s = settings(r.name);
            s.content = r.content;
            EXPECT_TRUE(app.build_window(std::move(s)).has_value()) << r.name;
        }
        return {};
    });
    ASSERT_TRUE(ran.has_value());
    ASSERT_EQ(sim.windows().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(sim.windows()[i].spec.initial_address, rows[i].expected);
    }
}

TEST_F(core_test, window_settings_reach_the_back_end_with_the_shell_scripts_after_the_own) {
    auto ran = run([&](app_handle& app) -> result<void> {
        auto s = settings("main");
        s.title = "T";
        s.inner_size = {640, 480};
        s.min_inner_size = logical_size{320, 200};
        s.centred = true;
        s.resizable = false;
        s.decorations = false;
        s.transparent = true;
        s.visible = false;
        s.listed_in_taskbar = false;
        s.init_scripts = {{"own();", true}};
        return app.build_window(std::move(s)).has_value() ? result<void>{} : fail("build");
    });
    ASSERT_TRUE(ran.has_value());
    const sim::sim_window* w = sim.find("main");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->spec.title, "T");
    EXPECT_EQ(w->spec.inner_size, (logical_size{640, 480}));
    EXPECT_EQ(w->spec.min_inner_size, (logical_size{320, 200}));
    EXPECT_TRUE(w->spec.centred);
    EXPECT_FALSE(w->spec.resizable);
    EXPECT_FALSE(w->spec.decorations);
    EXPECT_TRUE(w->spec.transparent);
    EXPECT_FALSE(w->spec.visible);
    EXPECT_FALSE(w->spec.listed_in_taskbar);
    ASSERT_GE(w->spec.init_scripts.size(), 2u);
    EXPECT_EQ(w->spec.init_scripts[0].source, "own();");
    EXPECT_TRUE(w->spec.init_scripts[0].main_frame_only);
    // The bridge's scripts follow, in every frame.
    EXPECT_EQ(w->spec.init_scripts[1].source, sim::transport_script);
    for (std::size_t i = 1; i < w->spec.init_scripts.size(); ++i) EXPECT_FALSE(w->spec.init_scripts[i].main_frame_only);
}

TEST_F(core_test, a_failed_native_build_returns_its_description_and_frees_the_label) {
    std::string description;
    bool retried = false;
    auto ran = run([&](app_handle& app) -> result<void> {
        sim.fail_next_window_build("no display");
        auto w = app.build_window(settings("x"));
        if (!w) description = w.error().description;
        EXPECT_FALSE(app.get_window("x").has_value());
        retried = app.build_window(settings("x")).has_value();
        return {};
    });
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(description, "no display");
    EXPECT_TRUE(retried);
}

TEST_F(core_test, navigation_asks_the_hook_only_for_addresses_that_parse_then_hands_outside_addresses_over) {
    std::vector<std::string> seen;
    bool answer = false;
    using enum navigation_answer;
    struct row {
        std::string name;
        std::string label;
        std::string address;
        bool hook_answer;
        navigation_answer expected;
        bool hook_called;
    };
    const std::vector<row> rows = {
        {"hook says yes", "watched", "https://a.example/", true, proceed, true},
        {"hook says no", "watched", "https://b.example/", false, cancel, true},
        {"unparsable proceeds without hook", "watched", "not a url", false, proceed, false},
        {"no hook proceeds", "plain", "https://c.example/", false, proceed, false},
        {"the back end's local content is shown", "watched", "sim://localhost/index.html", true, proceed, true},
        {"a mail address is handed over after the hook", "watched", "mailto:a@example.test", true, hand_over, true},
        {"a telephone address without a hook", "plain", "tel:+15551234", false, hand_over, false},
        {"a custom scheme is handed over too", "watched", "mistlane-test:thing", true, hand_over, true},
        {"the hook's refusal comes first", "watched", "mailto:b@example.test", false, cancel, true},
    };
    std::vector<navigation_answer> answers;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            auto s = settings("watched");
            s.on_navigation = [&](const url::url& u) {
                seen.emplace_back(u.href());
                return answer;
            };
            (void)app.build_window(std::move(s));
            (void)app.build_window(settings("plain"));
            return {};
        },
        [&] {
            for (const auto& r : rows) {
                answer = r.hook_answer;
                answers.push_back(sim.fire_navigation(r.label, r.address));
            }
        });
    ASSERT_TRUE(ran.has_value());
    ASSERT_EQ(answers.size(), rows.size());
    std::size_t hook_calls = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(answers[i], rows[i].expected);
        if (rows[i].hook_called) {
            ASSERT_LT(hook_calls, seen.size());
            EXPECT_EQ(seen[hook_calls++], rows[i].address);
        }
    }
    EXPECT_EQ(seen.size(), hook_calls);
}

TEST_F(core_test, new_window_hook_runs_deferred_and_completes_once) {
    struct row {
        std::string name;
        std::string label;
        std::string address;
        new_window_response expected;
        bool hook_called;
    };
    const std::vector<row> rows = {
        {"the hook answers", "hooked", "https://x.example/", new_window_response::deny, true},
        {"unparsable is denied without the hook", "hooked", "::nonsense", new_window_response::deny, false},
        {"no hook is denied", "bare", "https://x.example/", new_window_response::deny, false},
    };
    std::vector<std::string> hook_addresses;
    std::vector<bool> hook_inside_callback;
    std::vector<sim::new_window_outcome> outcomes;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            auto s = settings("hooked");
            s.on_new_window = [&](new_window_request request) {
                hook_addresses.emplace_back(request.address.href());
                hook_inside_callback.push_back(sim.inside_engine_callback());
                EXPECT_EQ(request.features.width, std::optional<std::int32_t>(300));
                return new_window_response::deny;
            };
            (void)app.build_window(std::move(s));
            (void)app.build_window(settings("bare"));
            return {};
        },
        [&] {
            for (const auto& r : rows) {
                window_features features;
                features.width = 300;
                outcomes.push_back(sim.fire_new_window(r.label, r.address, features));
            }
        });
    ASSERT_TRUE(ran.has_value());
    ASSERT_EQ(outcomes.size(), rows.size());
    std::size_t calls = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(outcomes[i].response, rows[i].expected);
        EXPECT_EQ(outcomes[i].completions, 1);
        EXPECT_FALSE(outcomes[i].answered_in_callback);
        if (rows[i].hook_called) {
            ASSERT_LT(calls, hook_addresses.size());
            EXPECT_EQ(hook_addresses[calls], rows[i].address);
            EXPECT_FALSE(hook_inside_callback[calls]);
            ++calls;
        }
    }
    EXPECT_EQ(hook_addresses.size(), calls);
}

TEST_F(core_test, new_window_request_pending_when_the_loop_ends_is_denied) {
    std::shared_ptr<const sim::new_window_outcome> outcome;
    bool hook_called = false;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            auto s = settings("w");
            s.on_new_window = [&](new_window_request) {
                hook_called = true;
                return new_window_response::deny;
            };
            EXPECT_TRUE(app.build_window(std::move(s)).has_value());
            return {};
        },
        [&] {
            outcome = sim.raise_new_window("w", "https://x.example/");
            EXPECT_EQ(outcome->completions, 0);  // deferred, not answered yet
            // The last window goes before the deferred work runs: the loop ends.
            sim.user_close("w");
        });
    ASSERT_TRUE(ran.has_value());
    EXPECT_TRUE(sim.quit_requested());
    EXPECT_FALSE(hook_called);
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->completions, 1);
    EXPECT_EQ(outcome->response, new_window_response::deny);
}

TEST_F(core_test, new_window_request_for_a_window_gone_meanwhile_is_denied_once) {
    std::shared_ptr<const sim::new_window_outcome> outcome;
    bool hook_called = false;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            (void)app.build_window(settings("stays"));
            auto s = settings("w");
            s.on_new_window = [&](new_window_request) {
                hook_called = true;
                return new_window_response::deny;
            };
            (void)app.build_window(std::move(s));
            return {};
        },
        [&] {
            outcome = sim.raise_new_window("w", "https://x.example/");
            // Destroyed before the deferred work runs; the loop goes on.
            sim.user_close("w");
        });
    ASSERT_TRUE(ran.has_value());
    EXPECT_FALSE(sim.quit_requested());
    EXPECT_FALSE(hook_called);
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->response, new_window_response::deny);
    EXPECT_EQ(outcome->completions, 1);
}

TEST_F(core_test, page_load_hook_gets_its_window_and_listeners_run_in_order) {
    std::vector<std::string> trace;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            auto s = settings("w");
            s.on_page_load = [&](window& w, const page_load_event& e) {
                trace.push_back(w.label() + (e.kind == page_load_kind::finished ? " finished " : " started ") +
                                e.address);
            };
            auto w = app.build_window(std::move(s));
            EXPECT_TRUE(w.has_value());
            w->on_window_event([&](const window_event& e) { trace.push_back("first " + std::to_string(e.index())); });
            w->on_window_event([&](const window_event& e) { trace.push_back("second " + std::to_string(e.index())); });
            return {};
        },
        [&] {
            sim.fire_page_load("w", page_load_kind::started, "https://a.example/");
            sim.fire_page_load("w", page_load_kind::finished, "https://a.example/");
            sim.fire_window_event("w", theme_changed{theme::dark});
            sim.fire_window_event("w", focus_changed{true});
        });
    ASSERT_TRUE(ran.has_value());
    const std::vector<std::string> expected = {
        "w started https://a.example/", "w finished https://a.example/", "first 0", "second 0", "first 3", "second 3"};
    EXPECT_EQ(trace, expected);
}

TEST_F(core_test, a_destroyed_window_releases_its_hooks_and_listeners) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    bool released_after_close = false;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            (void)app.build_window(settings("stays"));
            auto s = settings("w");
            s.on_navigation = [token](const url::url&) { return true; };
            s.on_page_load = [token](window&, const page_load_event&) {};
            auto w = app.build_window(std::move(s));
            w->on_window_event([token](const window_event&) {});
            token.reset();
            return {};
        },
        [&] {
            EXPECT_FALSE(watch.expired());
            sim.user_close("w");
            released_after_close = watch.expired();
        });
    ASSERT_TRUE(ran.has_value());
    EXPECT_TRUE(released_after_close);
    EXPECT_FALSE(sim.quit_requested());  // "stays" is still open
}

TEST_F(core_test, the_loop_ends_when_the_last_window_is_destroyed) {
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            (void)app.build_window(settings("a"));
            (void)app.build_window(settings("b"));
            return {};
        },
        [&] {
            sim.user_close("a");
            EXPECT_FALSE(sim.quit_requested());
            sim.user_close("b");
            EXPECT_TRUE(sim.quit_requested());
        });
    EXPECT_TRUE(ran.has_value());
    EXPECT_TRUE(sim.quit_requested());
    EXPECT_EQ(sim.alive_count(), 0u);
}

TEST_F(core_test, setup_failure_is_fatal_with_its_description) {
    auto ran = run([&](app_handle&) -> result<void> { return fail("window could not be created"); });
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().description, "window could not be created");
    ASSERT_EQ(fatals.size(), 1u);
    EXPECT_EQ(fatals[0].message, "Failed to setup app");
    EXPECT_EQ(fatals[0].description, "window could not be created");
    EXPECT_TRUE(sim.quit_requested());
}

TEST_F(core_test, back_end_init_and_run_failures_are_returned) {
    struct row {
        std::string name;
        sim::op which;
        std::string description;
    };
    const std::vector<row> rows = {{"init", sim::op::init, "no display"}, {"run", sim::op::run, "loop failed"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        sim::simulator local;
        local.fail(r.which, r.description);
        bool hook_called = false;
        builder b(local.make_backend());
        b.setup([&](app_handle&) -> result<void> {
            hook_called = true;
            return {};
        });
        auto ran = b.build_and_run(testing::test_manifest());
        ASSERT_FALSE(ran.has_value());
        EXPECT_EQ(ran.error().description, r.description);
        EXPECT_FALSE(hook_called);
    }
}

TEST_F(core_test, run_on_event_loop_only_queues_and_fails_once_the_loop_is_gone) {
    std::vector<std::string> trace;
    std::optional<app_handle> kept;
    std::optional<window> kept_window;
    auto ran = run([&](app_handle& app) -> result<void> {
        kept = app;
        kept_window = *app.build_window(settings("w"));
        EXPECT_TRUE(app.run_on_event_loop([&] { trace.push_back("task"); }).has_value());
        trace.push_back("hook end");
        return {};
    });
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(trace, (std::vector<std::string>{"hook end", "task"}));
    ASSERT_TRUE(kept.has_value());
    auto late = kept->run_on_event_loop([] {});
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().description, "the event loop is gone");
    EXPECT_FALSE(kept_window->show().has_value());
    EXPECT_FALSE(kept->get_window("w").has_value());
}

TEST_F(core_test, requests_from_another_thread_are_carried_out_on_the_loop) {
    sim.wait_when_idle(std::chrono::seconds(20));
    std::thread worker;
    std::atomic<bool> shown{false}, theme_read{false};
    auto ran = run([&](app_handle& app) -> result<void> {
        auto w = app.build_window(settings("w"));
        EXPECT_TRUE(w.has_value());
        sim.set_theme(theme::dark);
        worker = std::thread([w = *w, &shown, &theme_read] {
            shown = w.show().has_value();
            auto t = w.current_theme();
            theme_read = t.has_value() && *t == theme::dark;
            // Found by label from this thread too, then closed: the last
            // window, so the loop ends.
            auto again = w.app().get_window("w");
            if (again) (void)again->close();
        });
        return {};
    });
    worker.join();
    ASSERT_TRUE(ran.has_value());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(theme_read);
    EXPECT_TRUE(sim.quit_requested());
    const std::vector<std::string> calls = sim.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "show w"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "close w"), calls.end());
}

TEST_F(core_test, a_waiting_request_is_answered_when_the_loop_ends_before_running_it) {
    sim.wait_when_idle(std::chrono::seconds(20));
    std::thread worker;
    std::optional<result<void>> shown;
    bool queued_in_time = false;
    auto ran = run([&](app_handle& app) -> result<void> {
        auto w = app.build_window(settings("w"));
        EXPECT_TRUE(w.has_value());
        EXPECT_TRUE(app.run_on_event_loop([&, w = *w] {
                           // The worker's request is queued while this task runs; the loop
                           // then ends before it can run it.
                           worker = std::thread([w, &shown] { shown = w.show(); });
                           const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                           while (sim.queued() == 0 && std::chrono::steady_clock::now() < limit)
                               std::this_thread::sleep_for(std::chrono::milliseconds(1));
                           queued_in_time = sim.queued() > 0;
                           sim.user_close("w");
                       })
                        .has_value());
        return {};
    });
    worker.join();
    ASSERT_TRUE(ran.has_value());
    ASSERT_TRUE(queued_in_time);
    ASSERT_TRUE(shown.has_value());
    ASSERT_FALSE(shown->has_value());
    EXPECT_EQ(shown->error().description, "the event loop is gone");
    const auto calls = sim.calls();
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "show w"), calls.end());
}

TEST_F(core_test, handles_reach_the_manifest_and_the_registered_opener) {
    auto log = std::make_shared<testing::opener_log>();
    builder b(sim.make_backend());
    b.register_opener(std::make_unique<testing::fake_opener>(log));
    std::string version;
    bool opened = false;
    b.setup([&](app_handle& app) -> result<void> {
        version = app.package_version().to_string();
        EXPECT_EQ(&app.app_manifest(), sim.initialised_with());
        if (os::opener* o = app.opener()) opened = o->open("https://x.example/").has_value();
        return {};
    });
    ASSERT_TRUE(b.build_and_run(testing::test_manifest()).has_value());
    EXPECT_EQ(version, "0.2.1");
    EXPECT_TRUE(opened);
    EXPECT_EQ(log->opened, std::vector<std::string>{"https://x.example/"});
}

TEST_F(core_test, local_requests_are_answered_from_the_content_table) {
    local_response root, named;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            return app.build_window(settings("splash")).has_value() ? result<void>{} : fail("build");
        },
        [&] {
            root = sim.fire_local_request("splash", std::string(sim::origin_plain) + "/",
                                          std::string(sim::origin_plain) + "/");
            named = sim.fire_local_request("splash", std::string(sim::origin_plain) + "/index.html",
                                           std::string(sim::origin_plain) + "/");
        });
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(root.status, 200);
    EXPECT_NE(root.body.find("<html"), std::string::npos);
    // The expanded splash page, the same under the root and its own name.
    EXPECT_EQ(named.status, 200);
    EXPECT_EQ(named.body, root.body);
}

// One rule for every back end: the page's origin as the URL Standard
// serialises it, "null" when it is opaque or unknown, and the back end's own
// local-content origin for its pages.
TEST_F(core_test, local_responses_allow_the_requesting_pages_origin) {
    struct row {
        const char* name;
        std::string page;
        const char* allowed;
    };
    const row rows[] = {
        {"a local page", std::string(sim::origin_plain) + "/index.html?x#y", sim::origin_plain.data()},
        {"the local origin's root", std::string(sim::origin_plain), sim::origin_plain.data()},
        {"the secure local origin", std::string(sim::origin_https) + "/a", sim::origin_https.data()},
        {"a host that only starts like the local one", std::string(sim::origin_plain) + "x/", "null"},
        {"an https page with a port", "https://app.mistlane.app:8443/a?b", "https://app.mistlane.app:8443"},
        {"the default port is left out", "https://app.mistlane.app:443/", "https://app.mistlane.app"},
        {"a loopback http page", "http://127.0.0.1:8080/page", "http://127.0.0.1:8080"},
        {"about:blank is opaque", "about:blank", "null"},
        {"a data page is opaque", "data:text/html,<p>x", "null"},
        {"another custom scheme is opaque", "other://localhost/", "null"},
        {"no page address", "", "null"},
        {"not an address", "::not a url::", "null"},
    };
    std::vector<local_response> answers;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            return app.build_window(settings("splash")).has_value() ? result<void>{} : fail("build");
        },
        [&] {
            for (const row& r : rows)
                answers.push_back(sim.fire_local_request("splash", std::string(sim::origin_plain) + "/", r.page));
        });
    ASSERT_TRUE(ran.has_value());
    ASSERT_EQ(answers.size(), std::size(rows));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        std::vector<std::string> allowed;
        for (const auto& [name, value] : answers[i].headers)
            if (name == "access-control-allow-origin") allowed.push_back(value);
        EXPECT_EQ(allowed, std::vector<std::string>{rows[i].allowed});
    }
}

TEST_F(core_test, bridge_calls_are_checked_with_the_window_label_and_the_local_origin) {
    struct row {
        std::string name;
        std::string label;
        std::string page;
        std::string message;
        bool ok;
        std::string json;
    };
    const std::string local_page = std::string(sim::origin_plain) + "/";
    const std::vector<row> rows = {
        {"local page in main reads the version", "main", local_page, R"({"cmd":"app/get-version"})", true, "\"0.2.1\""},
        {"local page in main reads its own title", "main", local_page, R"({"cmd":"windows/get-title"})", true,
         "\"Main title\""},
        {"remote page in main is refused", "main", "https://app.mistlane.app/", R"({"cmd":"app/get-version"})", false,
         "\"Command app/get-version not allowed by ACL\""},
        {"local page in splash is refused", "splash", local_page, R"({"cmd":"app/get-version"})", false,
         "\"Command app/get-version not allowed by ACL\""},
    };
    std::vector<std::optional<bridge_answer>> answers;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            auto m = settings("main");
            m.title = "Main title";
            (void)app.build_window(std::move(m));
            (void)app.build_window(settings("splash"));
            return {};
        },
        [&] {
            for (const auto& r : rows) answers.push_back(sim.fire_bridge(r.label, bridge_call{r.message, r.page}));
        });
    ASSERT_TRUE(ran.has_value());
    ASSERT_EQ(answers.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        ASSERT_TRUE(answers[i].has_value());
        EXPECT_EQ(answers[i]->ok, rows[i].ok);
        EXPECT_EQ(answers[i]->json, rows[i].json);
    }
}

// The event bus is the core's: a page's listeners and undelivered events go
// when its page is replaced or its window closes, so a new page starts with
// none and a window built again under the same label inherits nothing.
TEST_F(core_test, a_pages_bridge_events_go_with_its_page_and_its_window) {
    const std::string page = std::string(sim::origin_plain) + "/";
    auto call = [&](const std::string& message) {
        auto answer = sim.fire_bridge("main", bridge_call{message, page});
        return answer ? (answer->ok ? answer->json : "error " + answer->json) : std::string("no answer");
    };
    const std::string listen = R"({"cmd":"events/listen","args":{"event":"core-test"}})";
    const std::string emit = R"({"cmd":"events/emit","args":{"event":"core-test","payload":1}})";
    const std::string fetch = R"({"cmd":"bridge/fetch","args":{}})";
    std::vector<std::string> seen;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            return app.build_window(settings("main")).has_value() ? result<void>{} : fail("build");
        },
        [&] {
            seen.push_back(call(listen).empty() ? "no id" : "listening");
            seen.push_back(call(emit));  // one listener
            sim.fire_page_load("main", page_load_kind::finished, page);
            seen.push_back(call(emit));  // a finished load changes nothing
            sim.fire_page_load("main", page_load_kind::started, page);
            seen.push_back(call(fetch));  // the queued delivery went
            seen.push_back(call(emit));   // and the listener
            seen.push_back(call(listen).empty() ? "no id" : "listening");
            seen.push_back(call(emit));
            sim.user_close("main");
        });
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(seen, (std::vector<std::string>{"listening", "1", "1", "[]", "0", "listening", "1"}));
}

TEST_F(core_test, a_closed_windows_bridge_events_are_not_left_for_the_next_one) {
    const std::string page = std::string(sim::origin_plain) + "/";
    std::string fetched, emitted;
    std::optional<app_handle> handle;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            handle = app;
            (void)app.build_window(settings("keep"));
            return app.build_window(settings("main")).has_value() ? result<void>{} : fail("build");
        },
        [&] {
            (void)sim.fire_bridge("main", bridge_call{R"({"cmd":"events/listen","args":{"event":"core-test"}})", page});
            (void)sim.fire_bridge("main", bridge_call{R"({"cmd":"events/emit","args":{"event":"core-test"}})", page});
            sim.user_close("main");
            ASSERT_TRUE(handle->build_window(settings("main")).has_value());
            auto f = sim.fire_bridge("main", bridge_call{R"({"cmd":"bridge/fetch","args":{}})", page});
            fetched = f ? f->json : "no answer";
            auto e = sim.fire_bridge("main",
                                     bridge_call{R"({"cmd":"events/emit","args":{"event":"core-test"}})", page});
            emitted = e ? e->json : "no answer";
            sim.user_close("main");
            handle.reset();
            sim.user_close("keep");
        });
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(fetched, "[]");
    EXPECT_EQ(emitted, "0");
}

// One profile folder: the one the back end's web views get is the one the
// page bridge names as "app-local-data".
TEST_F(core_test, the_back_end_and_the_bridge_get_one_profile_folder) {
    std::optional<bridge_answer> answer;
    auto ran = run(
        [&](app_handle& app) -> result<void> {
            return app.build_window(settings("main")).has_value() ? result<void>{} : fail("build");
        },
        [&] {
            answer = sim.fire_bridge("main",
                                     bridge_call{R"({"cmd":"paths/known-folder","args":{"folder":"app-local-data"}})",
                                                 std::string(sim::origin_plain) + "/"});
            sim.user_close("main");
        });
    ASSERT_TRUE(ran.has_value());
    const auto given = sim.profile_dir();
    ASSERT_TRUE(given.has_value());
    ASSERT_TRUE(given->has_value()) << given->error().description;
    auto data = os::local_data_dir();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(**given, *data + os::path_separator + testing::test_manifest().identifier);
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok) << answer->json;
    std::string quoted;
    json::write_string(quoted, **given);
    EXPECT_EQ(answer->json, quoted);
}

TEST(crash_recovery, a_navigation_under_way_is_loaded_again_else_the_committed_page_reloads) {
    using step = crash_recovery::step;
    struct row {
        const char* name;
        bool committed;
        bool under_way;
        std::string loading;
        step what;
        std::string address;
    };
    const row rows[] = {
        {"a page committed", true, false, "https://app.mistlane.app/next", step::reload, ""},
        {"a page committed, no navigation known", true, false, "", step::reload, ""},
        {"on the way from a page to the next", true, true, "https://app.mistlane.app/next", step::navigate,
         "https://app.mistlane.app/next"},
        {"the first load died on its way", false, true, "https://app.mistlane.app/start?x=1", step::navigate,
         "https://app.mistlane.app/start?x=1"},
        {"the first load died after it failed", false, false, "https://app.mistlane.app/start?x=1", step::navigate,
         "https://app.mistlane.app/start?x=1"},
        {"nothing committed, no address", false, false, "", step::nothing, ""},
        {"under way without an address", true, true, "", step::reload, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const crash_decision d = after_crash(crash_state{}, crash_facts{r.committed, r.under_way, r.loading, 5000});
        EXPECT_EQ(d.recovery.what, r.what);
        EXPECT_EQ(d.recovery.address, r.address);
        EXPECT_EQ(d.recovery.delay_ms, 0u) << "the first crash of a run reloads at once";
        EXPECT_EQ(d.next.crashes_in_row, 1u);
    }
}

// A sequence of loads and crashes on one view, and the delay each crash gets.
TEST(crash_recovery, only_a_page_that_stayed_up_ends_a_run_of_crashes) {
    struct event {
        enum { load_worked, load_failed, crash } kind;
        std::uint64_t at_ms;
        std::uint32_t delay_ms = 0;  // for a crash: the delay it must get
    };
    struct row {
        const char* name;
        std::vector<event> events;
    };
    const row rows[] = {
        {"a page that crashes right after each load keeps the growing delay",
         {{event::load_worked, 1000},
          {event::crash, 1500, 0},
          {event::load_worked, 1700},
          {event::crash, 2000, 1000},
          {event::load_worked, 3100},
          {event::crash, 3200, 2000},
          {event::load_worked, 5300},
          {event::crash, 5400, 4000}}},
        {"a page up for 30 s starts a new run",
         {{event::load_worked, 0},
          {event::crash, 100, 0},
          {event::load_worked, 200},
          {event::crash, 300, 1000},
          {event::load_worked, 1400},
          {event::crash, 1400 + 30000, 0},
          {event::load_worked, 31500},
          {event::crash, 31600, 1000}}},
        {"29.999 s is not long enough",
         {{event::load_worked, 0}, {event::crash, 10, 0}, {event::load_worked, 20}, {event::crash, 20 + 29999, 1000}}},
        {"an error page never counts as up",
         {{event::crash, 0, 0},
          {event::load_failed, 10},
          {event::crash, 40000, 1000},
          {event::load_failed, 40010},
          {event::crash, 90000, 2000}}},
        {"crashes without loads in between double up to 30 s",
         {{event::crash, 0, 0},
          {event::crash, 1, 1000},
          {event::crash, 2, 2000},
          {event::crash, 3, 4000},
          {event::crash, 4, 8000},
          {event::crash, 5, 16000},
          {event::crash, 6, 30000},
          {event::crash, 7, 30000}}},
        {"a crash clears the time the page came up",
         {{event::load_worked, 0}, {event::crash, 40000, 0}, {event::crash, 80000, 1000}}},
        {"a clock that went back does not end a run",
         {{event::load_worked, 0}, {event::crash, 10, 0}, {event::load_worked, 50000}, {event::crash, 10000, 1000}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        crash_state state;
        for (std::size_t i = 0; i < r.events.size(); ++i) {
            SCOPED_TRACE(i);
            const event& e = r.events[i];
            if (e.kind == event::crash) {
                const crash_decision d = after_crash(state, crash_facts{true, false, "", e.at_ms});
                EXPECT_EQ(d.recovery.delay_ms, e.delay_ms);
                EXPECT_EQ(d.recovery.what, crash_recovery::step::reload);
                state = d.next;
            } else {
                state = after_load_finished(state, e.kind == event::load_worked, e.at_ms);
            }
        }
    }
}

TEST(crash_recovery, the_count_does_not_wrap) {
    const crash_state many{UINT32_MAX, std::nullopt};
    const crash_decision d = after_crash(many, crash_facts{true, false, "", 0});
    EXPECT_EQ(d.next.crashes_in_row, UINT32_MAX);
    EXPECT_EQ(d.recovery.delay_ms, 30000u);
}

TEST(crash_reload, at_once_then_doubling_from_one_second_up_to_thirty) {
    struct row {
        const char* name;
        std::uint32_t crashes_before;
        std::uint32_t delay_ms;
    };
    const row rows[] = {
        {"first crash", 0, 0},
        {"second in a row", 1, 1000},
        {"third", 2, 2000},
        {"fourth", 3, 4000},
        {"fifth", 4, 8000},
        {"sixth", 5, 16000},
        {"seventh reaches the cap", 6, 30000},
        {"many more", 40, 30000},
        {"the largest count", UINT32_MAX, 30000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(reload_delay_after_crash_ms(r.crashes_before), r.delay_ms);
    }
}

TEST(outside_navigation, the_view_shows_web_engine_and_local_addresses_everything_else_goes_outside) {
    struct row {
        const char* name;
        const char* address;
        const char* local_scheme;
        bool shown;
    };
    const row rows[] = {
        {"https", "https://app.example/", "mistlane", true},
        {"http", "http://127.0.0.1:8080/page", "mistlane", true},
        {"about:blank", "about:blank", "mistlane", true},
        {"data", "data:text/html,hello", "mistlane", true},
        {"blob", "blob:https://app.example/0b9e0c1e-d3a4-4d7e-a1b0-5b2b4f3a9a41", "mistlane", true},
        {"file", "file:///home/user/doc.html", "mistlane", true},
        {"javascript runs in the page", "javascript:void(0)", "mistlane", true},
        {"the local-content scheme", "mistlane://localhost/index.html", "mistlane", true},
        {"the scheme compares in lower case", "HTTPS://app.example/", "mistlane", true},
        {"mail", "mailto:someone@example.test?subject=hi", "mistlane", false},
        {"telephone", "tel:+15551234567", "mistlane", false},
        {"a custom scheme", "mistlane-test:thing", "mistlane", false},
        {"a scheme that only starts like the local one", "mistlanex://localhost/", "mistlane", false},
        {"another back end's local scheme is not this one's", "mistlane://localhost/", "", false},
        {"web sockets are no page", "wss://app.example/socket", "mistlane", false},
        {"ftp is not shown by the engine", "ftp://files.example/a.txt", "mistlane", false},
        {"an address that does not parse is left to the engine", "http://[::1/", "mistlane", true},
        {"no address at all", "", "mistlane", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(shown_in_web_view(r.address, r.local_scheme), r.shown);
    }
}

TEST(outside_navigation, every_load_that_put_a_document_in_place_is_reported_a_hand_over_is_not) {
    using enum navigation_answer;
    struct row {
        const char* name;
        ended_navigation ended;
        bool reported;
    };
    const row rows[] = {
        {"a successful load", {proceed, true, true}, true},
        {"a failed load shows the engine's error page", {proceed, true, false}, true},
        // The runtime's sequence for mailto: started, launch, ended failed
        // with no document.
        {"a mail address handed over", {hand_over, false, false}, false},
        {"a download: ended by the engine, no document", {proceed, false, false}, true},
        {"a navigation the hook refused", {cancel, false, false}, true},
        {"a hand-over the engine loaded a document for after all", {hand_over, true, false}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(reports_finished_load(r.ended), r.reported);
    }
}

}  // namespace
}  // namespace mistlane::shell
