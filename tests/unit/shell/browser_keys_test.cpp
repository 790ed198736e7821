// Which browser action a key press or a mouse button means.
#include "mistlane/shell/browser_keys.hpp"

#include <gtest/gtest.h>

namespace mistlane::shell {
namespace {

// Modifiers are matched as a whole set, so one extra held key can change the answer: ctrl+R gives
// reload, ctrl+shift+R gives reload_past_cache, and ctrl+alt+R gives none. A new shortcut needs
// rows for its near misses as well as for the combination itself.
TEST(browser_keys, each_key_and_its_modifiers) {
    using k = browser_key;
    using a = browser_action;
    // The four flags are positional, in the order ctrl, shift, alt, super. Reordering the fields
    // of key_modifiers would still compile but would change what these constants mean.
    constexpr key_modifiers none{};
    constexpr key_modifiers ctrl{true, false, false, false};
    constexpr key_modifiers shift{false, true, false, false};
    constexpr key_modifiers alt{false, false, true, false};
    constexpr key_modifiers ctrl_shift{true, true, false, false};
    constexpr key_modifiers ctrl_alt{true, false, true, false};
    constexpr key_modifiers alt_shift{false, true, true, false};
    constexpr key_modifiers super{false, false, false, true};
    // Paired with R below, where ctrl alone would reload; the added super has to turn that into
    // none.
    constexpr key_modifiers ctrl_super{true, false, false, true};
    struct row {
        const char* name;
        browser_key key;
        key_modifiers modifiers;
        browser_action action;
    };
    // A row expecting a::none is a key the browser leaves alone, so typing, caret movement and
    // desktop shortcuts keep working.
    const row rows[] = {
        {"F5 reloads", k::f5, none, a::reload},
        {"ctrl+R reloads", k::letter_r, ctrl, a::reload},
        {"ctrl+shift+R reloads past the cache", k::letter_r, ctrl_shift, a::reload_past_cache},
        {"shift+F5 reloads past the cache", k::f5, shift, a::reload_past_cache},
        {"ctrl+F5 reloads past the cache", k::f5, ctrl, a::reload_past_cache},
        {"alt+F5 is the page's", k::f5, alt, a::none},
        {"R alone is typing", k::letter_r, none, a::none},
        {"shift+R is typing", k::letter_r, shift, a::none},
        {"ctrl+alt+R is not a browser key", k::letter_r, ctrl_alt, a::none},
        {"the Refresh key reloads", k::refresh_key, none, a::reload},
        {"alt+Left goes back", k::left, alt, a::back},
        {"alt+Right goes forward", k::right, alt, a::forward},
        {"Left alone moves the caret", k::left, none, a::none},
        {"ctrl+Left moves by words", k::left, ctrl, a::none},
        {"alt+shift+Left is not back", k::left, alt_shift, a::none},
        {"the Back key goes back", k::back_key, none, a::back},
        {"the Forward key goes forward", k::forward_key, none, a::forward},
        {"ctrl+P prints", k::letter_p, ctrl, a::print},
        {"ctrl+shift+P does not", k::letter_p, ctrl_shift, a::none},
        {"ctrl+F finds", k::letter_f, ctrl, a::find},
        {"F alone is typing", k::letter_f, none, a::none},
        {"F3 finds the next", k::f3, none, a::find_next},
        {"shift+F3 finds the previous", k::f3, shift, a::find_previous},
        {"ctrl+G finds the next", k::letter_g, ctrl, a::find_next},
        {"ctrl+shift+G finds the previous", k::letter_g, ctrl_shift, a::find_previous},
        {"super+R belongs to the desktop", k::letter_r, ctrl_super, a::none},
        {"super+F5 too", k::f5, super, a::none},
        {"any other key", k::other, ctrl, a::none},
        {"zoom is off: ctrl with anything else is the page's", k::other, ctrl_shift, a::none},
    };
    for (const auto& r : rows) {
        // Puts the row's name into a failure message, since the expectation is the same line for
        // every row. EXPECT_EQ does not stop the loop, so one run reports all the rows that break.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(browser_key_action(r.key, r.modifiers), r.action);
    }
}

TEST(browser_keys, the_mouse_side_buttons_go_back_and_forward) {
    EXPECT_EQ(mouse_button_action(8), browser_action::back);
    EXPECT_EQ(mouse_button_action(9), browser_action::forward);
    // 7 and 10 sit right beside the two side buttons, so a check widened to a range such as "8 and
    // above" fails here.
    for (std::uint32_t other : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u}) {
        // The failure text would otherwise show only the expression, not which button number was
        // tried.
        SCOPED_TRACE(other);
        EXPECT_EQ(mouse_button_action(other), browser_action::none);
    }
}

}  // namespace
}  // namespace mistlane::shell
