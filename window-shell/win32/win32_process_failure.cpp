#include "win32_process_failure.hpp"

#include "webview2_abi.hpp"

namespace mistlane::shell::win32 {

bool reloads_after_process_failure(int kind) {
    // BROWSER_PROCESS_EXITED closes every view for good: the back end builds
    // a new environment and new views instead (recover_from_browser_exit).
    return kind == webview2::process_failed_kind::render_process_exited;
}

bool unresponsive_counts_as_exited(unresponsive_watch& watch, std::uint64_t now_ms) {
    if (!watch.since_ms || now_ms < watch.last_ms || now_ms - watch.last_ms > unresponsive_gap_ms) {
        watch.since_ms = now_ms;  // the first report of a new run
    }
    watch.last_ms = now_ms;
    if (now_ms - *watch.since_ms < unresponsive_limit_ms) return false;
    watch = unresponsive_watch{};
    return true;
}

bool retries_controller_creation(HRESULT failure) {
    return FAILED(failure) && failure != HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && failure != E_ABORT;
}

std::string view_build_failed_line(std::string_view label, std::string_view reason, std::uint32_t retry_in_ms) {
    std::string line = "could not build the web view of the window \"";
    line += label;
    line += "\": ";
    line += reason;
    if (retry_in_ms == 0) {
        line += "; trying again now";
    } else {
        const std::uint32_t seconds = retry_in_ms / 1000 + (retry_in_ms % 1000 != 0 ? 1 : 0);
        line += "; trying again in " + std::to_string(seconds) + " s";
    }
    return line;
}

}  // namespace mistlane::shell::win32
