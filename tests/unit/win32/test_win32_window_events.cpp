// The window events of tests/fixtures/window_events.json from the Win32 back
// end in real windows under wine, with the stand-in WebView2 runtime, through
// the window shell as the program runs it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "../shell/window_event_expectations.hpp"
#include "mistlane/shell/backend.hpp"
#include "mistlane/url/url.hpp"
#include "win32_backend.hpp"

namespace mistlane::shell {
namespace {

constexpr const wchar_t* events_title = L"mistlane window events";

// Carries a scenario's steps out one by one from the loop: each step's
// events must have come before the next step starts (checked every 20 ms,
// for 20 s at most).
struct driver {
    const testing::window_scenario* scenario = nullptr;
    const testing::window_event_record* record = nullptr;
    std::size_t next = 0;
    std::size_t awaited = 0;
    bool closed = false;
    ULONGLONG deadline = 0;
    std::string failure;
    UINT_PTR timer = 0;

    static HWND window() { return FindWindowW(win32::class_frameless, events_title); }

    // False once there is nothing left to do.
    bool tick() {
        if (record->seen().size() < awaited) {
            if (GetTickCount64() < deadline) return true;
            failure = "step " + std::to_string(next) + ": the events did not come";
        } else if (next < scenario->steps.size()) {
            const auto& step = scenario->steps[next++];
            awaited += step.expect.size();
            deadline = GetTickCount64() + 20'000;
            HWND hwnd = window();
            if (hwnd == nullptr) {
                failure = "the window went early";
                return false;
            }
            // A frameless window's client area is the whole window; the test
            // runs at 96 DPI, where logical and physical pixels agree.
            constexpr UINT keep = SWP_NOZORDER | SWP_NOACTIVATE;
            switch (step.what) {
            case testing::window_action::kind::move:
                SetWindowPos(hwnd, nullptr, step.x, step.y, 0, 0, keep | SWP_NOSIZE);
                break;
            case testing::window_action::kind::resize:
                SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(step.width), static_cast<int>(step.height),
                             keep | SWP_NOMOVE);
                break;
            case testing::window_action::kind::close:
                closed = true;
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
                break;
            }
            return true;
        }
        if (!closed) {
            closed = true;
            if (HWND hwnd = window()) PostMessageW(hwnd, WM_CLOSE, 0, 0);
        }
        return false;
    }
};

driver* running = nullptr;

void CALLBACK on_tick(HWND, UINT, UINT_PTR, DWORD) {
    if (running != nullptr && !running->tick()) {
        KillTimer(nullptr, running->timer);
        running = nullptr;
    }
}

TEST(win32_window_events, real_windows_send_the_listed_events) {
    auto scenarios = testing::load_window_scenarios(MISTLANE_WINDOW_EVENTS_FILE);
    ASSERT_TRUE(scenarios) << scenarios.error().description;
    for (const auto& scenario : *scenarios) {
        SCOPED_TRACE(scenario.name);
        driver d;
        d.scenario = &scenario;
        testing::window_event_record record(scenario.steps.front().expect.front());
        d.record = &record;
        builder b(make_platform_backend());
        b.setup([&](app_handle& app) -> result<void> {
            window_settings s;
            s.label = "w";
            s.title = "mistlane window events";
            s.content = *url::parse("about:blank");
            s.inner_size = scenario.size;
            s.decorations = false;
            return app.build_window(std::move(s)).transform([&](const window& w) {
                w.on_window_event([&record](const window_event& e) { record.add(e); });
                running = &d;
                d.timer = SetTimer(nullptr, 0, 20, on_tick);
            });
        });
        manifest::manifest m;
        m.identifier = "app.mistlane.window-events";
        const auto ran = b.build_and_run(std::move(m));
        ASSERT_TRUE(ran) << ran.error().description;
        if (running == &d) {
            KillTimer(nullptr, d.timer);
            running = nullptr;
        }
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
}

}  // namespace
}  // namespace mistlane::shell
