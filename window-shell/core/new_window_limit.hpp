// How many new-window requests without a user gesture one window may hand
// on. One request per user activation (a click, a key press, a touch) goes
// through as a gesture; later requests of the same activation count as
// without one, as a browser uses up a click's activation at its first
// window.open (otherwise a click handler with a loop starts a program per
// turn). Of the requests without a gesture, a burst of `burst` within `span` does (sign-in
// flows open their window after an asynchronous step, when the gesture has
// passed), and the rest until the span is over are dropped and counted.
// Each request is handed to the system's browser or mail program, so
// without this a page could start thousands of programs.
//
// Pure: the time comes in. The window shell keeps one per window, on the
// loop thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mistlane::shell::detail {

class new_window_limit {
public:
    using clock = std::chrono::steady_clock;
    static constexpr unsigned burst = 3;
    static constexpr clock::duration span = std::chrono::seconds(10);

    // True when the request goes on to the window's hook. `activation`
    // names the user input that `user_gesture` comes from (window_features),
    // numbered in the order of the inputs; 0 when the back end cannot tell,
    // and then each such request is an activation of its own. A request of
    // an activation no newer than the last one used counts as without a
    // gesture. `dropped` is set to the count of requests
    // dropped in a span that has passed, when this call closes it, so that
    // one line can say so.
    bool admit(bool user_gesture, std::uint64_t activation, clock::time_point now, std::optional<std::size_t>& dropped);
    // The count dropped in the span still open (and forgets it); called when
    // the window goes.
    std::optional<std::size_t> take_dropped();

private:
    std::optional<clock::time_point> m_start;  // of the span; none before the first request without a gesture
    unsigned m_passed = 0;
    std::size_t m_dropped = 0;
    std::uint64_t m_used_activation = 0;  // the newest activation a request used up
};

// The line that reports `count` dropped requests.
std::string dropped_new_windows_line(std::size_t count);

}  // namespace mistlane::shell::detail
