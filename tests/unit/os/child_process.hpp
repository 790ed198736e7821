// Starts tests/unit/os's helper program (os_child) in a given mode and
// reports how it ended and what it wrote to stderr.
#pragma once

#include <string>
#include <string_view>

namespace mistlane::os::testing {

struct child_outcome {
    std::string stderr_text;
    // Ended through the fail-fast service: Linux killed by SIGABRT, Windows
    // exit status 0xC0000409.
    bool fail_fast = false;
    bool exited = false;  // ended normally with `exit_code`
    int exit_code = -1;
    std::string how;  // a readable account, for failure messages
};

child_outcome run_child(std::string_view mode);

}  // namespace mistlane::os::testing
