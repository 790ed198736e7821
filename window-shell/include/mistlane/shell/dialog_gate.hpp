// When a page may have the engine open a dialog for it (the print dialog, a
// file chooser). A page can ask for one again the moment the last is
// dismissed (print() in a loop, from any frame), so:
//   - one dialog at a time per window: a request while one is open is
//     dropped;
//   - a dialog opens when the user has clicked, pressed a key or touched the
//     page since the last dialog closed; without that only once in the
//     window's life (a page that prints itself as it loads), never again.
// The dialog itself never holds the window: it closes with it. Every back
// end that shows such dialogs follows this one rule.
#pragma once

namespace mistlane::shell {

class dialog_gate {
public:
    // The user's click, key press or touch reached the page. While a dialog
    // is up it does not count: the user's way out of a dialog must not be
    // what lets the page open the next one.
    void user_input() noexcept {
        if (!m_open) m_input_since_dialog = true;
    }

    // A page asks for a dialog. True: open it now (the gate counts it open
    // until closed()); false: drop the request.
    bool open() noexcept {
        if (m_open) return false;
        if (!m_input_since_dialog) {
            if (m_used_without_input) return false;
            m_used_without_input = true;
        }
        m_input_since_dialog = false;
        m_open = true;
        return true;
    }
    void closed() noexcept { m_open = false; }
    bool is_open() const noexcept { return m_open; }

private:
    bool m_open = false;
    bool m_input_since_dialog = false;
    bool m_used_without_input = false;
};

}  // namespace mistlane::shell
