// The page bridge's window facts and the maximise toggle of the GTK back end,
// on real windows of a private Xvfb managed by openbox (run through
// `with_xvfb.py --wm`). What the back end reports is compared with what the
// X server and the window manager say through their own tools (xwininfo,
// xdotool, xprop), not with GTK's answers.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gtk_backend.hpp"
#include "profile_folder.hpp"

namespace mistlane::shell {
namespace {

struct quiet_events : backend_events {
    navigation_answer navigation_starting(window_id, std::string_view) override { return navigation_answer::proceed; }
    void new_window_requested(window_id, std::string_view, window_features,
                              std::function<void(new_window_response)> complete) override {
        complete(new_window_response::deny);
    }
    void page_load(window_id, page_load_kind, std::string_view) override {}
    void window_event(window_id, const shell::window_event&) override {}
    void window_destroyed(window_id) override {}
    local_response local_request(window_id, std::string_view, std::string_view) override {
        local_response r;
        r.headers = {{"content-type", "text/html"}};
        r.body = "<!doctype html><title>facts</title>";
        return r;
    }
    void bridge_invoke(window_id, bridge_call, std::function<void(bridge_answer)> reply) override {
        reply(bridge_answer{false, "\"no\""});
    }
};

// Runs the loop until `done` holds or `seconds` pass; true when it holds.
bool wait_until(const std::function<bool()>& done, double seconds) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        // Wake at least every 20 ms: state changes arrive as X events, but
        // a poll must not block when none comes.
        bool fired = false;
        const guint tick = g_timeout_add(
            20,
            [](gpointer p) {
                *static_cast<bool*>(p) = true;
                return G_SOURCE_REMOVE;
            },
            &fired);
        g_main_context_iteration(nullptr, TRUE);
        if (!fired) g_source_remove(tick);
    }
    return true;
}

// Output of a command, or nullopt when it cannot run or fails.
std::optional<std::string> run(const std::string& command) {
    gchar* out = nullptr;
    gint status = 0;
    GError* err = nullptr;
    if (!g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, &err)) {
        if (err != nullptr) g_error_free(err);
        return std::nullopt;
    }
    std::string text = out != nullptr ? out : "";
    g_free(out);
    if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
    return text;
}

// A number after `label` in xwininfo's output ("  Width: 640").
std::optional<long> field(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos) return std::nullopt;
    return std::strtol(text.c_str() + at + label.size(), nullptr, 10);
}

struct x_geometry {
    long x = 0, y = 0, width = 0, height = 0;
};

std::optional<x_geometry> xwininfo(unsigned long xid) {
    auto out = run("xwininfo -id " + std::to_string(xid));
    if (!out) return std::nullopt;
    auto x = field(*out, "Absolute upper-left X:");
    auto y = field(*out, "Absolute upper-left Y:");
    auto w = field(*out, "Width:");
    auto h = field(*out, "Height:");
    if (!x || !y || !w || !h) return std::nullopt;
    return x_geometry{*x, *y, *w, *h};
}

// The screen's size as with_xvfb.py configured Xvfb.
std::pair<std::uint32_t, std::uint32_t> configured_screen() {
    const char* text = std::getenv("MISTLANE_XVFB_SCREEN");
    unsigned w = 0, h = 0;
    if (text == nullptr || std::sscanf(text, "%ux%u", &w, &h) != 2) return {0, 0};
    return {w, h};
}

