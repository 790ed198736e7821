// A web view whose page process failed: whether it reloads (what it then
// does is the core's crash recovery).
#pragma once

namespace mistlane::shell::win32 {

// Whether a ProcessFailed of this COREWEBVIEW2_PROCESS_FAILED_KIND makes the
// view reload its page: only when the main frame's renderer is gone (the
// runtime then shows its error page until something navigates). The runtime
// recovers from the others itself (utility, GPU, ... processes are restarted;
// a hanging renderer may come back; a sub-frame's renderer leaves the page
// in place), except the browser process, after which the whole environment
// would have to be built again.
bool reloads_after_process_failure(int kind);

}  // namespace mistlane::shell::win32
