#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "debug_switch.hpp"
#include "env_helper.hpp"

namespace mistlane::shell {
namespace {

struct switch_row {
    const char* name;
    os::env_value value;
    bool on;
};

TEST(debug_switch, decision_follows_the_value_untrimmed_and_unfolded) {
    const switch_row rows[] = {
        {"unset", os::env_not_set{}, false},      {"not_unicode", os::env_not_unicode{}, false},
        {"empty", os::env_text{""}, false},       {"zero", os::env_text{"0"}, false},
        {"one", os::env_text{"1"}, true},         {"double_zero", os::env_text{"00"}, true},
        {"space_zero", os::env_text{" 0"}, true}, {"zero_space", os::env_text{"0 "}, true},
        {"false", os::env_text{"false"}, true},   {"no", os::env_text{"no"}, true},
        {"off", os::env_text{"off"}, true},       {"zero_nul", os::env_text{std::string("0\0", 2)}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(debug_enabled_for(row.value), row.on);
    }
}

TEST(debug_switch, the_variable_is_read_once_on_the_first_query) {
    // The only test in this program that queries the switch: its first call
    // happens here, from several threads at once.
    testing::set_env("MISTLANE_DESKTOP_DEBUG", "yes");
    std::atomic<int> go{0};
    std::atomic<int> on{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            while (go.load() == 0) {}
            if (debug_enabled()) ++on;
        });
    }
    go = 1;
    for (auto& t : threads) t.join();
    EXPECT_EQ(on.load(), 8);

    // Later changes have no effect.
    testing::set_env("MISTLANE_DESKTOP_DEBUG", "0");
    EXPECT_TRUE(debug_enabled());
    testing::set_env("MISTLANE_DESKTOP_DEBUG", nullptr);
    EXPECT_TRUE(debug_enabled());
}

}  // namespace
}  // namespace mistlane::shell
