// The browser keys a window answers, as the other platform's engine keeps
// them on: reload, reload past the cache, back and forward (keys and the
// mouse's side buttons), print and find in the page. A back end whose engine
// has none of its own asks these functions which action a key press or a
// mouse button means; it offers a key to the page first, and a page that
// handled it (preventDefault()) keeps it. No key zooms.
#pragma once

#include <cstdint>

namespace mistlane::shell {

// The keys that take part, apart from any toolkit's key codes. Letters are
// the letter the key gives, whatever the case.
enum class browser_key {
    f3,
    f5,
    letter_f,
    letter_g,
    letter_p,
    letter_r,
    left,
    right,
    back_key,     // a keyboard's own Back key
    forward_key,  // and Forward
    refresh_key,  // and Refresh
    other,
};

// The modifiers held; locks (caps, num) are not modifiers here.
struct key_modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

enum class browser_action {
    none,
    reload,
    reload_past_cache,  // every resource fetched anew, none from the cache
    back,
    forward,
    print,
    find,           // opens the find bar (or selects its text when it is open)
    find_next,      // the next match; the find bar opens when nothing was searched
    find_previous,  // the previous match
};

browser_action browser_key_action(browser_key key, key_modifiers modifiers) noexcept;

// The mouse's side buttons: button 8 goes back and 9 forward, in the X11
// numbering that GDK uses on X11 and Wayland alike (Win32 names them
// XBUTTON1 and XBUTTON2). Any other button: none.
browser_action mouse_button_action(std::uint32_t button) noexcept;

}  // namespace mistlane::shell
