#include "stderr_writer.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <pthread.h>
#include <sys/uio.h>
#include <time.h>

namespace mistlane::os::detail {
namespace {

constexpr std::size_t max_parts = 8;
// How long a full non-blocking stream is waited for before the line is dropped.
constexpr int nonblocking_wait_ms = 1000;

// SIGPIPE handling: a write into a pipe without a reader raises SIGPIPE for
// the writing thread, whose default action ends the process. Changing the
// process-wide disposition would change behaviour for every other writer in
// the process (GLib, WebKit's helpers, the libraries they load), so instead
// the signal is blocked for this thread only for the duration of the write;
// if the write reports EPIPE, the SIGPIPE it generated is now pending on
// this thread and is consumed with a zero-timeout sigtimedwait() before the
// old mask comes back. A SIGPIPE that was already pending beforehand is left
// alone. send(MSG_NOSIGNAL) would avoid the signal only when fd 2 is a
// socket; a terminal or pipe is the usual case.
class sigpipe_guard {
public:
    sigpipe_guard() noexcept {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old) == 0;
        if (m_blocked) {
            sigset_t pending;
            sigemptyset(&pending);
            m_was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        }
    }
    void saw_epipe() noexcept { m_epipe = true; }
    ~sigpipe_guard() {
        if (!m_blocked) return;
        if (m_epipe && !m_was_pending) {
            const timespec zero{};
            int rc;
            do {
                rc = sigtimedwait(&m_pipe, nullptr, &zero);
            } while (rc == -1 && errno == EINTR);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    sigpipe_guard(const sigpipe_guard&) = delete;
    sigpipe_guard& operator=(const sigpipe_guard&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_blocked = false;
    bool m_was_pending = false;
    bool m_epipe = false;
};

class stderr_lock {
public:
    stderr_lock() noexcept { flockfile(stderr); }
    ~stderr_lock() { funlockfile(stderr); }
    stderr_lock(const stderr_lock&) = delete;
    stderr_lock& operator=(const stderr_lock&) = delete;
};

}  // namespace

void write_stderr(std::initializer_list<std::string_view> parts) noexcept {
    iovec vec[max_parts];
    int count = 0;
    for (std::string_view part : parts) {
        if (part.empty() || count == static_cast<int>(max_parts)) continue;
        vec[count].iov_base = const_cast<char*>(part.data());
        vec[count].iov_len = part.size();
        ++count;
    }
    const int saved_errno = errno;
    stderr_lock lock;
    sigpipe_guard guard;
    iovec* next = vec;
    while (count > 0) {
        const ssize_t written = writev(2, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{2, POLLOUT, 0};
                if (poll(&p, 1, nonblocking_wait_ms) > 0 && (p.revents & POLLOUT)) continue;
                break;
            }
            if (errno == EPIPE) guard.saw_epipe();
            break;  // EBADF, EPIPE, ENOSPC, EIO...: the line is dropped
        }
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    errno = saved_errno;
}

std::string_view errno_text(int number, char* buffer, std::size_t size) noexcept {
    // The GNU strerror_r returns a pointer that may or may not be `buffer`.
    const char* text = strerror_r(number, buffer, size);
    return text != nullptr ? std::string_view(text) : std::string_view("unknown error");
}

}  // namespace mistlane::os::detail
