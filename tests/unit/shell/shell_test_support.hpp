// What the window-shell and shell-logic tests share: a fake system opener,
// captured diagnostic lines and fatal calls, and a run of the window shell
// over the simulated back end with a scripted scenario.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mistlane/content/embedded.hpp"
#include "mistlane/manifest/manifest.hpp"
#include "mistlane/os/opener.hpp"
#include "mistlane/shell/sim_backend.hpp"
#include "mistlane/shell/window_shell.hpp"

namespace mistlane::shell::testing {

// Records every address; fails with `failure` when it is set.
struct opener_log {
    std::vector<std::string> opened;
    std::optional<std::string> failure;
};

class fake_opener final : public os::opener {
public:
    explicit fake_opener(std::shared_ptr<opener_log> log) : m_log(std::move(log)) {}
    result<void, os::open_error> open(std::string_view address) override {
        m_log->opened.emplace_back(address);
        if (m_log->failure) return unexpected<os::open_error>{os::open_error{*m_log->failure, 2}};
        return {};
    }

private:
    std::shared_ptr<opener_log> m_log;
};

struct fatal_call {
    std::string message;
    std::string description;
};

inline manifest::manifest test_manifest() {
    return manifest::create_manifest(content::embedded_table(), content::default_window_icon());
}

}  // namespace mistlane::shell::testing
