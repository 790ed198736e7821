/*
 * Splits a peer's byte stream into lines and queues an answer for each line after the key. The
 * receiving method hands whole lines to line_done and keeps an unfinished tail for the next call.
 * Answers stay queued until the caller reports them written.
 */
#include "gtk_extension_peer.hpp"

#include <glib.h>

#include "extension_protocol.hpp"

namespace mistlane::shell::gtk {

bool extension_peer_state::received(std::string_view bytes, const ask_fn& ask) {
    if (m_dropped) return false;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        const std::size_t cap = m_proven ? extension_protocol::max_line : m_key.size();
        // Tested before the append, and on unfinished lines too: with a 32-character key, 20 bytes
        // held plus 13 new ones make 33 and end the connection.
        if (m_line.size() + piece.size() > cap) {
            m_dropped = true;
            return false;
        }
        m_line.append(piece);
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
        if (!line_done(ask)) {
            m_dropped = true;
            return false;
        }
    }
    return true;
}

bool extension_peer_state::line_done(const ask_fn& ask) {
    const std::string line = std::move(m_line);
    // A moved-from string has no guaranteed content, so it is emptied for the next line.
    m_line.clear();
    if (!m_proven) {
        if (line != m_key) return false;
        m_proven = true;
        return true;
    }
    const auto tab = line.find('\t');
    guint64 page_id = 0;
    bool go_on = true;
    // Only the first tab splits the line; later ones stay in the address.
    if (tab != std::string::npos &&
        g_ascii_string_to_unsigned(line.substr(0, tab).c_str(), 10, 0, G_MAXUINT64, &page_id, nullptr)) {
        go_on = ask(page_id, std::string_view(line).substr(tab + 1));
    }
    // If 3 bytes are then owed, (3 + 1) / 2 counts 2 answers.
    m_owed.append(go_on ? "1\n" : "0\n");
    // Each answer is two bytes; a part-written one counts as owed.
    return (m_owed.size() + 1) / 2 <= extension_protocol::max_owed_answers;
}

// Invalidates any view from owed(), so callers must fetch it again.
void extension_peer_state::wrote(std::size_t bytes) { m_owed.erase(0, bytes); }

}  // namespace mistlane::shell::gtk
