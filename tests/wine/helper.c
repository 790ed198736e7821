/* Small stand-ins for the system under wine.
 *   helper.exe record FILE ARG...   appends ARG... (one line) to FILE: a
 *                                   registered URL handler that shows what
 *                                   the system opener was asked to open.
 *   helper.exe theme-changed        broadcasts WM_SETTINGCHANGE
 *                                   "ImmersiveColorSet", as Windows does
 *                                   when the user switches light and dark. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

int main(void) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL || argc < 2) return 2;
    if (wcscmp(argv[1], L"record") == 0 && argc >= 3) {
        FILE* f = _wfopen(argv[2], L"ab");
        if (f == NULL) return 1;
        for (int i = 3; i < argc; ++i) {
            char utf8[4096];
            int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8, sizeof utf8, NULL, NULL);
            if (n > 0) fprintf(f, "%s%s", i > 3 ? " " : "", utf8);
        }
        fprintf(f, "\n");
        fclose(f);
        return 0;
    }
    if (wcscmp(argv[1], L"theme-changed") == 0) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)L"ImmersiveColorSet", SMTO_ABORTIFHUNG,
                            5000, &result);
        return 0;
    }
    return 2;
}
