// Writing to file descriptor 2 without ever stopping the process.
#pragma once

#include <initializer_list>
#include <string_view>

namespace mistlane::os::detail {

// Writes the parts, in order, as one writev() under the standard error
// stream's lock (the stdio lock of stderr, so lines written by stdio users
// in the process do not interleave with ours either). Partial writes are
// continued and EINTR is retried. Nothing happens when there is no stream
// (EBADF), the pipe is closed (EPIPE; the SIGPIPE is absorbed, see the .cpp)
// or the device is full.
void write_stderr(std::initializer_list<std::string_view> parts) noexcept;

// Formats the error number's text (strerror_r) into `buffer`; never allocates.
std::string_view errno_text(int number, char* buffer, std::size_t size) noexcept;

}  // namespace mistlane::os::detail
