#include "navigation_watch.hpp"

#include <cstring>
#include <string_view>

#include "mistlane/build_settings.hpp"

namespace mistlane::shell {
namespace {

bool same_bytes(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

bool is_web_app_address(const url::url& address, const std::optional<std::string>& start_host) noexcept {
    // Borrowed from the parsed address: no copies.
    const std::optional<std::string_view> host = address.host_text();
    if (!host) return false;
    if (same_bytes(address.scheme(), "https"))
        for (std::string_view allowed : build::allowed_hosts)
            if (same_bytes(allowed, *host)) return true;
    return start_host && same_bytes(*start_host, *host);
}

bool navigation_watch::operator()(const url::url& address) const {
    // Off: the address is not looked at and nothing is allocated.
    if (!m_switch_on()) return true;
    if (is_web_app_address(address, m_start_host)) return true;
    constexpr std::string_view prefix = "off-origin navigation: ";
    const std::string_view href = address.href();
    std::string line;
    line.reserve(prefix.size() + href.size());
    line.append(prefix).append(href);
    m_diag(line);
    return true;
}

}  // namespace mistlane::shell
