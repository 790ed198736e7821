// Profile files on Linux: open(2) with O_NOFOLLOW and O_NONBLOCK, fstat
// before reading, O_CREAT|O_EXCL for the temporary file, fsync, rename(2),
// flock(2).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "mistlane/os/files.hpp"

namespace mistlane::os {

namespace detail {
std::string random_suffix();
}

namespace {

std::string errno_text(int code) { return std::strerror(code); }

class fd_holder {
public:
    explicit fd_holder(int fd) : m_fd(fd) {}
    fd_holder(const fd_holder&) = delete;
    fd_holder& operator=(const fd_holder&) = delete;
    ~fd_holder() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

small_file read_small_file(const std::string& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer; it is refused below as not a regular file.
    fd_holder fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int code = errno;
        if (code == ENOENT) return file_missing{};
        if (code == ELOOP) return file_unfit{"it is a symbolic link"};
        return file_unfit{"cannot open it: " + errno_text(code)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return file_unfit{"cannot look at it: " + errno_text(errno)};
    if (!S_ISREG(st.st_mode)) return file_unfit{"it is not a regular file"};
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > max_bytes) {
        return file_unfit{"it is larger than " + std::to_string(max_bytes) + " bytes"};
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t have = 0;
    // One byte more than the size said, to notice a file that grew since.
    char extra = 0;
    for (;;) {
        const bool in_buffer = have < bytes.size();
        const ssize_t n = in_buffer ? ::read(fd.get(), bytes.data() + have, bytes.size() - have)
                                    : ::read(fd.get(), &extra, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return file_unfit{"cannot read it: " + errno_text(errno)};
        }
        if (n == 0) break;
        if (!in_buffer) return file_unfit{"it grew while it was read"};
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return file_bytes{std::move(bytes)};
}

result<void> replace_file(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".new-" + detail::random_suffix();
    fd_holder fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.get() < 0) return fail("cannot create " + temporary + ": " + errno_text(errno));
    auto give_up = [&](std::string what) {
        const int code = errno;
        ::close(fd.release());
        ::unlink(temporary.c_str());
        return fail(what + ": " + errno_text(code));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up("cannot write " + temporary);
        }
        done += static_cast<std::size_t>(n);
    }
    // On the disk before the rename, so that a crash leaves the old file or
    // the whole new one, never an empty one.
    if (::fsync(fd.get()) != 0) return give_up("cannot write " + temporary + " to the disk");
    if (::close(fd.release()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return fail("cannot write " + temporary + ": " + errno_text(code));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return fail("cannot replace " + path + ": " + errno_text(code));
    }
    // The rename itself reaches the disk with the folder's entry; a failure
    // here leaves a store that is already in place.
    fd_holder folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return {};
}

result<void> rename_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail("cannot rename " + from + ": " + errno_text(errno));
    return {};
}

result<bool> rename_file_unless_taken(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) return fail("cannot rename " + from + ": " + errno_text(errno));
    // A file system without RENAME_NOREPLACE: a hard link is never made over
    // an existing name (and never follows a link at `from`).
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        return fail("cannot rename " + from + ": " + errno_text(errno));
    }
    if (::unlink(from.c_str()) != 0) return fail("cannot rename " + from + ": " + errno_text(errno));
    return true;
}

result<file_lock> file_lock::take(const std::string& path) {
    fd_holder fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.get() < 0) return fail("cannot open the lock " + path + ": " + errno_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("the lock " + path + " is not a regular file");
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return fail("cannot lock " + path + ": " + errno_text(errno));
    }
    return file_lock(fd.release());
}

void file_lock::release() noexcept {
    if (m_handle == invalid) return;
    // Closing the descriptor releases the lock.
    ::close(static_cast<int>(m_handle));
    m_handle = invalid;
}

}  // namespace mistlane::os
