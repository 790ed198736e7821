#include "new_window_handler.hpp"

#include <string>

#include "mistlane/shell/access.hpp"

namespace mistlane::shell {

bool in_open_scope(std::string_view address) noexcept {
    // The access check's matcher: the scope is written in the same patterns
    // as the grant table's addresses.
    for (std::string_view pattern : open_scope)
        if (access::glob_match(pattern, address)) return true;
    return false;
}

new_window_response new_window_handler::operator()(new_window_request request) const {
    const std::string_view address = request.address.href();
    auto failure_line = [&](std::string_view reason) {
        std::string line;
        line.reserve(32 + 2 * address.size() + reason.size());
        line.append("could not open ").append(address).append(" externally: ").append(reason);
        m_diag(line);
    };
    if (!in_open_scope(address)) {
        failure_line(std::string("Not allowed to open url ").append(address));
    } else if (os::opener* opener = m_app.opener(); opener == nullptr) {
        failure_line("no system opener is registered");
    } else if (auto opened = opener->open(address); !opened) {
        failure_line(opened.error().text);
    }
    // The features (position, size) are of no use: no window opens.
    return new_window_response::deny;
}

}  // namespace mistlane::shell