class GtkFacts : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("MISTLANE_XVFB_SCREEN") == nullptr) {
            GTEST_FAIL() << "needs a display with a window manager: run through with_xvfb.py --wm";
        }
        m_data = g_dir_make_tmp("mistlane-gtk-facts-XXXXXX", nullptr);
        ASSERT_NE(m_data, nullptr);
        g_setenv("XDG_DATA_HOME", m_data, TRUE);
        manifest.identifier = "app.mistlane.facts";
        b = make_platform_backend();
        auto ready = b->init(manifest, std::string(m_data) + "/" + manifest.identifier, events);
        ASSERT_TRUE(ready) << ready.error().description;
    }
    void TearDown() override {
        b.reset();
        if (m_data != nullptr) {
            EXPECT_TRUE(mistlane::test::remove_profile_folder(m_data)) << m_data;
            g_free(m_data);
        }
    }

    // Runs `body` on the loop thread, then ends the loop.
    void on_loop(const std::function<void()>& body) {
        auto ran = b->run([&] {
            body();
            b->quit();
        });
        ASSERT_TRUE(ran) << ran.error().description;
    }

    // Creates a shown window and waits until the window manager has mapped
    // and framed it.
    bool open(window_id id, const std::string& title, logical_size size, bool resizable = true,
              bool decorations = true) {
        native_window_spec spec;
        spec.id = id;
        spec.label = "main";
        spec.title = title;
        spec.initial_address = "mistlane://localhost/";
        spec.inner_size = size;
        spec.resizable = resizable;
        spec.decorations = decorations;
        if (auto made = b->create_window(spec); !made) {
            ADD_FAILURE() << made.error().description;
            return false;
        }
        GtkWidget* window = native(id);
        const bool mapped = wait_until(
            [&] {
                GdkWindow* gdk = gtk_widget_get_window(window);
                if (gdk == nullptr || !gdk_window_is_viewable(gdk)) return false;
                // Placed: the client sits inside openbox's frame, which
                // has its title bar when the window is decorated.
                const GdkRectangle frame = frame_of(window);
                int x = 0, y = 0;
                gdk_window_get_origin(gdk, &x, &y);
                return frame.x <= x && frame.y <= y && x + static_cast<int>(size.width) <= frame.x + frame.width &&
                       y + static_cast<int>(size.height) <= frame.y + frame.height &&
                       (!decorations || frame.height > static_cast<int>(size.height));
            },
            10);
        EXPECT_TRUE(mapped) << "window " << id << " was not mapped and framed";
        // openbox reparents and places the window after it is first mapped,
        // and announces its frame once it manages the window; then nothing
        // moves any more.
        const bool managed = wait_until(
            [&] {
                auto extents = run("xprop -id " + std::to_string(xid_of(window)) + " _NET_FRAME_EXTENTS");
                return extents && extents->find(" = ") != std::string::npos;
            },
            10);
        EXPECT_TRUE(managed) << "window " << id << " was not managed";
        std::optional<x_geometry> last;
        const bool settled = wait_until(
            [&] {
                wait_until([] { return false; }, 0.1);
                auto now = xwininfo(xid_of(window));
                const bool same = now && last && now->x == last->x && now->y == last->y && now->width == last->width &&
                                  now->height == last->height;
                last = now;
                return same;
            },
            10);
        EXPECT_TRUE(settled) << "window " << id << " kept moving";
        return mapped && managed && settled;
    }

    GtkWidget* native(window_id id) {
        auto* w = static_cast<gtk::gtk_backend&>(*b).find(id);
        return w != nullptr ? w->window.get() : nullptr;
    }
    static GdkRectangle frame_of(GtkWidget* window) {
        GdkRectangle r{};
        gdk_window_get_frame_extents(gtk_widget_get_window(window), &r);
        return r;
    }
    static unsigned long xid_of(GtkWidget* window) { return gdk_x11_window_get_xid(gtk_widget_get_window(window)); }

    window_facts facts(window_id id) {
        auto f = b->facts(id);
        EXPECT_TRUE(f) << f.error().description;
        return f ? *f : window_facts{};
    }

    manifest::manifest manifest;
    quiet_events events;
    std::unique_ptr<backend> b;
    gchar* m_data = nullptr;
};

