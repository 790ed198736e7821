/*
 * Starts os_child.exe with an inherited pipe as its output, reads until the write end is closed,
 * then waits for the process and sorts its exit code into fail-fast or a normal exit. The pipe is
 * drained before the wait so that a child with much to say cannot block on a full pipe.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "child_process.hpp"

namespace mistlane::os::testing {
namespace {

constexpr DWORD child_time_limit_ms = 60000;
constexpr DWORD fail_fast_status = 0xC0000409u;  // STATUS_STACK_BUFFER_OVERRUN

std::wstring helper_path() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    std::wstring self(buffer, n);
    const auto slash = self.find_last_of(L"\\/");
    // Without a separator the prefix is empty and the bare file name is used.
    return self.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + L"os_child.exe";
}

std::string hex(DWORD v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(v));
    return buffer;
}

}  // namespace

child_outcome run_child(std::string_view mode) {
    child_outcome out;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        out.how = "CreatePipe failed";
        return out;
    }
    // The security attributes made both ends inheritable; the child is to get only the write end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    const std::wstring path = helper_path();
    // The quotes keep a path with spaces together as the first argument. CreateProcessW may write
    // into this buffer, so it must be a modifiable string.
    std::wstring command = L"\"" + path + L"\" " + std::wstring(mode.begin(), mode.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    // Standard output shares the pipe, so stderr_text holds both streams.
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // The parent's copy must go before the read loop, or ReadFile would never see the pipe end.
    CloseHandle(write_end);
    if (!started) {
        out.how = "CreateProcessW failed with " + std::to_string(GetLastError());
        CloseHandle(read_end);
        return out;
    }
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) out.stderr_text.append(buffer, n);
    CloseHandle(read_end);
    if (WaitForSingleObject(process.hProcess, child_time_limit_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess only starts the termination; this waits until it is complete.
        WaitForSingleObject(process.hProcess, INFINITE);
        out.how = "timed out and was terminated";
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        out.fail_fast = code == fail_fast_status;
        // A fail-fast end does not count as exited, though exit_code is filled in either way:
        // 0xC0000409 becomes -1073740791.
        out.exited = !out.fail_fast;
        out.exit_code = static_cast<int>(code);
        out.how = "exit status " + hex(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return out;
}

}  // namespace mistlane::os::testing
