// How long a view waits before it reloads after its web process has died.
// The windows have no browser controls, so a view whose page process is
// gone reloads by itself: at once the first time, then after 1, 2, 4 ... and
// at most 30 seconds while crashes follow one another without a load
// finishing in between, so that a page that always crashes does not keep the
// machine busy. Every back end follows this one rule.
#pragma once

#include <algorithm>
#include <cstdint>

namespace mistlane::shell {

// `crashes_before`: crashes since the view last finished a load, not counting
// this one.
constexpr std::uint32_t reload_delay_after_crash_ms(std::uint32_t crashes_before) noexcept {
    if (crashes_before == 0) return 0;
    const std::uint32_t doublings = std::min<std::uint32_t>(crashes_before - 1, 5);
    return std::min<std::uint32_t>(1000u << doublings, 30000u);
}

}  // namespace mistlane::shell
