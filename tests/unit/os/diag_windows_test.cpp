// Diagnostic lines on Windows, with the standard error handle pointed at
// pipes, or missing as in a GUI process started from the desktop.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mistlane/os/os.hpp"

namespace mistlane::os {
namespace {

// Swaps the standard error handle and puts the old one back on destruction. The setting belongs to
// the whole process, so two redirects must nest and not overlap between threads. It owns neither
// handle: the caller keeps the new one open for as long as the redirect lives.
class stderr_redirect {
public:
    explicit stderr_redirect(HANDLE h) : m_saved(GetStdHandle(STD_ERROR_HANDLE)) { SetStdHandle(STD_ERROR_HANDLE, h); }
    ~stderr_redirect() { SetStdHandle(STD_ERROR_HANDLE, m_saved); }
    stderr_redirect(const stderr_redirect&) = delete;
    stderr_redirect& operator=(const stderr_redirect&) = delete;

private:
    HANDLE m_saved;
};

// Owns both ends of a pipe. Closing an end early also nulls it, so the destructor does not close
// it twice. If CreatePipe fails the handles stay null, which tests catch by checking read.
struct pipe_pair {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    pipe_pair() { CreatePipe(&read, &write, nullptr, 1 << 16); }
    ~pipe_pair() {
        if (read) CloseHandle(read);
        if (write) CloseHandle(write);
    }
    void close_write() {
        CloseHandle(write);
        write = nullptr;
    }
    void close_read() {
        CloseHandle(read);
        read = nullptr;
    }
};

// "t<thread> <index> <fill>", built by appending (GCC 12 warns falsely on
// chains of operator+ here).
std::string numbered_line(int t, int i, std::size_t body) {
    std::string line = "t";
    line.append(std::to_string(t)).append(" ").append(std::to_string(i)).append(" ");
    // The fill letter depends on the thread, so numbered_line(2, 7, 3) is "t2 7 ccc" and bytes
    // from another thread would show up in the comparison.
    line.append(body, static_cast<char>('a' + t));
    return line;
}

// Returns only when ReadFile fails or yields nothing, which for a pipe means that every write
// handle is closed. Callers must therefore call close_write before joining the reader.
std::string read_all(HANDLE h) {
    std::string out;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    return out;
}

TEST(diag_line, is_tag_text_and_line_end_as_utf8_bytes) {
    struct row_t {
        const char* name;
        std::string text;
    };
    const row_t rows[] = {
        {"plain", "off-origin navigation: https://example.com/"},
        {"empty", ""},
        {"utf8", "could not open x externally: \xC3\xA9"},
        {"longer_than_the_stack_buffer", std::string(10000, 'y')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pipe_pair p;
        ASSERT_NE(p.read, nullptr);
        std::string received;
        std::thread reader([&] { received = read_all(p.read); });
        {
            stderr_redirect to(p.write);
            // diag must leave the caller's last error alone, so a known value is set first and
            // checked straight after.
            SetLastError(ERROR_FILE_NOT_FOUND);
            diag(row.text);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        }
        p.close_write();
        reader.join();
        EXPECT_EQ(received, "[mistlane-desktop] " + row.text + "\n");
    }
}

TEST(diag_line, lines_from_many_threads_never_interleave) {
    constexpr int threads = 8;
    constexpr int lines_per_thread = 1000;
    constexpr std::size_t body = 3000;  // longer than the stack buffer: joined on the heap
    pipe_pair p;
    ASSERT_NE(p.read, nullptr);
    std::string received;
    // The writers produce about 24 MB against a pipe buffer of 64 KB, so they would block for good
    // if nothing read at the same time.
    std::thread reader([&] { received = read_all(p.read); });
    {
        stderr_redirect to(p.write);
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([t] {
                for (int i = 0; i < lines_per_thread; ++i) diag(numbered_line(t, i, body));
            });
        }
        // Joined inside the scope, so that no thread is still writing when the old handle returns.
        for (auto& w : writers) w.join();
    }
    p.close_write();
    reader.join();

    // next[t] is the index expected from thread t. Threads may mix in any order, but each one's
    // lines must arrive whole and in sequence, so a lost, doubled or torn line fails the
    // comparison.
    int next[threads] = {};
    std::size_t pos = 0;
    int lines = 0;
    while (pos < received.size()) {
        const std::size_t end = received.find('\n', pos);
        // Has to stop the test: npos + 1 wraps to 0 and the loop would start over from the
        // beginning.
        ASSERT_NE(end, std::string::npos);
        const std::string line = received.substr(pos, end - pos);
        pos = end + 1;
        ASSERT_EQ(line.rfind("[mistlane-desktop] t", 0), 0u) << "line " << lines;
        // The tag and its space take 19 bytes and the "t" is at index 19, so the thread number is
        // at 20. Reading one digit limits the test to 10 threads.
        const int t = line[20] - '0';
        ASSERT_TRUE(t >= 0 && t < threads);
        ASSERT_EQ(line, "[mistlane-desktop] " + numbered_line(t, next[t], body)) << "line " << lines;
        ++next[t];
        ++lines;
    }
    EXPECT_EQ(lines, threads * lines_per_thread);
}

TEST(diag_line, without_a_usable_stream_the_line_is_dropped_and_the_process_goes_on) {
    enum class sink { null_handle, invalid_handle, pipe_without_reader };
    struct row_t {
        const char* name;
        sink where;
    };
    const row_t rows[] = {
        {"no_handle_gui_process", sink::null_handle},
        {"invalid_handle", sink::invalid_handle},
        {"pipe_without_reader", sink::pipe_without_reader},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pipe_pair p;
        HANDLE target = nullptr;
        if (row.where == sink::invalid_handle) target = INVALID_HANDLE_VALUE;
        if (row.where == sink::pipe_without_reader) {
            // With no read end left, writes to the pipe fail.
            p.close_read();
            target = p.write;
        }
        // Declared after p, so it is destroyed first and the old handle is back before the pipe
        // closes.
        stderr_redirect to(target);
        SetLastError(ERROR_SUCCESS);
        diag("nobody reads this");
        // A long line is tried as well as a short one, since the two are assembled differently;
        // neither failure may show in the last error.
        diag(std::string(100000, 'x'));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    }
}

}  // namespace
}  // namespace mistlane::os
