// The local-content origin's responder: a pure function from a request to a
// response, answered from the embedded content table. Platform-neutral; each
// back end hands it the requests its web view makes to the origin.
#pragma once

#include <string_view>

#include "mistlane/manifest/manifest.hpp"
#include "mistlane/shell/backend.hpp"

namespace mistlane::shell::local_content {

// request_address: the whole request URL as the engine gives it (e.g.
// "mistlane://localhost/index.html?x#y"). requesting_origin: the origin of the
// window that made the request, scheme and host without a trailing slash.
local_response respond(const manifest::content_table& table,
                       const manifest::security_settings& security,
                       std::string_view request_address,
                       std::string_view requesting_origin);

}  // namespace mistlane::shell::local_content
