// The fatal paths, watched from outside in a child process: exact stderr
// text, death through the fail-fast service, and no exit handler run.
#include <string>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "mistlane/os/os.hpp"

namespace mistlane::os {
namespace {

struct fatal_row {
    const char* name;
    const char* mode;
    std::string expected_stderr;
};

void PrintTo(const fatal_row& row, std::ostream* os) { *os << row.name; }

class fatal_path : public ::testing::TestWithParam<fatal_row> {};

TEST_P(fatal_path, writes_exact_text_and_fails_fast_without_exit_handlers) {
    const fatal_row& row = GetParam();
    const testing::child_outcome out = testing::run_child(row.mode);
    EXPECT_TRUE(out.fail_fast) << out.how;
    EXPECT_EQ(out.stderr_text, row.expected_stderr);
    EXPECT_EQ(out.stderr_text.find("exit handler ran"), std::string::npos);
}

std::string absurd_text(std::size_t extra) { return std::to_string((std::size_t{1} << 62) + extra); }

INSTANTIATE_TEST_SUITE_P(
    cases, fatal_path,
    ::testing::Values(fatal_row{"fatal", "fatal", "error while running the Mistlane desktop shell: the loop failed\n"},
                      fatal_row{"fatal_with_abort_handler_and_mask", "fatal-caught",
                                "error while running the Mistlane desktop shell: the loop failed\n"},
                      fatal_row{"fatal_message", "fatal-message", "memory allocation of 12 bytes failed\n"},
                      fatal_row{"out_of_memory_array_new", "oom-array",
                                "memory allocation of " + absurd_text(0) + " bytes failed\n"},
                      fatal_row{"out_of_memory_scalar_new", "oom-scalar",
                                "memory allocation of " + absurd_text(3) + " bytes failed\n"},
                      fatal_row{"out_of_memory_aligned_new", "oom-aligned",
                                "memory allocation of " + absurd_text(0) + " bytes failed\n"},
                      fatal_row{"out_of_memory_on_waited_thread", "oom-on-thread",
                                "memory allocation of " + absurd_text(1) + " bytes failed\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(fatal_path_thread, unable_to_create_thread_names_the_os_error) {
    // The same request in this process gives the description that the child
    // must write after the message.
    auto here = run_on_thread_and_wait(std::size_t{1} << 62, "manifest", [] {});
    ASSERT_FALSE(here) << "a thread with an absurd stack was created";
    ASSERT_FALSE(here.error().description.empty());
    const testing::child_outcome out = testing::run_child("thread-fail");
    EXPECT_TRUE(out.fail_fast) << out.how;
    EXPECT_EQ(out.stderr_text, "unable to create thread with 8MiB stack: " + here.error().description + "\n");
    EXPECT_EQ(out.stderr_text.find("exit handler ran"), std::string::npos);
}

TEST(allocation, nothrow_forms_return_null_instead_of_failing) {
    const testing::child_outcome out = testing::run_child("nothrow");
    EXPECT_TRUE(out.exited && out.exit_code == 0) << out.how;
    // The normal exit runs the exit handler after the child's own line.
    EXPECT_EQ(out.stderr_text, "null\nexit handler ran\n");
}

}  // namespace
}  // namespace mistlane::os
