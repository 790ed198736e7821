// The window shell: native windows that each hold one web view, the event
// loop, hooks and listeners. The shell's own logic (src/) uses this header
// and nothing else of the platform.
//
// Threading: app_handle and window are cheap copyable handles usable from
// any thread. Every request made through them is carried out on the
// event-loop thread (directly when called there, otherwise posted and waited
// for). Hooks and listeners are always called on the event-loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mistlane/manifest/manifest.hpp"
#include "mistlane/os/opener.hpp"
#include "mistlane/result.hpp"
#include "mistlane/url/url.hpp"

namespace mistlane::shell {

struct rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const rgba&, const rgba&) = default;
};

enum class theme { light, dark };

struct logical_size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const logical_size&, const logical_size&) = default;
};

struct init_script {
    std::string source;
    bool main_frame_only = false;
};

// ---- Events the shell's hooks receive ----------------------------------
enum class page_load_kind { started, finished };
struct page_load_event {
    page_load_kind kind;
    std::string address;  // the page's address as the web view reports it
};

struct window_features {
    std::optional<std::int32_t> left, top, width, height;
    // Not a feature the page asks for: whether the engine says the request
    // comes from a user gesture. Back ends report it; the window shell
    // limits requests without one.
    bool user_gesture = false;
    // Which user input (a click, a key press, a touch on the page) the
    // gesture comes from: a number the back end gives each such input of
    // the window, growing; 0 when the back end cannot tell them apart. Only
    // the first request of one input counts as a gesture.
    std::uint64_t activation = 0;
};
struct new_window_request {
    url::url address;
    window_features features;
};
// The new-window hook's answer. The window shell opens no second web view
// and never lets the engine open one of its own: deny, no window, is the
// one answer there is.
enum class new_window_response { deny };

// A window's events mean the same on every back end. A size, position,
// theme or scale factor is reported when it differs from the last one
// reported (window_event_filter.hpp), never twice in a row.
//
// The system's appearance changed to `new_theme` (not reported for the
// theme the window was created with).
struct theme_changed {
    theme new_theme;
};
// The client area (inner size, without the window manager's frame) has a new
// size, in logical pixels. Not reported while the window is minimised.
struct resized {
    logical_size size;
};
// The client area's top-left corner moved to (x, y): desktop coordinates in
// logical pixels (physical ones divided by the window's scale factor).
struct moved {
    std::int32_t x = 0, y = 0;
};
struct focus_changed {
    bool focused = false;
};
// The user asked to close the window (its close button, Alt+F4); the window
// shell closes it.
struct close_requested {};
// The native window and its web view are gone: the window's last event,
// sent by the window shell itself for every back end.
struct destroyed {};
// Device pixels per logical pixel changed (the window moved to a monitor of
// another scale, or the monitor's scale changed).
struct scale_factor_changed {
    double scale = 1.0;
};
using window_event =
    std::variant<theme_changed, resized, moved, focus_changed, close_requested, destroyed, scale_factor_changed>;

class app_handle;
class window;

namespace detail {
class app_core;  // window-shell/core: the shared rules above the back ends
using window_id = std::uint64_t;
}  // namespace detail

using navigation_hook = std::function<bool(const url::url& address)>;
using new_window_hook = std::function<new_window_response(new_window_request request)>;
using page_load_hook = std::function<void(window& w, const page_load_event& event)>;
using window_event_listener = std::function<void(const window_event& event)>;
using setup_hook = std::function<result<void>(app_handle& app)>;

// A window's content: a path on the local-content origin ("index.html"), or
// an absolute address.
struct local_content {
    std::string path;
};
using content_address = std::variant<local_content, url::url>;

struct window_settings {
    std::string label;
    content_address content = local_content{"index.html"};
    std::string title;
    logical_size inner_size{800, 600};
    std::optional<logical_size> min_inner_size;
    bool centred = false;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool visible = true;
    // false: the window has no taskbar button and is not offered by the
    // window switcher (Alt+Tab); on Windows a tool window, which looks the
    // same when it has no title bar.
    bool listed_in_taskbar = true;
    std::vector<init_script> init_scripts;
    navigation_hook on_navigation;  // empty: every navigation proceeds
    new_window_hook on_new_window;  // empty: every new window is refused
    page_load_hook on_page_load;
};

// Handle to one window with its web view.
class window {
public:
    const std::string& label() const noexcept { return m_label; }
    app_handle app() const;

    result<void> show() const;
    result<void> focus() const;
    // As if the user closed it; the window shell then destroys it.
    result<void> close() const;
    result<theme> current_theme() const;
    // The colour the native window paints behind its content.
    result<void> set_background_colour(rgba colour) const;
    // The colour the web view shows where no page content is painted.
    result<void> set_webview_background_colour(rgba colour) const;
    // Called on the event-loop thread for each later event of this window.
    void on_window_event(window_event_listener listener) const;

    window(std::shared_ptr<detail::app_core> core, detail::window_id id, std::string label)
        : m_core(std::move(core)), m_id(id), m_label(std::move(label)) {}
    detail::window_id id() const noexcept { return m_id; }

private:
    std::shared_ptr<detail::app_core> m_core;
    detail::window_id m_id = 0;
    std::string m_label;
};

// Handle to the running application.
class app_handle {
public:
    // Queues `task` on the event-loop thread; fails only when the loop is gone.
    result<void> run_on_event_loop(std::function<void()> task) const;
    std::optional<window> get_window(std::string_view label) const;
    result<window> build_window(window_settings settings) const;
    const manifest::semver& package_version() const;
    const manifest::manifest& app_manifest() const;
    // The registered system opener component (null when none was registered).
    os::opener* opener() const;

    explicit app_handle(std::shared_ptr<detail::app_core> core) : m_core(std::move(core)) {}

private:
    std::shared_ptr<detail::app_core> m_core;
};

class backend;  // mistlane/shell/backend.hpp

class builder {
public:
    // The back end of this platform (GTK on Linux, Win32 on Windows);
    // defined in the back end's library.
    static builder create_default();
    explicit builder(std::unique_ptr<backend> b);
    builder(builder&&) noexcept;
    builder& operator=(builder&&) noexcept;
    ~builder();

    // The one plug-in component.
    builder& register_opener(std::unique_ptr<os::opener> opener);
    // Called once on the event-loop thread when the loop is ready. A failure
    // is fatal: "Failed to setup app" and the failure's description.
    builder& setup(setup_hook hook);
    // Where a fatal start-up failure goes: os::fatal by default, which does
    // not return. A handler that returns (tests) makes build_and_run end the
    // loop and return the failure.
    using fatal_handler = std::function<void(std::string_view message, std::string_view description)>;
    builder& on_fatal(fatal_handler handler);

    // Builds the application and runs its event loop until the last window
    // closes; returns success then (the caller exits with status 0). Returns
    // an error when building or starting the loop fails.
    result<void> build_and_run(manifest::manifest m);

private:
    std::unique_ptr<backend> m_backend;
    std::unique_ptr<os::opener> m_opener;
    setup_hook m_setup;
    fatal_handler m_fatal;
};

}  // namespace mistlane::shell
