// What the shell and its web-process extension (web-extension/) agree on
// about their channel: the limits each side keeps to. Plain C++, so that the
// extension, which links nothing of the shell, includes it too.
#pragma once

#include <cstddef>

namespace mistlane::shell::gtk::extension_protocol {

// The longest line either side sends, its line end not counted. A question
// is "<page id>\t<address>"; the extension does not ask about a longer
// address (the shell then asks the watch when the view reports the main
// frame's request, as for a web process without the extension). Far above
// any address a page navigates to in practice, small enough that a peer
// cannot make the shell hold more than this per connection.
inline constexpr std::size_t max_line = 64 * 1024;

// The answers the shell keeps for a peer that has not taken them. The
// extension asks one question at a time and waits for its answer, so it is
// never owed more than one; a peer owed more is not the extension.
inline constexpr std::size_t max_owed_answers = 16;

// The connections the shell keeps that have not sent the key yet. The
// extension sends it as soon as it connects, one connection per web
// process; past this many, the oldest such connection is dropped, so that a
// program that connects and stays silent cannot make the shell hold a
// descriptor for each of its connections.
inline constexpr std::size_t max_unproven_peers = 8;

}  // namespace mistlane::shell::gtk::extension_protocol
