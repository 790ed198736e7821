#include "mistlane/shell/window_event_filter.hpp"

#include <type_traits>
#include <variant>

namespace mistlane::shell {

namespace {

// Keeps `now` as the last value of its kind; false when it was that already.
template <class T>
bool changed(std::optional<T>& last, const T& now) {
    if (last && *last == now) return false;
    last = now;
    return true;
}

}  // namespace

window_event_filter::window_event_filter(std::optional<theme> initial_theme) : m_theme(initial_theme) {}

std::optional<window_event> window_event_filter::pass(const window_event& reported) {
    const bool send = std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, resized>) {
                return changed(m_size, e.size);
            } else if constexpr (std::is_same_v<E, moved>) {
                return changed(m_position, std::pair{e.x, e.y});
            } else if constexpr (std::is_same_v<E, theme_changed>) {
                return changed(m_theme, e.new_theme);
            } else if constexpr (std::is_same_v<E, scale_factor_changed>) {
                return changed(m_scale, e.scale);
            } else if constexpr (std::is_same_v<E, destroyed>) {
                return false;
            } else {
                return true;
            }
        },
        reported);
    if (!send) return std::nullopt;
    return reported;
}

}  // namespace mistlane::shell
