#include "mistlane/shell/browser_keys.hpp"

namespace mistlane::shell {

browser_action browser_key_action(browser_key key, key_modifiers m) noexcept {
    using action = browser_action;
    // The super key belongs to the desktop; a combination with it is never
    // a browser key.
    if (m.super) return action::none;
    const bool none = !m.ctrl && !m.shift && !m.alt;
    const bool ctrl_only = m.ctrl && !m.shift && !m.alt;
    const bool ctrl_shift = m.ctrl && m.shift && !m.alt;
    const bool shift_only = m.shift && !m.ctrl && !m.alt;
    const bool alt_only = m.alt && !m.ctrl && !m.shift;
    switch (key) {
    case browser_key::f5:
    case browser_key::refresh_key:
        if (none) return action::reload;
        // shift+F5, ctrl+F5 (and both): past the cache, as browsers do.
        if (!m.alt) return action::reload_past_cache;
        return action::none;
    case browser_key::letter_r:
        if (ctrl_only) return action::reload;
        if (ctrl_shift) return action::reload_past_cache;
        return action::none;
    case browser_key::left: return alt_only ? action::back : action::none;
    case browser_key::right: return alt_only ? action::forward : action::none;
    case browser_key::back_key: return none ? action::back : action::none;
    case browser_key::forward_key: return none ? action::forward : action::none;
    case browser_key::letter_p: return ctrl_only ? action::print : action::none;
    case browser_key::letter_f: return ctrl_only ? action::find : action::none;
    case browser_key::f3:
        if (none) return action::find_next;
        if (shift_only) return action::find_previous;
        return action::none;
    case browser_key::letter_g:
        if (ctrl_only) return action::find_next;
        if (ctrl_shift) return action::find_previous;
        return action::none;
    case browser_key::other: break;
    }
    return action::none;
}

browser_action mouse_button_action(std::uint32_t button) noexcept {
    if (button == 8) return browser_action::back;
    if (button == 9) return browser_action::forward;
    return browser_action::none;
}

}  // namespace mistlane::shell
