/*
 * Spawns os_child with its stderr on a pipe, drains the pipe until end of file or a deadline, and
 * then reaps the child and turns its wait status into a child_outcome. Reading comes before
 * waiting because a child that fills the pipe blocks in its write and could not exit. The
 * environment is copied so that one sanitizer option can be added to it, and the sanitizer's own
 * lines are filtered out of the captured text before it is returned.
 */
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "child_process.hpp"

extern char** environ;

namespace mistlane::os::testing {
namespace {

constexpr int child_time_limit_ms = 30000;

std::string helper_path() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "os_child";
    // readlink writes no terminating zero, so the length comes from n. A test binary at
    // /build/tests/os_tests gives /build/tests/os_child.
    std::string self(buffer, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + "os_child";
}

// Under AddressSanitizer with allocator_may_return_null, the sanitizer notes
// every refused request on stderr ("==PID==WARNING: AddressSanitizer failed
// to allocate 0x... bytes"). Those lines are the sanitizer's, not the
// program's, and are taken out; nothing else is touched.
std::string without_sanitizer_notes(const std::string& text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The line keeps its newline, so kept lines are copied byte for byte; a last line without
        // one ends at the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + pos, end - pos);
        const bool note = line.size() > 4 && line.substr(0, 2) == "==" &&
                          line.find("==WARNING: AddressSanitizer failed to allocate 0x") != std::string_view::npos;
        if (!note) out.append(line);
        pos = end;
    }
    return out;
}

long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

}  // namespace

child_outcome run_child(std::string_view mode) {
    child_outcome out;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        out.how = "pipe failed";
        return out;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy at fd 2 does not carry O_CLOEXEC, so it survives the exec while both original pipe
    // ends close in the child.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);

    // Under AddressSanitizer an absurd malloc must return null (as the C
    // library does) instead of being reported by the sanitizer itself.
    std::vector<std::string> env_storage;
    std::string asan = "ASAN_OPTIONS=allocator_may_return_null=1";
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0) {
            // For a repeated option the sanitizer takes the last value, so ours goes after
            // whatever the caller had set.
            asan = std::string(*e) + ":allocator_may_return_null=1";
            continue;
        }
        env_storage.emplace_back(*e);
    }
    env_storage.push_back(asan);
    std::vector<char*> envp;
    // Pointers are taken only once env_storage has its final size, since growing it would move the
    // strings.
    for (auto& s : env_storage) envp.push_back(s.data());
    envp.push_back(nullptr);

    const std::string path = helper_path();
    std::string mode_arg(mode);
    char* argv[] = {const_cast<char*>(path.c_str()), mode_arg.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this end open, read would never report end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        // posix_spawn returns the error number instead of setting errno.
        out.how = std::string("posix_spawn failed: ") + std::strerror(rc);
        return out;
    }

    const long deadline = now_ms() + child_time_limit_ms;
    bool timed_out = false;
    char buffer[4096];
    for (;;) {
        // Recomputed on each pass, so neither a trickle of output nor an interrupted poll extends
        // the limit.
        const long left = deadline - now_ms();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.stderr_text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (timed_out) kill(pid, SIGKILL);
    out.stderr_text = without_sanitizer_notes(out.stderr_text);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Tested first, because our own SIGKILL would otherwise be reported as the child's death by
    // signal.
    if (timed_out) {
        out.how = "timed out and was killed";
    } else if (WIFSIGNALED(status)) {
        out.fail_fast = WTERMSIG(status) == SIGABRT;
        out.how = std::string("killed by signal ") + strsignal(WTERMSIG(status));
    } else if (WIFEXITED(status)) {
        out.exited = true;
        out.exit_code = WEXITSTATUS(status);
        out.how = "exited with status " + std::to_string(out.exit_code);
    }
    return out;
}

}  // namespace mistlane::os::testing