TEST_F(GtkFacts, GeometryAndMonitorsMatchTheXServer) {
    const auto [screen_w, screen_h] = configured_screen();
    ASSERT_GT(screen_w, 0u);
    on_loop([&] {
        ASSERT_TRUE(open(1, "Facts", {640, 480}));
        GtkWidget* window = native(1);
        const window_facts f = facts(1);
        EXPECT_EQ(f.title, "Facts");
        EXPECT_EQ(f.scale_factor, 1.0);

        // The inner rectangle is the client window as the X server places it.
        const auto client = xwininfo(xid_of(window));
        ASSERT_TRUE(client);
        EXPECT_EQ(f.inner_x, client->x);
        EXPECT_EQ(f.inner_y, client->y);
        EXPECT_EQ(f.inner_width, static_cast<std::uint32_t>(client->width));
        EXPECT_EQ(f.inner_height, static_cast<std::uint32_t>(client->height));
        EXPECT_EQ(f.inner_width, 640u);
        EXPECT_EQ(f.inner_height, 480u);

        // The outer rectangle is openbox's frame: it holds the client area
        // and adds the title bar above it.
        EXPECT_LE(f.outer_x, f.inner_x);
        EXPECT_LT(f.outer_y, f.inner_y);
        EXPECT_GE(f.outer_x + static_cast<std::int64_t>(f.outer_width), f.inner_x + 640);
        EXPECT_GE(f.outer_y + static_cast<std::int64_t>(f.outer_height), f.inner_y + 480);
        EXPECT_GT(f.outer_height, f.inner_height);

        // One monitor, the whole Xvfb screen; openbox reserves no panel.
        ASSERT_EQ(f.monitors.size(), 1u);
        const monitor_facts& m = f.monitors[0];
        EXPECT_FALSE(m.name.empty());
        EXPECT_EQ(m.x, 0);
        EXPECT_EQ(m.y, 0);
        EXPECT_EQ(m.width, screen_w);
        EXPECT_EQ(m.height, screen_h);
        EXPECT_EQ(m.work_x, 0);
        EXPECT_EQ(m.work_y, 0);
        EXPECT_EQ(m.work_width, screen_w);
        EXPECT_EQ(m.work_height, screen_h);
        EXPECT_EQ(m.scale_factor, 1.0);
        EXPECT_EQ(f.current_monitor, std::optional<std::size_t>(0));
        EXPECT_EQ(f.primary_monitor, std::optional<std::size_t>(0));
    });
}

TEST_F(GtkFacts, CursorPositionIsWhereThePointerWasMoved) {
    struct row {
        const char* name;
        int x, y;
    };
    const row rows[] = {
        {"top-left corner", 0, 0},
        {"inside the screen", 321, 654},
        {"bottom-right pixel", 1279, 1023},
    };
    on_loop([&] {
        ASSERT_TRUE(open(1, "Cursor", {320, 240}));
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            ASSERT_TRUE(run("xdotool mousemove " + std::to_string(r.x) + " " + std::to_string(r.y)));
            const window_facts f = facts(1);
            ASSERT_TRUE(f.cursor_x && f.cursor_y);
            EXPECT_EQ(*f.cursor_x, r.x);
            EXPECT_EQ(*f.cursor_y, r.y);
        }
    });
}

TEST_F(GtkFacts, ToggleMaximisesToTheWorkAreaAndRestores) {
    const auto [screen_w, screen_h] = configured_screen();
    on_loop([&] {
        ASSERT_TRUE(open(1, "Toggle", {640, 480}));
        GtkWidget* window = native(1);
        const window_facts before = facts(1);
        EXPECT_FALSE(before.maximized);
        EXPECT_TRUE(before.maximizable);

        ASSERT_TRUE(b->toggle_maximize(1));
        ASSERT_TRUE(wait_until([&] { return facts(1).maximized; }, 10)) << "never maximised";
        // The window manager resizes after it sets the state: wait for the
        // frame to fill the screen.
        EXPECT_TRUE(wait_until([&] { return frame_of(window).width == static_cast<int>(screen_w); }, 10));
        const window_facts big = facts(1);
        EXPECT_TRUE(big.maximized);
        EXPECT_EQ(big.outer_width, screen_w);
        EXPECT_EQ(big.outer_height, screen_h);
        EXPECT_EQ(big.outer_x, 0);
        EXPECT_EQ(big.outer_y, 0);
        const auto client = xwininfo(xid_of(window));
        ASSERT_TRUE(client);
        EXPECT_EQ(big.inner_width, static_cast<std::uint32_t>(client->width));
        EXPECT_EQ(big.inner_height, static_cast<std::uint32_t>(client->height));
        EXPECT_GT(big.inner_width, 640u);
        EXPECT_GT(big.inner_height, 480u);
        const auto state = run("xprop -id " + std::to_string(xid_of(window)) + " _NET_WM_STATE");
        ASSERT_TRUE(state);
        EXPECT_NE(state->find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos) << *state;
        EXPECT_NE(state->find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << *state;

        // Again: back to the size it had, at the place it had.
        ASSERT_TRUE(b->toggle_maximize(1));
        ASSERT_TRUE(wait_until([&] { return !facts(1).maximized; }, 10)) << "never restored";
        EXPECT_TRUE(wait_until([&] { return facts(1).inner_width == 640u; }, 10));
        const window_facts after = facts(1);
        EXPECT_EQ(after.inner_width, 640u);
        EXPECT_EQ(after.inner_height, 480u);
        EXPECT_EQ(after.outer_x, before.outer_x);
        EXPECT_EQ(after.outer_y, before.outer_y);
    });
}

TEST_F(GtkFacts, ToggleRefusesWhatCannotBeMaximised) {
    on_loop([&] {
        ASSERT_TRUE(open(1, "Fixed", {400, 300}, /*resizable=*/false));
        const window_facts f = facts(1);
        EXPECT_FALSE(f.resizable);
        EXPECT_FALSE(f.maximizable);
        auto refused = b->toggle_maximize(1);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().description.find("not resizable"), std::string::npos);

        auto missing = b->toggle_maximize(99);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().description, "no window with id 99");
        EXPECT_FALSE(b->facts(99));

        // Nothing changed on screen.
        wait_until([] { return false; }, 0.3);
        EXPECT_FALSE(facts(1).maximized);
        EXPECT_EQ(facts(1).inner_width, 400u);
    });
}

