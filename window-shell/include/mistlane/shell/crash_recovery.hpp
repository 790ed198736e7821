// What a web view does when its page's renderer dies. The windows have no
// browser controls, so a view whose page process is gone reloads by itself:
// at once the first time, then after 1, 2, 4 ... and at most 30 seconds
// while crashes follow one another, so that a page that always crashes does
// not keep the machine busy. A run of crashes ends only when a load that
// worked has stayed up for page_stable_after_ms: a page that crashes right
// after loading keeps the growing delay. Every back end keeps one
// crash_state per view and changes it only through these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mistlane::shell {

// How long a page that loaded must stay up before its next crash counts as
// the first of a new run.
inline constexpr std::uint64_t page_stable_after_ms = 30'000;

// The view's record of crashes; times are milliseconds on a monotonic clock.
struct crash_state {
    std::uint32_t crashes_in_row = 0;
    // When the last load that worked finished, unless a crash came since.
    std::optional<std::uint64_t> up_since_ms;
    friend bool operator==(const crash_state&, const crash_state&) = default;
};

// What the view had when its renderer died.
struct crash_facts {
    bool committed = false;            // some document of the view has committed
    bool under_way = false;            // a top-level navigation was on its way, not yet committed
    std::string_view loading_address;  // that navigation's address, or the last one asked for
    std::uint64_t now_ms = 0;
};

// What the view does after the delay.
struct crash_recovery {
    enum class step { reload, navigate, nothing };
    step what = step::nothing;
    std::string address;  // for navigate
    std::uint32_t delay_ms = 0;
    friend bool operator==(const crash_recovery&, const crash_recovery&) = default;
};

// The delay before the reload of a crash with `crashes_before` crashes of
// the same run before it.
constexpr std::uint32_t reload_delay_after_crash_ms(std::uint32_t crashes_before) noexcept {
    if (crashes_before == 0) return 0;
    const std::uint32_t doublings = crashes_before - 1 < 5 ? crashes_before - 1 : 5;
    const std::uint32_t delay = 1000u << doublings;
    return delay < 30000u ? delay : 30000u;
}

// A top-level load finished; `worked` is false for an error page (the
// engine finishes a failed load too), which never ends a run of crashes.
crash_state after_load_finished(crash_state state, bool worked, std::uint64_t now_ms);

// The renderer died: the next state and what to do. The step is decided
// now, from what the view had: load again the address of a top-level
// navigation that was under way (the engine drops it, and a reload would
// repeat the page it was leaving); else repeat the committed page; or, when
// nothing has committed yet (the first load died on its way), load again the
// address that was loading; nothing when that is unknown too.
struct crash_decision {
    crash_state next;
    crash_recovery recovery;
};
crash_decision after_crash(const crash_state& state, const crash_facts& facts);

}  // namespace mistlane::shell
