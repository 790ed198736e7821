#include "win32_process_failure.hpp"

#include "webview2_abi.hpp"

namespace mistlane::shell::win32 {

bool reloads_after_process_failure(int kind) {
    // BROWSER_PROCESS_EXITED would need a new environment and new controllers
    // for every window (the old ones are closed for good); that is not done
    // here, so the windows stay as the runtime leaves them.
    return kind == webview2::process_failed_kind::render_process_exited;
}

}  // namespace mistlane::shell::win32
