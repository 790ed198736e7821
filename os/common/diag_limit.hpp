// What a diagnostic line may cost: lines carry addresses that pages choose,
// and a page can ask for the same failing thing again and again. Both rules
// here are pure (time is passed in), for the OS layers' diag() and for tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mistlane::os::detail {

// Longest address kept in a line. An address is a run of characters without
// blanks that begins with a URL scheme and ':' ("https:", "nope:"); longer
// ones keep their first max_address_bytes bytes (never half a UTF-8
// sequence) followed by the marker, "…[<n> bytes cut]". The rest of the
// line is left as it is.
inline constexpr std::size_t max_address_bytes = 1024;

std::string cut_addresses(std::string_view text);

// At most max_repeats copies of the same line within repeat_window; later
// copies in the window are dropped and counted. Once the window of a line
// with dropped copies has passed, the next line written (of any text) is
// preceded by one line saying how many were dropped:
// "dropped <n> repeats of: <the line's first 160 bytes>…".
// Only the most recent `tracked_lines` distinct lines are remembered.
// Not thread-safe: limited_diag() holds a lock around it.
class repeat_limiter {
public:
    using clock = std::chrono::steady_clock;
    static constexpr unsigned max_repeats = 5;
    static constexpr clock::duration repeat_window = std::chrono::seconds(10);
    static constexpr std::size_t tracked_lines = 16;
    static constexpr std::size_t summary_bytes = 160;

    // The lines to write now, in order: summaries owed, then `line` unless
    // it is dropped.
    std::vector<std::string> admit(std::string line, clock::time_point now);
    // The summaries still owed, as when every window has passed.
    std::vector<std::string> flush();

private:
    // A line is known by its hash and length (a page's lines can be long);
    // `shown` is what a summary names.
    struct entry {
        std::size_t hash = 0;
        std::size_t length = 0;
        std::string shown;
        clock::time_point start;
        unsigned count = 0;    // copies written in this window
        unsigned dropped = 0;  // copies dropped in this window
    };
    static std::string summary(const entry& e);

    std::vector<entry> m_entries;  // oldest first
};

// Cuts the addresses in `text`, passes it through the process's limiter and
// calls `write` for each line that results (without tag or line end), all
// under one lock so that a summary stays next to its line. `flush` writes the
// summaries still owed.
void limited_diag(std::string_view text, void (*write)(std::string_view line) noexcept) noexcept;
void flush_diag(void (*write)(std::string_view line) noexcept) noexcept;

}  // namespace mistlane::os::detail
