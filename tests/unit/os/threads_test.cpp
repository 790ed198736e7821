#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "mistlane/os/os.hpp"
#include "thread_probe.hpp"

namespace mistlane::os {
namespace {

// Uses most of an 8 MiB stack: fails with the 1-2 MiB default of Windows
// threads or of a small pthread stack.
[[gnu::noinline]] std::size_t use_deep_stack() {
    volatile char block[7u * 1024u * 1024u];
    for (std::size_t i = 0; i < sizeof block; i += 4096) block[i] = static_cast<char>(i);
    std::size_t sum = 0;
    for (std::size_t i = 0; i < sizeof block; i += 4096) sum += static_cast<unsigned char>(block[i]);
    return sum;
}

TEST(run_on_thread_and_wait, runs_on_a_new_named_thread_with_the_big_stack_and_waits) {
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;
    std::size_t stack = 0;
    std::string name;
    bool finished = false;
    auto done = run_on_thread_and_wait(big_stack_bytes, "mistlane-test", [&] {
        worker = std::this_thread::get_id();
        stack = testing::current_stack_size();
        name = testing::current_thread_name();
        (void)use_deep_stack();
        // Still running when the caller would look, unless it waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    ASSERT_TRUE(done) << done.error().description;
    EXPECT_TRUE(finished);
    EXPECT_NE(worker, caller);
    EXPECT_GE(stack, big_stack_bytes);
    EXPECT_EQ(name, "mistlane-test");
}

TEST(run_on_thread_and_wait, the_stack_has_the_requested_size) {
    // Sizes away from the usual defaults (1 MiB on Windows, RLIMIT_STACK,
    // often 8 MiB, on Linux), so only a stack really set to the request
    // passes.
    struct row_t {
        const char* name;
        std::size_t bytes;
    };
    const row_t rows[] = {{"12_mib", 12u << 20}, {"24_mib", 24u << 20}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::size_t stack = 0;
        auto done = run_on_thread_and_wait(row.bytes, "sized", [&] { stack = testing::current_stack_size(); });
        ASSERT_TRUE(done) << done.error().description;
        EXPECT_GE(stack, row.bytes);
        EXPECT_LT(stack, row.bytes + (2u << 20));
    }
}

TEST(run_on_thread_and_wait, long_names_are_cut_and_creation_failure_is_an_error) {
    std::string name;
    auto done = run_on_thread_and_wait(big_stack_bytes, "a-very-long-thread-name",
                                       [&] { name = testing::current_thread_name(); });
    ASSERT_TRUE(done) << done.error().description;
    // Linux keeps 15 bytes; Windows keeps the whole description.
    EXPECT_EQ(std::string("a-very-long-thread-name").rfind(name, 0), 0u) << name;
    EXPECT_GE(name.size(), 15u);

    bool ran = false;
    auto failed = run_on_thread_and_wait(std::size_t{1} << 62, "absurd", [&] { ran = true; });
    ASSERT_FALSE(failed);
    EXPECT_FALSE(ran);
    EXPECT_NE(failed.error().description.find("(os error "), std::string::npos) << failed.error().description;
}

TEST(spawn_detached, runs_the_work_on_another_thread_without_waiting) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    bool ran = false;
    std::thread::id worker;
    std::string name;
    auto started = spawn_detached("mistlane-bg", [&] {
        std::unique_lock<std::mutex> lock(m);
        // Blocks until the caller has returned from spawn_detached, which
        // therefore must not wait for the work.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        worker = std::this_thread::get_id();
        name = testing::current_thread_name();
        ran = true;
        cv.notify_all();
    });
    ASSERT_TRUE(started) << started.error().description;
    std::unique_lock<std::mutex> lock(m);
    EXPECT_FALSE(ran);
    release = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return ran; }));
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(name, "mistlane-bg");
}

}  // namespace
}  // namespace mistlane::os
