// How many new-window requests without a user gesture one window may hand
// on. Every request that comes from a user gesture (a click, a key) goes
// through; of the others, a burst of `burst` within `span` does (sign-in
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
#include <optional>
#include <string>

namespace mistlane::shell::detail {

class new_window_limit {
public:
    using clock = std::chrono::steady_clock;
    static constexpr unsigned burst = 3;
    static constexpr clock::duration span = std::chrono::seconds(10);

    // True when the request goes on to the window's hook. `dropped` is set
    // to the count of requests dropped in a span that has passed, when this
    // call closes it, so that one line can say so.
    bool admit(bool user_gesture, clock::time_point now, std::optional<std::size_t>& dropped);
    // The count dropped in the span still open (and forgets it); called when
    // the window goes.
    std::optional<std::size_t> take_dropped();

private:
    std::optional<clock::time_point> m_start;  // of the span; none before the first request without a gesture
    unsigned m_passed = 0;
    std::size_t m_dropped = 0;
};

// The line that reports `count` dropped requests.
std::string dropped_new_windows_line(std::size_t count);

}  // namespace mistlane::shell::detail
