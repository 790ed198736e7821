// The local-content origin: requests under it are answered from the shell's
// embedded content through the runtime's WebResourceRequested event.
#pragma once

#include <string>
#include <string_view>

#include "mistlane/shell/backend.hpp"

namespace mistlane::shell::win32 {

// The host label of the local-content origin, the same for every window.
inline constexpr std::string_view local_host = "mistlane.localhost";
// "name: value" lines joined by CRLF, as CreateWebResourceResponse takes them.
std::wstring response_header_block(const local_response& response);

}  // namespace mistlane::shell::win32
