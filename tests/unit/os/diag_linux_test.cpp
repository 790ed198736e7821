// Diagnostic lines on Linux, with fd 2 pointed at pipes and devices.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mistlane/os/os.hpp"

namespace mistlane::os {
namespace {

// Points fd 2 at another descriptor (or closes it) for the life of the
// object, then puts the original stderr back.
class stderr_redirect {
public:
    explicit stderr_redirect(int fd) : m_saved(dup(2)) {
        if (fd >= 0) {
            dup2(fd, 2);
        } else {
            close(2);
        }
    }
    ~stderr_redirect() {
        dup2(m_saved, 2);
        close(m_saved);
    }
    stderr_redirect(const stderr_redirect&) = delete;
    stderr_redirect& operator=(const stderr_redirect&) = delete;

private:
    int m_saved;
};

struct pipe_pair {
    int read = -1;
    int write = -1;
    pipe_pair() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~pipe_pair() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
    void close_write() {
        close(write);
        write = -1;
    }
    void close_read() {
        close(read);
        read = -1;
    }
};

// "t<thread> <index> <fill>", built by appending (GCC 12 warns falsely on
// chains of operator+ here).
std::string numbered_line(int t, int i, std::size_t body) {
    std::string line = "t";
    line.append(std::to_string(t)).append(" ").append(std::to_string(i)).append(" ");
    line.append(body, static_cast<char>('a' + t));
    return line;
}

std::string read_all(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

TEST(diag_line, is_tag_text_and_line_end_and_keeps_errno) {
    struct row_t {
        const char* name;
        std::string text;
    };
    const row_t rows[] = {
        {"plain", "off-origin navigation: https://example.com/"},
        {"empty", ""},
        {"utf8", "could not open tel:+33%20 externally: \xC3\xA9"},
        {"nul_inside", std::string("a\0b", 3)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pipe_pair p;
        ASSERT_GE(p.read, 0);
        {
            stderr_redirect to(p.write);
            errno = ENOENT;
            diag(row.text);
            EXPECT_EQ(errno, ENOENT);
        }
        p.close_write();
        EXPECT_EQ(read_all(p.read), "[mistlane-desktop] " + row.text + "\n");
    }
}

TEST(diag_line, a_page_cannot_decide_how_much_is_written) {
    // Fifty refusals of a 1 MB address: 100 MB before the limits.
    const std::string address = "nope:" + std::string(1u << 20, 'x');
    const std::string text = "could not open " + address + " externally: Not allowed to open url " + address;
    pipe_pair p;
    ASSERT_GE(p.read, 0);
    std::string received;
    std::thread reader([&] { received = read_all(p.read); });
    {
        stderr_redirect to(p.write);
        for (int i = 0; i < 50; ++i) diag(text);
        diag_flush();
    }
    p.close_write();
    reader.join();
    std::vector<std::string> got;
    for (std::size_t pos = 0, end; (end = received.find('\n', pos)) != std::string::npos; pos = end + 1)
        got.push_back(received.substr(pos, end - pos));
    ASSERT_EQ(got.size(), 6u) << received.size() << " bytes";
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(got[i].starts_with("[mistlane-desktop] could not open nope:xxx")) << i;
        EXPECT_NE(got[i].find(" externally: Not allowed to open url nope:xxx"), std::string::npos) << i;
        EXPECT_LT(got[i].size(), 2200u) << i;
    }
    EXPECT_TRUE(got[5].starts_with("[mistlane-desktop] dropped 45 repeats of: could not open nope:")) << got[5];
}

TEST(diag_line, lines_from_many_threads_never_interleave) {
    // Lines longer than PIPE_BUF: the kernel would split such writes, so only
    // the lock keeps them whole.
    constexpr int threads = 8;
    constexpr int lines_per_thread = 1000;
    constexpr std::size_t body = 5000;
    pipe_pair p;
    ASSERT_GE(p.read, 0);
    std::string received;
    std::thread reader([&] { received = read_all(p.read); });
    {
        stderr_redirect to(p.write);
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([t] {
                for (int i = 0; i < lines_per_thread; ++i) diag(numbered_line(t, i, body));
            });
        }
        for (auto& w : writers) w.join();
    }
    p.close_write();
    reader.join();

    int next[threads] = {};
    std::size_t pos = 0;
    int lines = 0;
    while (pos < received.size()) {
        const std::size_t end = received.find('\n', pos);
        ASSERT_NE(end, std::string::npos) << "unterminated line at " << pos;
        const std::string line = received.substr(pos, end - pos);
        pos = end + 1;
        ASSERT_EQ(line.rfind("[mistlane-desktop] t", 0), 0u) << "line " << lines;
        const int t = line[20] - '0';
        ASSERT_TRUE(t >= 0 && t < threads) << "line " << lines;
        ASSERT_EQ(line, "[mistlane-desktop] " + numbered_line(t, next[t], body)) << "line " << lines;
        ++next[t];
        ++lines;
    }
    EXPECT_EQ(lines, threads * lines_per_thread);
    for (int t = 0; t < threads; ++t) EXPECT_EQ(next[t], lines_per_thread) << "thread " << t;
}

TEST(diag_line, partial_writes_are_continued) {
    // A non-blocking pipe of one page takes a long line in many pieces, with
    // EAGAIN between them while the reader catches up.
    pipe_pair p;
    ASSERT_GE(p.read, 0);
    ASSERT_GT(fcntl(p.write, F_SETPIPE_SZ, 4096), 0);
    ASSERT_EQ(fcntl(p.write, F_SETFL, fcntl(p.write, F_GETFL) | O_NONBLOCK), 0);
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += std::to_string(i) + ",";
    std::string received;
    std::thread reader([&] {
        char buffer[1000];
        for (;;) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const ssize_t n = ::read(p.read, buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    {
        stderr_redirect to(p.write);
        diag(text);
    }
    p.close_write();
    reader.join();
    EXPECT_EQ(received, "[mistlane-desktop] " + text + "\n");
}

// Lock-free, so the handler may touch it.
std::atomic<int> signals_noted{0};
extern "C" void note_signal(int) { signals_noted.fetch_add(1); }

// The system call thread `tid` of this process is blocked in, from
// /proc/self/task/<tid>/syscall ("<number> <arguments...>"; "running" or
// nothing while it runs); -1 when it is in none.
long blocked_in(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0 || text[0] < '0' || text[0] > '9') return -1;
    return std::strtol(text, nullptr, 10);
}

TEST(diag_line, a_write_interrupted_by_a_signal_is_retried) {
    // The pipe is full, so the write blocks; once the writer is seen blocked
    // in it, a signal without SA_RESTART interrupts it before any byte goes
    // through (EINTR); once the handler has run, the reader drains the pipe
    // and the whole line must follow the filler. Nothing here depends on how
    // fast the machine is: each step waits for the one before it.
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    signals_noted.store(0);

    pipe_pair p;
    ASSERT_GE(p.read, 0);
    ASSERT_GT(fcntl(p.write, F_SETPIPE_SZ, 4096), 0);
    ASSERT_EQ(fcntl(p.write, F_SETFL, fcntl(p.write, F_GETFL) | O_NONBLOCK), 0);
    std::string filler;
    while (true) {
        const ssize_t n = ::write(p.write, "f", 1);
        if (n != 1) break;
        filler += 'f';
    }
    ASSERT_EQ(fcntl(p.write, F_SETFL, fcntl(p.write, F_GETFL) & ~O_NONBLOCK), 0);

    const pthread_t writer = pthread_self();
    const pid_t writer_tid = gettid();
    std::string received;
    bool seen_blocked = false;
    std::thread helper([&] {
        // Bounded only so that a broken writer fails the test instead of
        // hanging it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            const long call = blocked_in(writer_tid);
            if (call == SYS_write || call == SYS_writev) {
                seen_blocked = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pthread_kill(writer, SIGUSR1);
        while (signals_noted.load() == 0 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        received = read_all(p.read);
    });
    {
        stderr_redirect to(p.write);
        diag("after the interruption");
    }
    p.close_write();
    helper.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(seen_blocked) << "the writer was never seen blocked in write()";
    EXPECT_EQ(signals_noted.load(), 1);
    EXPECT_EQ(received, filler + "[mistlane-desktop] after the interruption\n");
}

enum class sink { closed_fd, closed_pipe, full_device };

struct no_stream_row {
    const char* name;
    sink where;
};

TEST(diag_line, without_a_usable_stream_the_line_is_dropped_and_the_process_goes_on) {
    const no_stream_row rows[] = {
        {"fd_2_closed", sink::closed_fd},
        {"pipe_without_reader", sink::closed_pipe},
        {"dev_full", sink::full_device},
    };
    // SIGPIPE's default action ends the process: make sure it is in force, so
    // surviving the closed pipe means something.
    struct sigaction dfl {};
    struct sigaction before {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &dfl, &before), 0);

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sigset_t mask_before;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask_before);
        pipe_pair p;
        int target = -1;
        int device = -1;
        if (row.where == sink::closed_pipe) {
            p.close_read();
            target = p.write;
        } else if (row.where == sink::full_device) {
            device = open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(device, 0);
            target = device;
        }
        {
            stderr_redirect to(target);
            diag("nobody reads this");
            diag(std::string(100000, 'x'));
        }
        if (device >= 0) close(device);

        struct sigaction now {};
        sigaction(SIGPIPE, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "SIGPIPE disposition changed";
        sigset_t mask_after;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask_after);
        EXPECT_EQ(sigismember(&mask_after, SIGPIPE), sigismember(&mask_before, SIGPIPE));
        sigset_t pending;
        sigpending(&pending);
        EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a SIGPIPE was left pending";
    }
    sigaction(SIGPIPE, &before, nullptr);
}

// Started without a stderr, the process would hand number 2 to the next file
// or socket it opens (on a desktop, the display connection), and every line
// would go there. Claimed at start, the number holds /dev/null instead.
TEST(standard_streams, a_closed_stream_gets_the_null_device_and_an_open_one_is_kept) {
    struct stat null_device {};
    ASSERT_EQ(stat("/dev/null", &null_device), 0);
    {
        stderr_redirect closed(-1);
        claim_standard_streams();
        struct stat now {};
        ASSERT_EQ(fstat(2, &now), 0) << "fd 2 is still closed";
        EXPECT_TRUE(S_ISCHR(now.st_mode));
        EXPECT_EQ(now.st_rdev, null_device.st_rdev);
        // The next descriptor is not 2, and a line reaches nothing of ours.
        pipe_pair later;
        ASSERT_GE(later.read, 0);
        EXPECT_NE(later.read, 2);
        EXPECT_NE(later.write, 2);
        diag("a line for nobody");
        pollfd p{later.read, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << "the line went into the pipe";
    }
    {
        pipe_pair given;
        ASSERT_GE(given.write, 0);
        stderr_redirect to_pipe(given.write);
        claim_standard_streams();
        diag("kept");
        char buffer[64] = {};
        const ssize_t n = read(given.read, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "[mistlane-desktop] kept\n");
    }
}

TEST(diag_line, a_sigpipe_the_caller_had_pending_is_left_for_the_caller) {
    // The caller blocks SIGPIPE and has one pending; a write into a closed
    // pipe must not swallow it along with its own.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t old_mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask), 0);
    ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
    pipe_pair p;
    p.close_read();
    {
        stderr_redirect to(p.write);
        diag("into a closed pipe");
    }
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 1);
    sigset_t mask_now;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask_now);
    EXPECT_EQ(sigismember(&mask_now, SIGPIPE), 1) << "the caller's mask was not restored";
    // Take the signal back before the mask is restored.
    const timespec zero{};
    EXPECT_EQ(sigtimedwait(&pipe_set, nullptr, &zero), SIGPIPE);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

}  // namespace
}  // namespace mistlane::os
