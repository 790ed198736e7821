// The page bridge's transport over the runtime's web messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mistlane/shell/backend.hpp"

namespace mistlane::shell::win32 {

// The page sends "<id>\n<message>" with chrome.webview.postMessage; the reply
// goes back as "\x01mistlane-bridge\x01<id>\x01<reply JSON text>".
std::string bridge_transport_source();
struct bridge_envelope {
    std::uint64_t id = 0;
    std::string message;
};
std::optional<bridge_envelope> parse_bridge_envelope(std::string_view text);
std::string bridge_reply(std::uint64_t id, const bridge_answer& answer);

}  // namespace mistlane::shell::win32
