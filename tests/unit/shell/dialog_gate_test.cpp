// When a page may have the engine open a dialog for it.
#include "mistlane/shell/dialog_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mistlane::shell {
namespace {

TEST(dialog_gate, one_at_a_time_and_only_after_the_user_acts) {
    // 'o': the page asks for a dialog; 'c': the open one closes; 'i': user
    // input on the page. `expected` holds the answer to each 'o'.
    struct row {
        const char* name;
        std::string steps;
        std::vector<bool> expected;
    };
    const row rows[] = {
        {"the first request without input opens", "o", {true}},
        {"requests while one is open are dropped", "ooo", {true, false, false}},
        {"input does not open a second at once", "oio", {true, false}},
        {"without input only once", "ococo", {true, false, false}},
        {"after input the next opens", "ocio", {true, true}},
        {"input counts once", "ocioco", {true, true, false}},
        {"input while a dialog is up does not count later", "oicoo", {true, false, false}},
        {"a first dialog after input leaves the one without for later", "iococo", {true, true, false}},
        {"a print loop with a click between each dialog", "ocioocioo", {true, true, false, true, false}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        dialog_gate gate;
        std::vector<bool> got;
        for (char step : r.steps) {
            if (step == 'o') got.push_back(gate.open());
            if (step == 'c' || step == 'C') gate.closed();
            if (step == 'i') gate.user_input();
        }
        EXPECT_EQ(got, r.expected);
    }
}

}  // namespace
}  // namespace mistlane::shell