// Each state a window manager reports, set through GTK and read back.
TEST_F(GtkFacts, WindowStatesAreReported) {
    const auto [screen_w, screen_h] = configured_screen();
    struct row {
        const char* name;
        std::function<void(GtkWindow*)> apply;
        std::function<bool(const window_facts&)> reached;
        std::function<void(GtkWindow*)> undo;
    };
    const row rows[] = {
        {"always on top", [](GtkWindow* w) { gtk_window_set_keep_above(w, TRUE); },
         [](const window_facts& f) { return f.always_on_top; },
         [](GtkWindow* w) { gtk_window_set_keep_above(w, FALSE); }},
        {"full screen", [](GtkWindow* w) { gtk_window_fullscreen(w); },
         [&](const window_facts& f) { return f.fullscreen && f.outer_width == screen_w && f.outer_height == screen_h; },
         [](GtkWindow* w) { gtk_window_unfullscreen(w); }},
        {"minimised", [](GtkWindow* w) { gtk_window_iconify(w); }, [](const window_facts& f) { return f.minimized; },
         [](GtkWindow* w) { gtk_window_deiconify(w); }},
    };
    on_loop([&] {
        ASSERT_TRUE(open(1, "States", {500, 400}));
        auto* window = GTK_WINDOW(native(1));
        gtk_window_present(window);
        EXPECT_TRUE(wait_until([&] { return facts(1).focused; }, 10)) << "never focused";
        const window_facts plain = facts(1);
        EXPECT_TRUE(plain.visible);
        EXPECT_TRUE(plain.enabled);
        EXPECT_TRUE(plain.closable);
        EXPECT_TRUE(plain.decorated);
        EXPECT_FALSE(plain.always_on_top || plain.fullscreen || plain.minimized || plain.maximized);
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            r.apply(window);
            EXPECT_TRUE(wait_until([&] { return r.reached(facts(1)); }, 10))
                << run("xprop -id " + std::to_string(xid_of(GTK_WIDGET(window))) + " _NET_WM_STATE")
                       .value_or("(xprop failed)");
            r.undo(window);
            EXPECT_TRUE(wait_until([&] { return !r.reached(facts(1)); }, 10));
        }
    });
}

TEST_F(GtkFacts, AnUndecoratedWindowHasNoFrame) {
    on_loop([&] {
        ASSERT_TRUE(open(1, "Bare", {300, 200}, /*resizable=*/true, /*decorations=*/false));
        const window_facts f = facts(1);
        EXPECT_FALSE(f.decorated);
        EXPECT_EQ(f.outer_x, f.inner_x);
        EXPECT_EQ(f.outer_y, f.inner_y);
        EXPECT_EQ(f.outer_width, 300u);
        EXPECT_EQ(f.outer_height, 200u);
    });
}

}  // namespace
}  // namespace mistlane::shell
