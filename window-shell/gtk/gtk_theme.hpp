// The system's light or dark appearance on Linux, with change notifications.
//
// Sources, in order: the desktop portal's appearance setting
// (org.freedesktop.appearance color-scheme: 1 dark, 2 light, 0 no
// preference), read asynchronously so start-up never waits on the bus; then
// GTK's own settings (gtk-application-prefer-dark-theme, or a theme whose
// name ends in "-dark" or carries the ":dark" variant), which XSETTINGS
// keeps current (GTK 3 maps Net/ThemeName; it takes no prefer-dark setting
// over XSETTINGS).
//
// Pages: WebKitGTK on GTK 3 answers prefers-color-scheme from the same two
// GTK settings (prefer-dark, or a "-dark" theme name) and follows their
// changes. While the portal prefers an appearance, GTK's prefer-dark setting
// is set to match, so GTK's widgets and the pages follow the portal too; when
// it has no preference again the setting goes back to the session's value.
// One case stays apart: the portal asking for light under a "-dark" GTK
// theme, where pages keep seeing dark.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "mistlane/result.hpp"
#include "mistlane/shell/window_shell.hpp"

namespace mistlane::shell::gtk {

class theme_source {
public:
    // The process's one source. First call on the loop thread after
    // gtk_init: it connects to GtkSettings and starts the portal query.
    static theme_source& instance();

    // The current effective appearance; fails when GTK has no settings
    // (no display).
    result<theme> current();

    // `on_change` is called on the loop thread with the new appearance each
    // time the effective appearance changes. Returns a token for unsubscribe.
    std::uint64_t subscribe(std::function<void(theme)> on_change);
    void unsubscribe(std::uint64_t token);

    theme_source(const theme_source&) = delete;
    theme_source& operator=(const theme_source&) = delete;
    ~theme_source();

    struct state;

private:
    theme_source();
    std::unique_ptr<state> m_state;
};

// ---- Pure rules (for tests) --------------------------------------------

// The portal's color-scheme value: 1 dark, 2 light; anything else (0 no
// preference, unknown values) leaves the choice to GTK's settings.
std::optional<theme> theme_from_portal(std::uint32_t color_scheme) noexcept;

// GTK's settings: prefer-dark, a theme name ending in "-dark" (any case),
// or a GTK_THEME-style "Name:dark" variant.
theme theme_from_gtk(bool prefer_dark, std::string_view theme_name) noexcept;

}  // namespace mistlane::shell::gtk
