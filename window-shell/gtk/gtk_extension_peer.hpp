// One connection of the web-process extension's channel, without its I/O:
// the lines it sent, the answers it is owed, and when it must go
// (gtk_extension_channel.cpp does the reading and writing).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mistlane::shell::gtk {

class extension_peer_state {
public:
    // The watch's answer to a question about page `page_id`: true lets the
    // document request go on.
    using ask_fn = std::function<bool(std::uint64_t page_id, std::string_view address)>;

    explicit extension_peer_state(std::string key) : m_key(std::move(key)) {}

    // Takes bytes the peer sent, in any pieces. Its first line must be the
    // key; each later line "<page id>\t<address>" is a question, answered
    // "1\n" or "0\n" through `ask` (a line that is not a question gets "1\n":
    // the request goes on, as without the extension). False when the peer
    // must be dropped: its first line is not the key, a line grows past its
    // cap (the key's length for the first line, extension_protocol::max_line
    // after it; checked before a line end arrives, so nothing past the cap
    // is ever kept), or it is owed more than extension_protocol::
    // max_owed_answers answers. After false, nothing more is taken.
    bool received(std::string_view bytes, const ask_fn& ask);

    // The answers not written yet, and how many bytes of them were written.
    std::string_view owed() const noexcept { return m_owed; }
    void wrote(std::size_t bytes);

    bool proven() const noexcept { return m_proven; }

private:
    bool line_done(const ask_fn& ask);

    std::string m_key;
    std::string m_line;  // the line so far, without its end
    std::string m_owed;
    bool m_proven = false;
    bool m_dropped = false;
};

}  // namespace mistlane::shell::gtk
