#include "appearance.hpp"

#include <string>
#include <variant>

namespace mistlane::shell {

rgba background_for(theme t) noexcept { return t == theme::dark ? dark_background : light_background; }

rgba background_for(const result<theme>& answer) noexcept {
    return answer ? background_for(*answer) : light_background;
}

result<void> apply_colour(const window& w, rgba colour) {
    if (auto set = w.set_background_colour(colour); !set) return set;
    return w.set_webview_background_colour(colour);
}

window_event_listener make_appearance_listener(window w, diag_fn diag) {
    return [w = std::move(w), diag = std::move(diag)](const window_event& event) {
        const auto* changed = std::get_if<theme_changed>(&event);
        if (changed == nullptr) return;
        // No stored appearance: a repeated theme is applied again.
        if (auto applied = apply_colour(w, background_for(changed->new_theme)); !applied)
            diag(std::string("could not follow the appearance change: ").append(applied.error().description));
    };
}

}  // namespace mistlane::shell
