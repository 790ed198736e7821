#include "mistlane/shell/crash_recovery.hpp"

#include <cstdint>

namespace mistlane::shell {

crash_state after_load_finished(crash_state state, bool worked, std::uint64_t now_ms) {
    if (worked) state.up_since_ms = now_ms;
    return state;
}

crash_decision after_crash(const crash_state& state, const crash_facts& facts) {
    crash_decision out;
    out.next = state;
    // A page that stayed up long enough starts a new run.
    if (state.up_since_ms && facts.now_ms >= *state.up_since_ms &&
        facts.now_ms - *state.up_since_ms >= page_stable_after_ms) {
        out.next.crashes_in_row = 0;
    }
    out.recovery.delay_ms = reload_delay_after_crash_ms(out.next.crashes_in_row);
    if (out.next.crashes_in_row != UINT32_MAX) ++out.next.crashes_in_row;
    out.next.up_since_ms.reset();

    using step = crash_recovery::step;
    if (facts.under_way && !facts.loading_address.empty()) {
        out.recovery.what = step::navigate;
        out.recovery.address = std::string(facts.loading_address);
    } else if (facts.committed) {
        out.recovery.what = step::reload;
    } else if (!facts.loading_address.empty()) {
        out.recovery.what = step::navigate;
        out.recovery.address = std::string(facts.loading_address);
    }
    return out;
}

}  // namespace mistlane::shell
