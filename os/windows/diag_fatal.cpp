// Diagnostic lines and the fatal path on Windows.
#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <new>

#include "../common/diag_limit.hpp"
#include "mistlane/os/os.hpp"

namespace mistlane::os {
namespace {

// The lock of our lines: recursive, so the fatal path can still write when
// it is reached while this thread is inside a write (memory running out in
// the middle, say), and built on a static SRWLOCK so that taking it never
// allocates or fails.
SRWLOCK g_stderr_lock = SRWLOCK_INIT;
std::atomic<DWORD> g_stderr_owner{0};  // thread ids are never 0
unsigned g_stderr_depth = 0;           // touched only by the owner

class stderr_lock {
public:
    stderr_lock() noexcept {
        const DWORD me = GetCurrentThreadId();
        if (g_stderr_owner.load(std::memory_order_relaxed) != me) {
            AcquireSRWLockExclusive(&g_stderr_lock);
            g_stderr_owner.store(me, std::memory_order_relaxed);
        }
        ++g_stderr_depth;
    }
    ~stderr_lock() {
        if (--g_stderr_depth == 0) {
            g_stderr_owner.store(0, std::memory_order_relaxed);
            ReleaseSRWLockExclusive(&g_stderr_lock);
        }
    }
    stderr_lock(const stderr_lock&) = delete;
    stderr_lock& operator=(const stderr_lock&) = delete;
};

void write_all(HANDLE h, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

// A GUI process started from the desktop has no standard error handle (null),
// and a closed or broken one makes WriteFile fail: either way the line is
// dropped and the caller carries on.
void write_stderr(std::initializer_list<std::string_view> parts) noexcept {
    const DWORD saved = GetLastError();
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
        // The parts are joined so the line goes out as one WriteFile: on the
        // stack when it fits, else in a heap buffer; should even that fail,
        // part by part (still under the lock, so our lines stay whole).
        char stack_buffer[2048];
        std::size_t total = 0;
        for (auto p : parts) total += p.size();
        char* joined = stack_buffer;
        std::unique_ptr<char[]> heap;
        if (total > sizeof stack_buffer) {
            heap.reset(new (std::nothrow) char[total]);
            joined = heap.get();
        }
        stderr_lock lock;
        if (joined != nullptr) {
            std::size_t n = 0;
            for (auto p : parts) {
                for (char c : p) joined[n++] = c;
            }
            write_all(h, std::string_view(joined, n));
        } else {
            for (auto p : parts) write_all(h, p);
        }
    }
    SetLastError(saved);
}

[[noreturn]] void fail_fast() noexcept {
    // __fastfail(FAST_FAIL_FATAL_APP_EXIT): ends the process at once with
    // STATUS_STACK_BUFFER_OVERRUN, without exit handlers or unwinding.
    __asm__ __volatile__("int $0x29" : : "c"(7) : "memory");
    // Not reached on Windows; kept in case the service is missing.
    TerminateProcess(GetCurrentProcess(), 0xC0000409u);
    __builtin_unreachable();
}

}  // namespace

namespace {
void write_line(std::string_view line) noexcept { write_stderr({diag_tag, line, "\n"}); }
}  // namespace

void diag(std::string_view text) noexcept { detail::limited_diag(text, write_line); }

void diag_flush() noexcept { detail::flush_diag(write_line); }

// Lines go to the standard error handle, looked up at each write, which no
// later file or window can take over.
void claim_standard_streams() noexcept {}

void fatal(std::string_view message, std::string_view description) noexcept {
    write_stderr({message, ": ", description, "\n"});
    fail_fast();
}

void fatal_message(std::string_view message) noexcept {
    write_stderr({message, "\n"});
    fail_fast();
}

}  // namespace mistlane::os
