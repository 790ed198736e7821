// Diagnostic lines and the fatal path on Linux.
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "mistlane/os/os.hpp"
#include "../common/diag_limit.hpp"
#include "stderr_writer.hpp"

namespace mistlane::os {
namespace {

[[noreturn]] void fail_fast() noexcept {
    // abort() raises SIGABRT; a handler installed by a library could catch it
    // and carry on, or a blocked mask could delay it. Put the default action
    // back and unblock the signal first, so the process ends here without
    // running exit handlers.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
    sigset_t abort_set;
    sigemptyset(&abort_set);
    sigaddset(&abort_set, SIGABRT);
    pthread_sigmask(SIG_UNBLOCK, &abort_set, nullptr);
    std::abort();
}

}  // namespace

namespace {
void write_line(std::string_view line) noexcept { detail::write_stderr({diag_tag, line, "\n"}); }
}  // namespace

void diag(std::string_view text) noexcept { detail::limited_diag(text, write_line); }

void diag_flush() noexcept { detail::flush_diag(write_line); }

void claim_standard_streams() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;  // open: the stream the user gave
        // open() returns the lowest free number, which is `fd` itself when
        // the lower ones are open; anything else is moved there.
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd < 0) return;  // nothing better to offer; lines are dropped on write
        if (null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

void fatal(std::string_view message, std::string_view description) noexcept {
    detail::write_stderr({message, ": ", description, "\n"});
    fail_fast();
}

void fatal_message(std::string_view message) noexcept {
    detail::write_stderr({message, "\n"});
    fail_fast();
}

}  // namespace mistlane::os
