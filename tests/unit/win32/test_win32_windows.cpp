// Window and monitor facts and the maximise toggle on real top-level windows
// under wine on a private X display (with_xvfb.py), and a window the back
// end built: every value is checked against what user32 and the display
// report on their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "mistlane/os/os.hpp"
#include "win32_backend.hpp"
#include "win32_geometry.hpp"
#include "win32_text.hpp"

namespace w32 = mistlane::shell::win32;
using mistlane::shell::window_facts;
using mistlane::shell::window_id;

namespace {

// Both the registration and CreateWindowExW in plain_window go by this name, so the two must stay
// the same string.
constexpr const wchar_t* test_class = L"mistlane-facts-test";

// Empties this thread's queue without blocking and returns once PeekMessageW finds nothing more.
// Sent messages from other threads are also delivered during the peek. A WM_QUIT taken here does
// not stop the loop and is no longer there for an outer message loop.
void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The X side of a state change (map, iconify, focus) may come back
// asynchronously: pumps until `done` holds, at most 3 s.
template <class Pred>
bool settle(Pred done) {
    // The 64-bit tick count does not wrap in practice, so the plain comparison with the deadline
    // below holds.
    const ULONGLONG deadline = GetTickCount64() + 3000;
    for (;;) {
        // Pumping comes before the check, so the predicate sees the state after the queued
        // messages took effect. It is also evaluated before the deadline is looked at, which gives
        // it one last try when the time has just run out.
        pump();
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        // With no handles to wait for, this sleeps until a message arrives or 20 ms pass. The time
        // limit matters: the awaited state may change without a message reaching this thread, and
        // the predicate must still be asked again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// A plain top-level window of the test's own class, destroyed at scope end.
class plain_window {
public:
    // Takes the outer rectangle in screen coordinates with right and bottom exclusive: {100, 80,
    // 500, 380} makes a window 400 wide and 300 high. The styles used in these tests lack
    // WS_VISIBLE, so the window stays hidden until show(). If creation fails the handle is null,
    // which is why each test checks get() first.
    plain_window(DWORD style, DWORD ex_style, RECT r, const std::wstring& title = L"facts") {
        // A function-local static runs the registration once for the whole process, however many
        // windows are made. Registering the same class name a second time would fail.
        static const ATOM registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            // The default procedure handles everything, so what the tests read comes from the
            // styles and user32 and not from code of the window's own.
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = test_class;
            return RegisterClassExW(&wc);
        }();
        (void)registered;
        m_hwnd = CreateWindowExW(ex_style, test_class, title.c_str(), style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    // Pumping after the destruction clears the messages it left behind, so the next row's window
    // starts with a drained queue.
    ~plain_window() {
        if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
        pump();
    }
    // The object owns its handle. A copy would destroy the same window twice.
    plain_window(const plain_window&) = delete;
    plain_window& operator=(const plain_window&) = delete;
    HWND get() const { return m_hwnd; }
    // Returns when the window is visible and its iconic state fits the command, or when settle()
    // gives up after 3 s. A minimised window still counts as visible for IsWindowVisible, so the
    // same test serves both starts. The outcome of the wait is not passed on; the expectations
    // that follow in the test judge the state.
    void show(int how = SW_SHOWNORMAL) {
        ShowWindow(m_hwnd, how);
        HWND h = m_hwnd;
        settle([h, how] { return IsWindowVisible(h) && (IsIconic(h) != FALSE) == (how == SW_SHOWMINIMIZED); });
    }

private:
    HWND m_hwnd = nullptr;
};

// Gives the outer rectangle in screen coordinates, frame included, with right and bottom
// exclusive.
RECT window_rect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// Has a caption, system menu, sizing border and both the minimise and maximise boxes.
constexpr DWORD framed = WS_OVERLAPPEDWINDOW;
// Keeps the caption, system menu and minimise box, but drops the sizing border and the maximise
// box.
constexpr DWORD fixed = WS_OVERLAPPEDWINDOW & ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
// Has neither caption nor border, so client area and window coincide. The system menu bit stays
// because the flags test expects such a window to be closable.
constexpr DWORD frameless = WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU;

}  // namespace

// ---- Geometry and title ---------------------------------------------------------------------------

TEST(win32_facts, geometry_is_the_client_and_window_rectangles_and_the_title_round_trips) {
    struct row {
        const char* name;
        DWORD style;
        RECT rect;
        std::wstring title;
        std::string expected_title;
    };
    const row rows[] = {
        {"framed", framed, {100, 80, 500, 380}, L"Mistlane", "Mistlane"},
        {"frameless",
         frameless,
         {50, 60, 370, 260},
         L"Fenster \u00fc \u2014 \u7a93",
         "Fenster \xc3\xbc \xe2\x80\x94 \xe7\xaa\x93"},
        {"fixed size, empty title", fixed, {300, 200, 640, 450}, L"", ""},
    };
    // Derives the scale from the screen's device context, independently of the facts under test:
    // 96 dots per inch give 1.0 and 144 give 1.5.
    HDC screen = GetDC(nullptr);
    const double screen_scale = GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
    ReleaseDC(nullptr, screen);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        plain_window w(r.style, 0, r.rect, r.title);
        ASSERT_NE(w.get(), nullptr);
        w.show();
        const window_facts f = w32::read_window_facts(w.get());
        const RECT outer = window_rect(w.get());
        // GetClientRect reports in client coordinates, where left and top are 0, so right and
        // bottom are already the width and height. The position on the screen has to come from
        // mapping the point (0, 0) separately.
        RECT client{};
        GetClientRect(w.get(), &client);
        POINT origin{0, 0};
        ClientToScreen(w.get(), &origin);

        EXPECT_EQ(f.title, r.expected_title);
        EXPECT_EQ(f.outer_x, outer.left);
        EXPECT_EQ(f.outer_y, outer.top);
        EXPECT_EQ(f.outer_width, static_cast<std::uint32_t>(outer.right - outer.left));
        EXPECT_EQ(f.outer_height, static_cast<std::uint32_t>(outer.bottom - outer.top));
        EXPECT_EQ(f.inner_x, origin.x);
        EXPECT_EQ(f.inner_y, origin.y);
        EXPECT_EQ(f.inner_width, static_cast<std::uint32_t>(client.right));
        EXPECT_EQ(f.inner_height, static_cast<std::uint32_t>(client.bottom));
        // Where the window was put, and the client area inside the frame.
        EXPECT_EQ(f.outer_x, r.rect.left);
        EXPECT_EQ(f.outer_y, r.rect.top);
        EXPECT_EQ(f.outer_width, static_cast<std::uint32_t>(r.rect.right - r.rect.left));
        // The client area must lie within the window on all four sides. The widths are cast to int
        // so that the sums are compared as signed numbers, since screen coordinates may be
        // negative.
        EXPECT_GE(f.inner_x, f.outer_x);
        EXPECT_GE(f.inner_y, f.outer_y);
        EXPECT_LE(f.inner_x + static_cast<int>(f.inner_width), f.outer_x + static_cast<int>(f.outer_width));
        EXPECT_LE(f.inner_y + static_cast<int>(f.inner_height), f.outer_y + static_cast<int>(f.outer_height));
        // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Comparing with the whole mask
        // keeps a window that has just a thin border from counting as captioned.
        if ((r.style & WS_CAPTION) == WS_CAPTION) {
            EXPECT_GT(f.inner_y, f.outer_y) << "the caption lies between the outer and the inner top";
        } else {
            EXPECT_EQ(f.inner_x, f.outer_x);
            EXPECT_EQ(f.inner_y, f.outer_y);
            EXPECT_EQ(f.inner_width, f.outer_width);
            EXPECT_EQ(f.inner_height, f.outer_height);
        }
        EXPECT_DOUBLE_EQ(f.scale_factor, screen_scale);
    }
}

// ---- Flags --------------------------------------------------------------------------------------------

TEST(win32_facts, flags_follow_the_styles_the_system_menu_and_the_state) {
    // The rows fill these fields by position, so a change of order here has to be made in every
    // row as well.
    struct flags {
        bool visible, resizable, decorated, always_on_top, closable, minimizable, maximizable, enabled;
    };
    // Says what is done to the window after its creation and before its facts are read.
    enum class change { none, hide, disable, grey_close, remove_close };
    struct row {
        const char* name;
        DWORD style, ex_style;
        change what;
        flags expected;
    };
    // The expectations combine several style bits. A popup with both boxes but no system menu is
    // expected to be neither closable, minimisable nor maximisable, so the boxes alone are not
    // enough. Greying and removing the close entry must both clear closable and leave the other
    // flags as they were.
    const row rows[] = {
        {"framed", framed, 0, change::none, {true, true, true, false, true, true, true, true}},
        {"fixed size", fixed, 0, change::none, {true, false, true, false, true, true, false, true}},
        {"frameless", frameless, 0, change::none, {true, false, false, false, true, true, false, true}},
        {"popup without a system menu",
         WS_POPUP | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
         0,
         change::none,
         {true, false, false, false, false, false, false, true}},
        {"topmost", framed, WS_EX_TOPMOST, change::none, {true, true, true, true, true, true, true, true}},
        {"hidden", framed, 0, change::hide, {false, true, true, false, true, true, true, true}},
        {"disabled", framed, 0, change::disable, {true, true, true, false, true, true, true, false}},
        {"close greyed in the system menu",
         framed,
         0,
         change::grey_close,
         {true, true, true, false, false, true, true, true}},
        {"close removed from the system menu",
         framed,
         0,
         change::remove_close,
         {true, true, true, false, false, true, true, true}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        plain_window w(r.style, r.ex_style, RECT{120, 120, 520, 420});
        ASSERT_NE(w.get(), nullptr);
        // The window is created without WS_VISIBLE, so leaving out show() is all that hiding
        // takes.
        if (r.what != change::hide) w.show();
        // This comes after show(), so the row tests a window that is visible and disabled at once.
        if (r.what == change::disable) EnableWindow(w.get(), FALSE);
        if (r.what == change::grey_close)
            EnableMenuItem(GetSystemMenu(w.get(), FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        if (r.what == change::remove_close) DeleteMenu(GetSystemMenu(w.get(), FALSE), SC_CLOSE, MF_BYCOMMAND);
        const window_facts f = w32::read_window_facts(w.get());
        EXPECT_EQ(f.visible, r.expected.visible);
        EXPECT_EQ(f.resizable, r.expected.resizable);
        EXPECT_EQ(f.decorated, r.expected.decorated);
        EXPECT_EQ(f.always_on_top, r.expected.always_on_top);
        EXPECT_EQ(f.closable, r.expected.closable);
        EXPECT_EQ(f.minimizable, r.expected.minimizable);
        EXPECT_EQ(f.maximizable, r.expected.maximizable);
        EXPECT_EQ(f.enabled, r.expected.enabled);
        // No row maximises or minimises its window, and one of 400 by 300 does not cover the
        // screen, so these three are false throughout.
        EXPECT_FALSE(f.maximized);
        EXPECT_FALSE(f.minimized);
        EXPECT_FALSE(f.fullscreen);
    }
}

// Uses two windows so that each reading has a counterpart: whenever one is in front, the other
// must report that it is not focused.
TEST(win32_facts, focus_is_the_foreground_window) {
    plain_window a(framed, 0, RECT{40, 40, 440, 340});
    plain_window b(framed, 0, RECT{500, 40, 900, 340});
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    a.show();
    b.show();
    // Going from the first window to the second and back makes the first one both lose the focus
    // and regain it.
    for (HWND front : {a.get(), b.get(), a.get()}) {
        SetForegroundWindow(front);
        // The foreground change can arrive late. Reading the facts before it has would test the
        // previous state, so a timeout ends the test here.
        ASSERT_TRUE(settle([front] { return GetForegroundWindow() == front; }));
        EXPECT_EQ(w32::read_window_facts(a.get()).focused, front == a.get());
        EXPECT_EQ(w32::read_window_facts(b.get()).focused, front == b.get());
    }
}

// ---- Maximise toggle -------------------------------------------------------------------------------------

TEST(win32_facts, toggle_maximizes_and_restores) {
    // Each row gets a fresh window, because the first toggle depends on the state it starts from.
    struct row {
        const char* name;
        int start;  // ShowWindow command before the first toggle
    };
    const row rows[] = {{"from normal", SW_SHOWNORMAL}, {"from minimised", SW_SHOWMINIMIZED}};
    const RECT placed{150, 100, 550, 400};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        plain_window w(framed, 0, placed);
        ASSERT_NE(w.get(), nullptr);
        w.show(r.start);
        EXPECT_EQ(w32::read_window_facts(w.get()).minimized, r.start == SW_SHOWMINIMIZED);

        HWND h = w.get();
        // From the minimised start as well, a single call must lead to a maximised window and not
        // merely bring back the normal one.
        w32::toggle_maximized(h);
        ASSERT_TRUE(settle([h] { return IsZoomed(h) && !IsIconic(h); }));
        window_facts f = w32::read_window_facts(w.get());
        EXPECT_TRUE(f.maximized);
        EXPECT_FALSE(f.minimized);
        EXPECT_FALSE(f.fullscreen) << "a maximised window keeps its caption";
        // The current monitor is an optional index into the monitors list, so it must be checked
        // before it is used as a subscript.
        ASSERT_TRUE(f.current_monitor);
        const auto& m = f.monitors[*f.current_monitor];
        // The client area now spans the work area's width at least.
        EXPECT_GE(f.inner_width, m.work_width - 2 * static_cast<std::uint32_t>(GetSystemMetrics(SM_CXFRAME)));
        // The whole window was placed 400 wide (550 - 150), so a client area wider than 400 cannot
        // be left over from the normal size.
        EXPECT_GT(f.inner_width, 400u);

        w32::toggle_maximized(h);
        // wine applies the restored rectangle after the state changes; on a
        // busy machine that can take a few pump rounds.
        EXPECT_TRUE(settle([h, &placed] {
            const RECT r = window_rect(h);
            return !IsZoomed(h) && !IsIconic(h) && r.left == placed.left && r.top == placed.top &&
                   r.right == placed.right && r.bottom == placed.bottom;
        }));
        f = w32::read_window_facts(w.get());
        EXPECT_FALSE(f.maximized);
        EXPECT_FALSE(f.minimized);
        // Compares edge by edge after the wait, so a timeout still shows which edge is off and by
        // how much.
        const RECT back = window_rect(w.get());
        EXPECT_EQ(back.left, placed.left);
        EXPECT_EQ(back.top, placed.top);
        EXPECT_EQ(back.right, placed.right);
        EXPECT_EQ(back.bottom, placed.bottom);
    }
}

// ---- Monitors, full screen, cursor ------------------------------------------------------------------------

TEST(win32_facts, monitors_have_one_primary_at_the_screen_size) {
    // The handles and the monitors are parallel lists: index i means the same monitor in both, and
    // primary is an index into them. The loop asks user32 about each handle and holds the entry at
    // the same index against that.
    const w32::monitor_list list = w32::list_monitors();
    ASSERT_FALSE(list.monitors.empty());
    ASSERT_EQ(list.handles.size(), list.monitors.size());
    ASSERT_TRUE(list.primary);
    int primaries = 0;
    for (std::size_t i = 0; i < list.handles.size(); ++i) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetMonitorInfoW(list.handles[i], &info));
        if ((info.dwFlags & MONITORINFOF_PRIMARY) != 0) {
            ++primaries;
            // The monitor user32 flags as primary must be the one the list names. The count after
            // the loop then rules out none or several.
            EXPECT_EQ(i, *list.primary);
        }
        const auto& m = list.monitors[i];
        SCOPED_TRACE(m.name);
        EXPECT_FALSE(m.name.empty());
        EXPECT_GT(m.scale_factor, 0.0);
        // The work area, which leaves out space such as a taskbar, must lie inside its monitor.
        // Signed sums are needed because a monitor to the left of or above the primary one has
        // negative coordinates.
        EXPECT_GE(m.work_x, m.x);
        EXPECT_GE(m.work_y, m.y);
        EXPECT_GT(m.work_width, 0u);
        EXPECT_GT(m.work_height, 0u);
        EXPECT_LE(m.work_x + static_cast<int>(m.work_width), m.x + static_cast<int>(m.width));
        EXPECT_LE(m.work_y + static_cast<int>(m.work_height), m.y + static_cast<int>(m.height));
    }
    EXPECT_EQ(primaries, 1);
    const auto& p = list.monitors[*list.primary];
    // Windows puts the origin of the virtual screen at the primary monitor's top left corner, and
    // SM_CXSCREEN and SM_CYSCREEN give that monitor's size.
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(p.height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
    // The X display's own size, as the test runner started it.
    if (const char* screen = std::getenv("MISTLANE_XVFB_SCREEN")) {
        // The variable has to hold width and height joined by an x, such as 1280x1024. When it is
        // not set, the check is skipped.
        EXPECT_EQ(std::to_string(p.width) + "x" + std::to_string(p.height), screen);
    }

    // A window's facts carry the same list, its monitor and the primary one.
    plain_window w(framed, 0, RECT{200, 150, 600, 450});
    ASSERT_NE(w.get(), nullptr);
    w.show();
    const window_facts f = w32::read_window_facts(w.get());
    ASSERT_EQ(f.monitors.size(), list.monitors.size());
    EXPECT_EQ(f.primary_monitor, list.primary);
    ASSERT_TRUE(f.current_monitor);
    const auto& c = f.monitors[*f.current_monitor];
    // The window's centre is (200 + 600) / 2 = 400 across and (150 + 450) / 2 = 300 down, and the
    // reported monitor must contain that point. Left and top are inclusive, right and bottom
    // exclusive.
    EXPECT_LE(c.x, 400);
    EXPECT_GT(c.x + static_cast<int>(c.width), 400);
    EXPECT_LE(c.y, 300);
    EXPECT_GT(c.y + static_cast<int>(c.height), 300);
}

// First tries the rule on made-up rectangles, which need no second monitor or particular screen
// size, and then checks that the facts of real windows follow it.
TEST(win32_facts, full_screen_is_a_captionless_window_covering_its_monitor) {
    struct row {
        const char* name;
        RECT window, monitor;
        DWORD style;
        bool expected;
    };
    // Covering means containing, not equalling, so edges at -8 and 1288 still pass for a monitor
    // from 0 to 1280. A bottom edge of 1023 misses the last row, and a left edge of 1 leaves
    // column 0 bare although the right edge reaches 1281. A caption rules a window out whatever
    // its size, and an empty monitor is never covered.
    const row rows[] = {
        {"exact cover", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, WS_POPUP, true},
        {"beyond the edges", {-8, -8, 1288, 1032}, {0, 0, 1280, 1024}, WS_POPUP, true},
        {"second monitor", {1280, 0, 3200, 1080}, {1280, 0, 3200, 1080}, WS_POPUP | WS_SYSMENU, true},
        {"a pixel short", {0, 0, 1280, 1023}, {0, 0, 1280, 1024}, WS_POPUP, false},
        {"off to the side", {1, 0, 1281, 1024}, {0, 0, 1280, 1024}, WS_POPUP, false},
        {"with a caption", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, WS_OVERLAPPEDWINDOW, false},
        {"empty monitor", {0, 0, 10, 10}, {0, 0, 0, 0}, WS_POPUP, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(w32::covers_monitor(r.window, r.monitor, r.style), r.expected);
    }

    // The real windows are sized from the actual screen, so these rows work at whatever size the
    // display was started.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    struct real_row {
        const char* name;
        DWORD style;
        RECT rect;
        bool expected;
    };
    // The last row differs from the first in its style alone, so the caption is what must make its
    // result false.
    const real_row windows[] = {
        {"popup over the screen", WS_POPUP, {0, 0, sw, sh}, true},
        {"smaller popup", WS_POPUP, {0, 0, sw / 2, sh / 2}, false},
        {"framed over the screen", framed, {0, 0, sw, sh}, false},
    };
    for (const real_row& r : windows) {
        SCOPED_TRACE(r.name);
        plain_window w(r.style, 0, r.rect);
        ASSERT_NE(w.get(), nullptr);
        w.show();
        EXPECT_EQ(w32::read_window_facts(w.get()).fullscreen, r.expected);
    }
}

// Positions are in screen coordinates, not relative to the window: the first point lies inside the
// window and the other two outside it, yet all must come back unchanged.
TEST(win32_facts, cursor_position_is_where_the_pointer_is) {
    plain_window w(framed, 0, RECT{100, 100, 500, 400});
    ASSERT_NE(w.get(), nullptr);
    w.show();
    // The screen must be more than 640 pixels wide and more than 900 high, because Windows keeps
    // the pointer within the screen and a point beyond it would read back differently.
    const POINT points[] = {{123, 234}, {640, 17}, {5, 900}};
    for (const POINT& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        ASSERT_TRUE(SetCursorPos(p.x, p.y));
        pump();
        const window_facts f = w32::read_window_facts(w.get());
        ASSERT_TRUE(f.cursor_x);
        ASSERT_TRUE(f.cursor_y);
        EXPECT_EQ(*f.cursor_x, p.x);
        EXPECT_EQ(*f.cursor_y, p.y);
    }
}

// ---- Through the back end -----------------------------------------------------------------------------

namespace {

// Events of the back end's windows: everything allowed, nothing recorded
// but the end of the window, which ends the loop.
struct quiet_events : mistlane::shell::backend_events {
    // Set once both objects exist. While it is null, the end of a window is counted but no loop is
    // stopped.
    mistlane::shell::backend* owner = nullptr;
    int destroyed = 0;
    mistlane::shell::navigation_answer navigation_starting(window_id, std::string_view) override {
        return mistlane::shell::navigation_answer::proceed;
    }
    void new_window_requested(window_id, std::string_view, mistlane::shell::window_features,
                              std::function<void(mistlane::shell::new_window_response)> complete) override {
        // Answers within the call with a default response, so no request is left pending.
        complete({});
    }
    void page_load(window_id, mistlane::shell::page_load_kind, std::string_view) override {}
    void window_event(window_id, const mistlane::shell::window_event&) override {}
    void window_destroyed(window_id) override {
        // Counts before quitting, so the number is up to date by the time run() returns and the
        // test reads it.
        ++destroyed;
        if (owner != nullptr) owner->quit();
    }
    mistlane::shell::local_response local_request(window_id, std::string_view, std::string_view) override { return {}; }
    void bridge_invoke(window_id, mistlane::shell::bridge_call,
                       std::function<void(mistlane::shell::bridge_answer)> reply) override {
        reply({true, "null"});
    }
};

}  // namespace

// A window the back end built (with the stand-in WebView2 runtime as this
// program): its facts, and the toggle by window id, both ways.
TEST(win32_backend_facts, a_back_end_window_answers_and_toggles) {
    // The two settings are varied together, giving one window with everything and one with neither
    // caption nor sizing.
    struct row {
        const char* name;
        bool decorations, resizable;
    };
    const row rows[] = {{"main-like: framed, resizable", true, true}, {"splash-like: frameless, fixed", false, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mistlane::manifest::manifest m;
        m.identifier = "app.mistlane.desktop.facts-test";
        // Declared before the back end and therefore destroyed after it, since the back end is
        // given a reference to this object in init().
        quiet_events events;
        w32::win32_backend backend;
        events.owner = &backend;
        auto data = mistlane::os::local_data_dir();
        ASSERT_TRUE(data);
        ASSERT_TRUE(backend.init(m, *data + "\\" + m.identifier, events));
        mistlane::shell::native_window_spec spec;
        // Every later call names the window by this id.
        spec.id = 7;
        spec.label = "main";
        spec.title = "Mistlane \xe2\x80\x94 facts";
        spec.initial_address = "http://mistlane.localhost/index.html";
        // A size in logical pixels; the facts report physical ones, hence the scaling in the
        // expectations below.
        spec.inner_size = {640, 480};
        spec.centred = true;
        spec.decorations = r.decorations;
        spec.resizable = r.resizable;
        // Collects an error from inside the loop so that the test can report it once run() has
        // returned.
        std::string failure;
        auto ran = backend.run([&] {
            auto made = backend.create_window(spec);
            if (!made) {
                failure = "create_window: " + made.error().description;
                // Without a window no destruction event will come to stop the loop, so the failing
                // path has to quit by itself.
                backend.quit();
                return;
            }
            // Read straight after create_window with no pumping in between, so the window must
            // already be visible and have its final size when that call returns.
            auto f = backend.facts(7);
            if (!f) {
                failure = "facts: " + f.error().description;
                backend.quit();
                return;
            }
            EXPECT_EQ(f->title, spec.title);
            // Adding 0.5 before the cast rounds to the nearest pixel instead of cutting off: at
            // scale 1.0, 640.5 becomes 640, and at 1.5 the width is 960.
            EXPECT_EQ(f->inner_width, static_cast<std::uint32_t>(640 * f->scale_factor + 0.5));
            EXPECT_EQ(f->inner_height, static_cast<std::uint32_t>(480 * f->scale_factor + 0.5));
            EXPECT_TRUE(f->visible);
            EXPECT_EQ(f->decorated, r.decorations);
            EXPECT_EQ(f->resizable, r.resizable);
            // The spec sets no separate maximise option here, and the flag is expected to go along
            // with resizable.
            EXPECT_EQ(f->maximizable, r.resizable);
            EXPECT_TRUE(f->minimizable);
            EXPECT_TRUE(f->closable);
            EXPECT_FALSE(f->maximized);
            ASSERT_TRUE(f->primary_monitor);
            EXPECT_EQ(f->current_monitor, f->primary_monitor) << "centred on the primary monitor";

            // The toggle must work in the second row too, where the window reports that it is not
            // maximisable: the call is not bound to that flag.
            EXPECT_TRUE(backend.toggle_maximize(7));
            EXPECT_TRUE(settle([&] {
                auto now = backend.facts(7);
                // A failed reading counts as not yet there, so the wait goes on instead of
                // dereferencing an error.
                return now && now->maximized;
            }));
            auto zoomed = backend.facts(7);
            ASSERT_TRUE(zoomed);
            EXPECT_TRUE(zoomed->maximized);
            EXPECT_GT(zoomed->outer_width, f->outer_width);
            EXPECT_TRUE(backend.toggle_maximize(7));
            EXPECT_TRUE(settle([&] {
                auto now = backend.facts(7);
                return now && !now->maximized;
            }));
            auto back = backend.facts(7);
            ASSERT_TRUE(back);
            EXPECT_FALSE(back->maximized);
            // The restored window must match the first reading exactly, both in place and in size.
            EXPECT_EQ(back->outer_x, f->outer_x);
            EXPECT_EQ(back->outer_y, f->outer_y);
            EXPECT_EQ(back->outer_width, f->outer_width);
            EXPECT_EQ(back->outer_height, f->outer_height);
            // Closing comes last because it leads to window_destroyed, which quits the loop and
            // lets run() return.
            EXPECT_TRUE(backend.close(7));
        });
        ASSERT_TRUE(ran) << ran.error().description;
        ASSERT_EQ(failure, "");
        // Exactly one notice is expected: none would mean the window's end went unreported, two
        // that it was reported twice.
        EXPECT_EQ(events.destroyed, 1);
        EXPECT_FALSE(backend.facts(7)) << "a closed window has no facts";
        // The back end object still exists here, but the id no longer names a window, so both
        // calls must report failure.
        EXPECT_FALSE(backend.toggle_maximize(7));
    }
}
