// A small program that the os tests start as a child process to watch the
// fatal paths from outside: what reaches stderr, how the process ends, and
// that no exit handler runs. Linked with the replaced allocation functions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#include <unistd.h>
#endif

#include "mistlane/os/os.hpp"

namespace {

// Keeps the compiler from folding an allocation and its release away.
void* volatile g_sink = nullptr;
volatile std::size_t g_absurd = std::size_t{1} << 62;

void exit_marker() {
    std::fputs("exit handler ran\n", stderr);
    std::fflush(stderr);
}

#if !defined(_WIN32)
// A library's handler that never gives control back (it might wait for a
// crash reporter, say): were it ever called, the process would hang.
void holding_handler(int) {
    for (;;) pause();
}

// Such a handler for SIGABRT, with the signal blocked on top.
void install_abort_catcher() {
    struct sigaction action {};
    action.sa_handler = holding_handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The child's own lines in bytes, as the fatal path writes them.
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::atexit(exit_marker);
    if (argc < 2) return 2;
    const std::string_view mode = argv[1];
    const std::size_t absurd = g_absurd;

    if (mode == "fatal") {
        mistlane::os::fatal("error while running the Mistlane desktop shell", "the loop failed");
    }
    if (mode == "fatal-caught") {
#if !defined(_WIN32)
        install_abort_catcher();
#endif
        mistlane::os::fatal("error while running the Mistlane desktop shell", "the loop failed");
    }
    if (mode == "fatal-message") {
        mistlane::os::fatal_message("memory allocation of 12 bytes failed");
    }
    if (mode == "oom-array") {
        g_sink = new char[absurd];
    }
    if (mode == "oom-scalar") {
        g_sink = ::operator new(absurd + 3);
    }
    if (mode == "oom-aligned") {
        g_sink = ::operator new[](absurd, std::align_val_t{64});
    }
    if (mode == "oom-on-thread") {
        // Out of memory on another thread ends the whole process from there;
        // the waiting thread never sees a result.
        auto waited = mistlane::os::run_on_thread_and_wait(mistlane::os::big_stack_bytes, "oom",
                                                           [&] { g_sink = new char[absurd + 1]; });
        std::fputs(waited ? "thread returned\n" : "thread failed\n", stderr);
        return 0;
    }
    if (mode == "nothrow") {
        // The nothrow forms keep their contract: null, no fatal path.
        void* a = new (std::nothrow) char[absurd];
        void* b = ::operator new (absurd, std::align_val_t{64}, std::nothrow);
        std::fputs(a == nullptr && b == nullptr ? "null\n" : "not null\n", stderr);
        return 0;
    }
    if (mode == "thread-fail") {
        // The start-up path: a thread that cannot be created is fatal for the
        // caller, with the error's description after the message.
        auto made = mistlane::os::run_on_thread_and_wait(absurd, "manifest", [] {});
        if (made) return 3;
        mistlane::os::fatal("unable to create thread with 8MiB stack", made.error().description);
    }
    return 4;
}
