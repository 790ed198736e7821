// The navigation watch of the main window: lets every navigation proceed
// and, with diagnostics on, reports those that leave the web application.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "mistlane/url/url.hpp"
#include "services.hpp"

namespace mistlane::shell {

// Whether a navigation stays on the web application: https on one of the
// allowed hosts, or any scheme on the start host. Hosts compare whole and
// byte for byte; ports never matter.
bool is_web_app_address(const url::url& address, const std::optional<std::string>& start_host) noexcept;

class navigation_watch {
public:
    navigation_watch(std::optional<std::string> start_host, std::function<bool()> switch_on, diag_fn diag)
        : m_start_host(std::move(start_host)), m_switch_on(std::move(switch_on)), m_diag(std::move(diag)) {}

    // Always true.
    bool operator()(const url::url& address) const;

private:
    std::optional<std::string> m_start_host;
    std::function<bool()> m_switch_on;
    diag_fn m_diag;
};

}  // namespace mistlane::shell
