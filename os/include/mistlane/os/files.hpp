// Small files the shell keeps in the profile folder, read and written so that
// nothing planted at their names (a link to another file, a device, a FIFO, a
// huge file) makes the shell read, block on or overwrite anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "mistlane/result.hpp"

namespace mistlane::os {

// What reading a small file found.
struct file_missing {};
struct file_bytes {
    std::string bytes;
};
// Something is at the name but it is not a regular file of at most the
// limit that could be read: a link, a folder, a device, a FIFO, too large,
// or unreadable. `reason` says which.
struct file_unfit {
    std::string reason;
};
using small_file = std::variant<file_missing, file_bytes, file_unfit>;

// Reads `path` without following a link at its name and without blocking on
// it; only a regular file of at most `max_bytes` is read, and its size is
// checked before reading.
small_file read_small_file(const std::string& path, std::size_t max_bytes);

// Replaces `path` by a file holding `bytes`: written to a new file of a
// random name beside it (created exclusively, never through a link, readable
// by this user only), flushed to the disk and renamed over `path`. A link at
// `path` is replaced itself; what it points to is left alone.
result<void> replace_file(const std::string& path, std::string_view bytes);

// Renames `from` to `to` (a link is moved itself), replacing `to`.
result<void> rename_file(const std::string& from, const std::string& to);

// Renames `from` to `to` (a link is moved itself) only when nothing is at
// `to`: false, with both left as they were, when something is.
result<bool> rename_file_unless_taken(const std::string& from, const std::string& to);

// An advisory lock held on the file `path` (created when missing, never
// through a link) until the object goes. Processes that take the same lock
// wait for each other; nothing else is kept out.
class file_lock {
public:
    file_lock() = default;
    file_lock(file_lock&& other) noexcept : m_handle(other.m_handle) { other.m_handle = invalid; }
    file_lock& operator=(file_lock&& other) noexcept;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    ~file_lock();

    // Waits for the lock.
    static result<file_lock> take(const std::string& path);

private:
    static constexpr std::intptr_t invalid = -1;
    explicit file_lock(std::intptr_t handle) : m_handle(handle) {}
    void release() noexcept;
    std::intptr_t m_handle = invalid;  // a descriptor, or a Windows HANDLE
};

}  // namespace mistlane::os
