// The form of an address that the system opener hands to the default
// handler. Platform-neutral: both openers, and any other hand-over to the
// system's handler, go through it.
#pragma once

#include <string>
#include <string_view>

#include "mistlane/os/opener.hpp"
#include "mistlane/result.hpp"

namespace mistlane::os {

// The URL Standard leaves space, '"', '\', '|' and other characters raw in
// opaque paths (mailto:, tel:), queries and fragments. A handler is started
// with the address in its registered command line ("%1" on Windows, %u in a
// desktop entry), and a handler that passes it on through a shell or a
// command line of its own would split it there. So every character outside
// the URL code points that a command line or a shell could split on is
// percent-encoded: the C0 controls, space, '"', '<', '>', '\', '^', '`',
// '{', '|', '}', DEL and the C1 controls. Percent-encoded, each keeps its
// meaning in a path, a query or a fragment; '%' and everything else stay as
// they are, so an address that holds none of these comes back unchanged and
// a second pass changes nothing.
//
// `address` is a serialised URL. Refused, with the opener's failure text:
// - an address with a NUL inside (every OS interface would cut it there);
// - an address whose authority (after "scheme://") holds such a character:
//   a host cannot be percent-encoded without naming another host. The URL
//   Standard allows '`', '{' and '}' in a domain.
result<std::string, open_error> handler_address(std::string_view address);

// The refusal text for the second case.
inline constexpr std::string_view unsafe_host_refusal =
    "the address's host holds characters that a command line could split on";

}  // namespace mistlane::os
