/* Starts a Windows program the way a terminal with a redirected stderr
 * would, and reports its full 32-bit exit status (wine's own exit code is cut
 * to 8 bits, which would hide the fail-fast status 0xC0000409).
 *
 * Usage: launch.exe STDERR_FILE PROGRAM [ARGS...]
 * Prints "exit=0xXXXXXXXX" on its standard output when PROGRAM has ended. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

static const wchar_t* skip_argument(const wchar_t* p) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

int main(void) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL || argc < 3) {
        fprintf(stderr, "usage: launch.exe STDERR_FILE PROGRAM [ARGS...]\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE err = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (err == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "launch: cannot create %ls (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    /* The program's own command line: everything after our first two arguments. */
    const wchar_t* rest = skip_argument(skip_argument(GetCommandLineW()));
    wchar_t* command = _wcsdup(rest);

    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = NULL;
    si.hStdOutput = NULL;
    si.hStdError = err;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        fprintf(stderr, "launch: cannot start %ls (error %lu)\n", command, GetLastError());
        return 2;
    }
    CloseHandle(err);
    printf("pid=%lu\n", pi.dwProcessId);
    fflush(stdout);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    printf("exit=0x%08lX\n", code);
    fflush(stdout);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    LocalFree(argv);
    free(command);
    return 0;
}
