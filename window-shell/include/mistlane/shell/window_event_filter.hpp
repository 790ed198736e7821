// Which of a platform's window reports become window events. Every back end
// passes what its platform reports about one window through one of these, so
// that a repeated size, position, theme or scale is reported once on every
// back end, whatever the platform repeats (WM_SIZE and WM_SETTINGCHANGE come
// again with nothing changed; GTK's configure events come for a restack).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "mistlane/shell/window_shell.hpp"

namespace mistlane::shell {

class window_event_filter {
public:
    // `initial_theme`: the theme the window has when it is created, when the
    // back end can tell; a later report of the same theme is no change.
    explicit window_event_filter(std::optional<theme> initial_theme = std::nullopt);

    // The event to send for a report, or nullopt when the report repeats the
    // last size, position, theme or scale factor sent. Focus changes and close
    // requests always pass. `destroyed` never does: the core sends it, once,
    // when the back end reports the window gone (window_destroyed).
    std::optional<window_event> pass(const window_event& reported);

private:
    std::optional<logical_size> m_size;
    std::optional<std::pair<std::int32_t, std::int32_t>> m_position;
    std::optional<theme> m_theme;
    std::optional<double> m_scale;
};

}  // namespace mistlane::shell
