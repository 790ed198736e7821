// Which navigations a web view shows itself and which leave it for the
// system. A back end whose engine cannot show an address (a mail or
// telephone address, a custom scheme) replaces the page with an error page
// if it lets the navigation go on; it cancels the navigation instead and hands
// the address on as a new-window request, so that the new-window rules decide
// what opens outside and what is refused, with the same lines.
#pragma once

#include <array>
#include <string_view>

#include "mistlane/url/url.hpp"

namespace mistlane::shell {

// True when the web view shows `address` itself: a web address (http,
// https), one the engine makes or reads itself (about, data, blob, file,
// javascript), or one on the back end's local-content scheme `local_scheme`
// (without ":"). An address that does not parse is left to the engine too.
inline bool shown_in_web_view(std::string_view address, std::string_view local_scheme) {
    // javascript: runs in the page that navigates; it is never handed out.
    static constexpr std::array<std::string_view, 7> engine_schemes = {"http", "https", "about",     "data",
                                                                       "blob", "file",  "javascript"};
    auto parsed = url::parse(address);
    if (!parsed) return true;
    const std::string_view scheme = parsed->scheme();
    if (!local_scheme.empty() && scheme == local_scheme) return true;
    for (std::string_view s : engine_schemes)
        if (scheme == s) return true;
    return false;
}

}  // namespace mistlane::shell
