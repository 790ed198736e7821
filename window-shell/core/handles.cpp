// The handles the shell's logic holds (window, app_handle) and the builder.
// Each forwards to the core, which carries the request out on the loop thread.
#include <utility>

#include "app_core.hpp"
#include "mistlane/os/os.hpp"

namespace mistlane::shell {

// ---- window -------------------------------------------------------------

app_handle window::app() const { return app_handle(m_core); }
result<void> window::show() const { return m_core->show(m_id); }
result<void> window::focus() const { return m_core->focus(m_id); }
result<void> window::close() const { return m_core->close(m_id); }
result<theme> window::current_theme() const { return m_core->current_theme(m_id); }
result<void> window::set_background_colour(rgba colour) const { return m_core->set_window_background(m_id, colour); }
result<void> window::set_webview_background_colour(rgba colour) const {
    return m_core->set_webview_background(m_id, colour);
}
void window::on_window_event(window_event_listener listener) const { m_core->add_listener(m_id, std::move(listener)); }

// ---- app_handle ---------------------------------------------------------

result<void> app_handle::run_on_event_loop(std::function<void()> task) const {
    return m_core->run_on_event_loop(std::move(task));
}
std::optional<window> app_handle::get_window(std::string_view label) const { return m_core->get_window(label); }
result<window> app_handle::build_window(window_settings settings) const {
    return m_core->build_window(std::move(settings));
}
const manifest::semver& app_handle::package_version() const { return m_core->app_manifest().package.version; }
const manifest::manifest& app_handle::app_manifest() const { return m_core->app_manifest(); }
os::opener* app_handle::opener() const { return m_core->opener(); }

// ---- builder ------------------------------------------------------------

builder::builder(std::unique_ptr<backend> b) : m_backend(std::move(b)) {}
builder::builder(builder&&) noexcept = default;
builder& builder::operator=(builder&&) noexcept = default;
builder::~builder() = default;

builder& builder::register_opener(std::unique_ptr<os::opener> opener) {
    m_opener = std::move(opener);
    return *this;
}

builder& builder::setup(setup_hook hook) {
    m_setup = std::move(hook);
    return *this;
}

builder& builder::on_fatal(fatal_handler handler) {
    m_fatal = std::move(handler);
    return *this;
}

result<void> builder::build_and_run(manifest::manifest m) {
    if (!m_backend) return fail("the window shell has no back end");
    fatal_handler fatal = m_fatal ? std::move(m_fatal)
                                  : fatal_handler([](std::string_view message, std::string_view description) {
                                        os::fatal(message, description);
                                    });
    auto core = std::make_shared<detail::app_core>(std::move(m_backend), std::move(m_opener), std::move(m),
                                                   std::move(fatal));
    return core->run(std::move(m_setup));
}

}  // namespace mistlane::shell
