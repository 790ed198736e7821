#include "new_window_handler.hpp"

#include <string>

namespace mistlane::shell {
namespace {

// "*" matches any run (also empty); every other character itself. Iterative
// with one backtrack point, so no pattern costs more than linear passes.
bool wildcard_match(std::string_view pattern, std::string_view text) noexcept {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool in_open_scope(std::string_view address) noexcept {
    for (std::string_view pattern : open_scope)
        if (wildcard_match(pattern, address)) return true;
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
