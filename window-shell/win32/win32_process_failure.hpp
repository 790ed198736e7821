// A web view whose page process failed: whether it reloads (what it then
// does is the core's crash recovery).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mistlane::shell::win32 {

// Whether a ProcessFailed of this COREWEBVIEW2_PROCESS_FAILED_KIND makes the
// view reload its page: only when the main frame's renderer is gone (the
// runtime then shows its error page until something navigates). The runtime
// recovers from the others itself (utility, GPU, ... processes are restarted;
// a sub-frame's renderer leaves the page in place), except the browser
// process, after which the back end builds the environment and every view
// again, and a renderer that stops answering (below).
bool reloads_after_process_failure(int kind);

// A main frame's renderer that does not answer is reported
// (RENDER_PROCESS_UNRESPONSIVE) again every few seconds for as long as it
// does not, per Microsoft's reference for ProcessFailed; it may come back by
// itself (a long script, a busy machine). One that has not answered for
// unresponsive_limit_ms counts as exited, and the view reloads as after a
// renderer's exit. A report more than unresponsive_gap_ms after the one
// before it, or a load that worked, starts the wait afresh: the renderer
// answered in between.
inline constexpr std::uint64_t unresponsive_limit_ms = 15'000;
inline constexpr std::uint64_t unresponsive_gap_ms = 10'000;
struct unresponsive_watch {
    std::optional<std::uint64_t> since_ms;  // the first report of the run
    std::uint64_t last_ms = 0;              // the latest report
    friend bool operator==(const unresponsive_watch&, const unresponsive_watch&) = default;
};
// Records a report at `now_ms` (a monotonic clock); true when the renderer
// now counts as exited, and then the watch is empty again.
bool unresponsive_counts_as_exited(unresponsive_watch& watch, std::uint64_t now_ms);

// Whether a failed controller creation (the HRESULT its start or its
// completion gave) is worth one more try from a new environment: Microsoft's
// reference for CreateCoreWebView2Controller says to retry upon failure,
// starting again from a new environment, unless the error is
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE) (a running instance on the same
// data folder with other options: it fails again). E_ABORT (the parent
// window went during the creation) has nothing left to retry for.
bool retries_controller_creation(HRESULT failure);

// The diagnostic line (without the tag) for a window whose web view could
// not be built after its browser process exited, with why, and when it is
// tried again: `retry_in_ms` after now (the crash back-off), in whole
// seconds, rounded up.
std::string view_build_failed_line(std::string_view label, std::string_view reason, std::uint32_t retry_in_ms);

}  // namespace mistlane::shell::win32
