// The access check: decides whether a page may invoke a bridge command, from
// the grant table alone. Platform-neutral; writes nothing to diagnostics.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mistlane/manifest/permissions.hpp"

namespace mistlane::shell::access {

// The name of the protocol that serves the shell's local content on both back
// ends: the "mistlane" URI scheme on WebKitGTK (mistlane://localhost), and on
// WebView2 the same name as the host label under .localhost
// (http://mistlane.localhost).
inline constexpr std::string_view served_protocol = "mistlane";

// The bridge's own command for fetching queued channel data (event
// deliveries). Exempt from the check; it only ever returns the invoking web
// view's own queue.
inline constexpr std::string_view channel_fetch_command = "bridge/fetch";

struct local_origin_settings {
    std::string_view plain;  // e.g. "mistlane://localhost"
    std::string_view https;  // the secure variant (may equal plain)
    std::span<const std::string_view> served_protocols;
};

enum class page_kind { local, remote };

// Classifies the invoking document's address. Anything that does not parse
// (an empty address included) is remote.
page_kind classify(std::string_view page_address, const local_origin_settings& origin);

// Glob over a whole text: "*" any run, "?" one character, "[abc]", "[a-z]"
// and "[!a]" one character of (or not of) a set. A malformed set ("[" with
// no closing "]") matches a literal "[". Works on bytes.
bool glob_match(std::string_view pattern, std::string_view text) noexcept;

// A bridge identifier split at its first separator: "windows/get-title" ->
// {"windows", "get-title"}. No separator: module empty, command the whole.
struct identifier_parts {
    std::string_view module;
    std::string_view command;
};
identifier_parts split_identifier(std::string_view identifier) noexcept;

struct invocation {
    std::string_view identifier;  // the bridge identifier the page sent
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view page_address;  // from the engine
};

enum class outcome {
    allowed,      // passed; `entries` holds the grant entries that hold
    refused,      // `message` is the refusal text for the page
    not_covered,  // a local page's name that is no module command
    exempt,       // the bridge's own channel-fetch command
};

struct decision {
    outcome result = outcome::refused;
    std::vector<const manifest::grant_entry*> entries;
    std::string message;
};

decision check(const manifest::permission_data& permissions, const local_origin_settings& origin,
               const invocation& call);

// "Command " + identifier + " not allowed by ACL"
std::string refusal_message(std::string_view identifier);
// "Command " + name + " not found"
std::string not_found_message(std::string_view name);

}  // namespace mistlane::shell::access
