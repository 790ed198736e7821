#include "win32_crash_recovery.hpp"

#include "webview2_abi.hpp"

namespace mistlane::shell::win32 {

bool reloads_after_process_failure(int kind) {
    // BROWSER_PROCESS_EXITED would need a new environment and new controllers
    // for every window (the old ones are closed for good); that is not done
    // here, so the windows stay as the runtime leaves them.
    return kind == webview2::process_failed_kind::render_process_exited;
}

crash_recovery recovery_after_crash(bool committed, bool under_way, std::string_view loading_address) {
    if (under_way && !loading_address.empty()) return {crash_recovery::step::navigate, std::string(loading_address)};
    if (committed) return {crash_recovery::step::reload, {}};
    if (loading_address.empty()) return {};
    return {crash_recovery::step::navigate, std::string(loading_address)};
}

}  // namespace mistlane::shell::win32
