// A web view whose page process failed: whether it reloads, and how.
#pragma once

#include <string>
#include <string_view>

namespace mistlane::shell::win32 {

// Whether a ProcessFailed of this COREWEBVIEW2_PROCESS_FAILED_KIND makes the
// view reload its page: only when the main frame's renderer is gone (the
// runtime then shows its error page until something navigates). The runtime
// recovers from the others itself (utility, GPU, ... processes are restarted;
// a hanging renderer may come back; a sub-frame's renderer leaves the page
// in place), except the browser process, after which the whole environment
// would have to be built again.
bool reloads_after_process_failure(int kind);

// What the reload after a renderer's exit does: load again the address of a
// top-level navigation that was under way (the runtime drops it, and a
// reload would repeat the page it was leaving); else repeat the page the
// view has committed; or, when nothing has committed yet (the first load
// died on its way, so there is no page to repeat), load again the address
// that was loading; nothing when that is unknown too.
struct crash_recovery {
    enum class step { reload, navigate, nothing };
    step what = step::nothing;
    std::string address;  // for navigate
};
crash_recovery recovery_after_crash(bool committed, bool under_way, std::string_view loading_address);

}  // namespace mistlane::shell::win32
