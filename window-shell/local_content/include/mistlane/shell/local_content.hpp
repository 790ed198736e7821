// The local-content origin's responder: a pure function from a request to a
// response, answered from the embedded content table. Platform-neutral; each
// back end hands it the requests its web view makes to the origin.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mistlane/manifest/manifest.hpp"
#include "mistlane/shell/backend.hpp"

// The namespace is local_responder, not local_content: mistlane::shell already
// has the struct local_content (a window's local path, window_shell.hpp), and
// a namespace cannot share its name.
namespace mistlane::shell::local_responder {

// The request's path as the responder looks it up: query and fragment
// dropped, origin part dropped, one trailing "/" dropped, percent-decoded
// (invalid UTF-8 replaced by U+FFFD), "" -> "index.html", otherwise without
// its leading "/". Also the text after "asset not found: " in a 500 answer.
std::string normalise_path(std::string_view request_address);

// The longest request path (the address without origin, query and
// fragment, before decoding) that is looked up. The table's keys are short
// names; a longer path is answered at once with the "asset not found" 500
// answer, naming its first shown_path_bytes bytes followed by "\u2026", so
// that a page cannot make each request copy and decode megabytes.
inline constexpr std::size_t max_path_bytes = 4096;
inline constexpr std::size_t shown_path_bytes = 256;

// request_address: the whole request URL as the engine gives it (e.g.
// "mistlane://localhost/index.html?x#y"). requesting_origin: the origin of the
// window that made the request, scheme and host without a trailing slash.
local_response respond(const manifest::content_table& table, const manifest::security_settings& security,
                       std::string_view request_address, std::string_view requesting_origin);

}  // namespace mistlane::shell::local_responder
