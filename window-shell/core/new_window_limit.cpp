#include "new_window_limit.hpp"

namespace mistlane::shell::detail {

bool new_window_limit::admit(bool user_gesture, std::uint64_t activation, clock::time_point now,
                             std::optional<std::size_t>& dropped) {
    dropped.reset();
    if (user_gesture && activation != 0) {
        // The first request of an activation uses it up. Back ends number
        // activations in the order of the inputs, so a request that names
        // one no newer than the last used comes from an input that is
        // used up too: as in a browser, using an activation up ends every
        // activation before it (a request of an earlier click that arrives
        // after a later click's request gets no gesture of its own).
        if (activation <= m_used_activation) user_gesture = false;
        else m_used_activation = activation;
    }
    if (m_start && now - *m_start >= span) {
        if (m_dropped > 0) dropped = m_dropped;
        m_start.reset();
        m_passed = 0;
        m_dropped = 0;
    }
    if (user_gesture) return true;
    if (!m_start) m_start = now;
    if (m_passed < burst) {
        ++m_passed;
        return true;
    }
    ++m_dropped;
    return false;
}

std::optional<std::size_t> new_window_limit::take_dropped() {
    std::optional<std::size_t> out;
    if (m_dropped > 0) out = m_dropped;
    m_dropped = 0;
    return out;
}

std::string dropped_new_windows_line(std::size_t count) {
    return "dropped " + std::to_string(count) + " new-window request" + (count == 1 ? "" : "s") +
           " without a user gesture (at most " + std::to_string(new_window_limit::burst) + " within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(new_window_limit::span).count()) +
           " s are handed on)";
}

}  // namespace mistlane::shell::detail
