// What a test can learn about the calling thread from the OS.
#pragma once

#include <cstddef>
#include <string>

namespace mistlane::os::testing {

// The size of the calling thread's stack as the OS reserved it.
std::size_t current_stack_size();
// The calling thread's name as the OS reports it ("" when it has none).
std::string current_thread_name();

}  // namespace mistlane::os::testing
