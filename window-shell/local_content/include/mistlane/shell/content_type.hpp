// The content type of a local-content response: decided by the content's
// signature first (WHATWG MIME Sniffing), by the path's extension only when
// no signature decides.
#pragma once

#include <string_view>

namespace mistlane::shell::content_type {

// The MIME Sniffing Standard's rules for identifying an unknown MIME type,
// with the sniff-scriptable flag set, over the first 1,445 bytes (the
// resource header). Ends in "text/plain" (no binary data bytes) or
// "application/octet-stream" when no signature matches.
std::string_view sniff(std::string_view body) noexcept;

// The type for the extension of the path's last segment (case-insensitive);
// "text/html" for a path without an extension or with one not in the list.
std::string_view for_extension(std::string_view path) noexcept;

// What the responder sends: a path ending in ".svg" is image/svg+xml without
// looking at the content; otherwise the sniffed type, unless sniffing found
// no signature (octet-stream) or only "text/plain", when the extension
// decides.
std::string_view choose(std::string_view path, std::string_view body) noexcept;

}  // namespace mistlane::shell::content_type
