// WebView2 events that the core decides, translated into backend_events calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mistlane/shell/backend.hpp"
#include "webview2_abi.hpp"

namespace mistlane::shell::win32 {

// What a NavigationStarting came to.
struct started_navigation {
    std::string address;
    navigation_answer answer = navigation_answer::proceed;
    std::optional<std::uint64_t> id;  // the runtime's id of the navigation, when it gave one
};

// Numbers the user's inputs, so that one input admits one new-window
// request as a gesture. The runtime says whether a request comes with a user
// gesture (IsUserInitiated) but not from which input, and its documentation
// does not say that a request uses the gesture up: a click handler's loop
// raises one event per window.open, each user initiated. What the system
// says is when the session last received input (GetLastInputInfo): requests
// that see the same last input cannot come from two inputs. Any input counts
// (a move of the mouse too), so more requests may pass while the user moves
// the mouse, never more than the inputs the user makes.
class input_activations {
public:
    // The number of the input received at `last_input_tick`: the same for
    // the same tick, one more at each new tick, never 0.
    std::uint64_t number(std::uint32_t last_input_tick) noexcept;

private:
    std::optional<std::uint32_t> m_tick;
    std::uint64_t m_number = 0;
};
// The number of the session's last input, counted for the process; 0 (the
// input cannot be named) when the system does not say.
std::uint64_t last_input_activation();

// NavigationStarting: cancels only when the core refuses. A hand-over goes
// on: the runtime raises LaunchingExternalUriScheme for it, where it is
// handed over (without that event, the runtime launches it itself). Fills
// `*started` (when given) once the runtime named the address.
HRESULT on_navigation_starting(backend_events& events, window_id id,
                               webview2::ICoreWebView2NavigationStartingEventArgs* args,
                               started_navigation* started = nullptr);
// LaunchingExternalUriScheme: the runtime is about to give an address to
// the program the system has for its scheme, behind a prompt of its own.
// Always cancelled: the address goes to the core as a new-window request
// with the event's user gesture, where the open scheme list, the opener's
// argument-safe form and the limit on requests without a gesture apply.
HRESULT on_launching_external_uri_scheme(backend_events& events, window_id id,
                                         webview2::ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
// NewWindowRequested: marks the request handled (no NewWindow is ever set),
// takes a deferral and completes it once the core's deferred hook answered.
HRESULT on_new_window_requested(backend_events& events, window_id id,
                                webview2::ICoreWebView2NewWindowRequestedEventArgs* args);

}  // namespace mistlane::shell::win32
