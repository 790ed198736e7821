/* Small stand-ins for the system under wine.
 *   helper.exe record FILE ARG...   appends ARG... (one line) to FILE: a
 *                                   registered URL handler that shows what
 *                                   the system opener was asked to open.
 *   helper.exe record-argv FILE ARG...
 *                                   appends one line to FILE: each ARG as
 *                                   the hex digits of its UTF-8 bytes, the
 *                                   arguments separated by a space, so the
 *                                   test sees exactly how the command line
 *                                   was split.
 *   helper.exe window-texts TITLE    prints the class and text of every
 *                                   visible control of the top-level window
 *                                   titled TITLE, one "class|text" line each
 *                                   (UTF-8; line ends in a text as "\n"): what
 *                                   a person reads on it. Exit 1 without it.
 *   helper.exe handles TITLE        prints the handle of every visible
 *                                   top-level window titled TITLE, one a
 *                                   line (hex): the window itself, however
 *                                   often wine gives it a new X window.
 *                                   Exit 1 without one.
 *   helper.exe theme-changed        broadcasts WM_SETTINGCHANGE
 *                                   "ImmersiveColorSet", as Windows does
 *                                   when the user switches light and dark.
 *   helper.exe min-size W H         asks the framed "Mistlane" window for its
 *                                   minimum tracking size (WM_GETMINMAXINFO,
 *                                   what the system uses when the user drags
 *                                   a border) and prints it with the outer
 *                                   size a W x H client area has at 96 dpi.
 *   helper.exe close HOW TITLE      closes every visible top-level window
 *                                   titled TITLE by a posted message, as a
 *                                   person's input would end up: HOW is
 *                                   "system" (WM_SYSCOMMAND SC_CLOSE: alt+F4,
 *                                   the title bar's close button), "message"
 *                                   (WM_CLOSE) or a dialog button's id (the
 *                                   button's click, e.g. 1 for OK: Return on
 *                                   the default button). Prints how many
 *                                   windows it posted to; exit 1 for none,
 *                                   or when a window has no such button.
 *                                   No keyboard focus is needed.
 *   helper.exe min-track            prints the framed "Mistlane" window's
 *                                   minimum tracking size and the work area
 *                                   of its monitor (physical pixels).
 *   helper.exe show-main minimize|restore
 *                                   minimises or restores the framed
 *                                   "Mistlane" window, as its title bar's
 *                                   button or the taskbar would.
 *   helper.exe hold TITLE           shows a window titled TITLE and runs
 *                                   until it is closed: a running program.
 *   helper.exe close-wait TITLE     closes every visible top-level window
 *                                   titled TITLE as alt+F4 does (a posted
 *                                   WM_SYSCOMMAND SC_CLOSE) and waits (up to
 *                                   180 s) until their processes have ended.
 *                                   Exit 1 when there was none or one stays.
 *   helper.exe press TEXT ID        posts WM_COMMAND ID (a button's id: 1 OK
 *                                   or Next, 2 Cancel, 4 Retry) to the
 *                                   visible top-level window that has a
 *                                   control whose text contains TEXT. Exit 1
 *                                   without such a window.
 *   helper.exe find TEXT            exit 0 when a visible top-level window
 *                                   has a control whose text contains TEXT.
 *   helper.exe click TEXT           clicks (BM_CLICK) the visible control whose
 *                                   text is TEXT. Exit 1 without it.
 *   helper.exe checked TEXT         prints 1 or 0: whether the check box TEXT
 *                                   is checked. Exit 1 without it.
 *   helper.exe run-line LINE        runs the command line LINE exactly as
 *                                   given (quotes and all), waits for it and
 *                                   prints "exit=N". */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

static BOOL CALLBACK print_control(HWND w, LPARAM unused) {
    (void)unused;
    if (!IsWindowVisible(w)) return TRUE;
    wchar_t cls[256], text[4096];
    GetClassNameW(w, cls, 256);
    text[0] = 0;
    SendMessageW(w, WM_GETTEXT, 4096, (LPARAM)text);
    char out[3 * 4096 + 600];
    int n = WideCharToMultiByte(CP_UTF8, 0, cls, -1, out, 600, NULL, NULL);
    if (n <= 0) return TRUE;
    out[n - 1] = '|';
    int m = WideCharToMultiByte(CP_UTF8, 0, text, -1, out + n, (int)sizeof out - n, NULL, NULL);
    if (m <= 0) out[n] = 0;
    for (const char* p = out; *p; ++p) {
        if (*p == '\r') continue;
        if (*p == '\n') fputs("\\n", stdout);
        else putchar(*p);
    }
    putchar('\n');
    return TRUE;
}

struct close_request {
    const wchar_t* title;
    const wchar_t* how;
    int posted;
    int missing_button;
};

static BOOL CALLBACK close_window(HWND w, LPARAM data) {
    struct close_request* r = (struct close_request*)data;
    wchar_t text[512];
    if (!IsWindowVisible(w) || GetWindowTextW(w, text, 512) < 0 || wcscmp(text, r->title) != 0) return TRUE;
    BOOL ok;
    if (wcscmp(r->how, L"system") == 0) {
        ok = PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (wcscmp(r->how, L"message") == 0) {
        ok = PostMessageW(w, WM_CLOSE, 0, 0);
    } else {
        int id = _wtoi(r->how);
        HWND button = GetDlgItem(w, id);
        if (button == NULL) {
            r->missing_button = 1;
            return TRUE;
        }
        /* What the button sends its dialog when it is clicked. */
        ok = PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
    }
    if (ok) r->posted++;
    return TRUE;
}

struct titled_windows {
    const wchar_t* title;
    int count;
};

static BOOL CALLBACK print_titled(HWND w, LPARAM data) {
    struct titled_windows* t = (struct titled_windows*)data;
    wchar_t text[512];
    if (!IsWindowVisible(w) || GetWindowTextW(w, text, 512) < 0 || wcscmp(text, t->title) != 0) return TRUE;
    printf("%llx\n", (unsigned long long)(ULONG_PTR)w);
    t->count++;
    return TRUE;
}

struct find_text {
    const wchar_t* text;
    int exact;
    HWND found;
};

static BOOL CALLBACK find_control(HWND w, LPARAM param) {
    struct find_text* f = (struct find_text*)param;
    if (!IsWindowVisible(w)) return TRUE;
    wchar_t text[4096];
    text[0] = 0;
    SendMessageW(w, WM_GETTEXT, 4096, (LPARAM)text);
    if (f->exact ? wcscmp(text, f->text) == 0 : wcsstr(text, f->text) != NULL) {
        f->found = w;
        return FALSE;
    }
    return TRUE;
}

static BOOL CALLBACK find_top_level(HWND w, LPARAM param) {
    struct find_text* f = (struct find_text*)param;
    if (!IsWindowVisible(w)) return TRUE;
    EnumChildWindows(w, find_control, param);
    if (f->found != NULL) {
        if (!f->exact) f->found = w;
        return FALSE;
    }
    return TRUE;
}

/* The visible control whose text is (exact) or contains TEXT; with !exact,
 * the top-level window that holds it. */
static HWND find_by_text(const wchar_t* text, int exact) {
    struct find_text f = {text, exact, NULL};
    EnumWindows(find_top_level, (LPARAM)&f);
    return f.found;
}

struct close_windows {
    const wchar_t* title;
    HANDLE processes[64];
    int count;
};

static BOOL CALLBACK close_titled(HWND w, LPARAM param) {
    struct close_windows* c = (struct close_windows*)param;
    wchar_t title[512];
    if (!IsWindowVisible(w) || GetWindowTextW(w, title, 512) <= 0 || wcscmp(title, c->title) != 0) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (c->count < 64) {
        HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (p != NULL) c->processes[c->count++] = p;
    }
    PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
}

static LRESULT CALLBACK hold_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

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
    if (wcscmp(argv[1], L"record-argv") == 0 && argc >= 3) {
        FILE* f = _wfopen(argv[2], L"ab");
        if (f == NULL) return 1;
        for (int i = 3; i < argc; ++i) {
            char utf8[8192];
            int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8, sizeof utf8, NULL, NULL);
            if (i > 3) fputc(' ', f);
            for (int k = 0; k + 1 < n; ++k) fprintf(f, "%02x", (unsigned char)utf8[k]);
            if (n <= 1) fputc('-', f); /* an empty argument */
        }
        fprintf(f, "\n");
        fclose(f);
        return 0;
    }
    if (wcscmp(argv[1], L"window-texts") == 0 && argc >= 3) {
        HWND w = FindWindowW(NULL, argv[2]);
        if (w == NULL) return 1;
        EnumChildWindows(w, print_control, 0);
        fflush(stdout);
        return 0;
    }
    if (wcscmp(argv[1], L"close") == 0 && argc >= 4) {
        struct close_request r = {argv[3], argv[2], 0, 0};
        EnumWindows(close_window, (LPARAM)&r);
        printf("posted=%d\n", r.posted);
        fflush(stdout);
        return r.posted > 0 && !r.missing_button ? 0 : 1;
    }
    if (wcscmp(argv[1], L"handles") == 0 && argc >= 3) {
        struct titled_windows t = {argv[2], 0};
        EnumWindows(print_titled, (LPARAM)&t);
        fflush(stdout);
        return t.count > 0 ? 0 : 1;
    }
    if (wcscmp(argv[1], L"theme-changed") == 0) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)L"ImmersiveColorSet", SMTO_ABORTIFHUNG, 5000,
                            &result);
        return 0;
    }
    if (wcscmp(argv[1], L"min-size") == 0 && argc >= 4) {
        HWND w = FindWindowW(L"mistlane-window", L"Mistlane");
        if (w == NULL) return 1;
        MINMAXINFO info;
        ZeroMemory(&info, sizeof info);
        SendMessageW(w, WM_GETMINMAXINFO, 0, (LPARAM)&info);
        RECT r = {0, 0, _wtoi(argv[2]), _wtoi(argv[3])};
        AdjustWindowRectEx(&r, (DWORD)GetWindowLongPtrW(w, GWL_STYLE), FALSE, (DWORD)GetWindowLongPtrW(w, GWL_EXSTYLE));
        printf("min=%ldx%ld expected=%ldx%ld\n", info.ptMinTrackSize.x, info.ptMinTrackSize.y, r.right - r.left,
               r.bottom - r.top);
        return 0;
    }
    if (wcscmp(argv[1], L"min-track") == 0) {
        SetProcessDPIAware(); /* the monitor in physical pixels, as the program sees it */
        HWND w = FindWindowW(L"mistlane-window", L"Mistlane");
        if (w == NULL) return 1;
        MINMAXINFO info;
        ZeroMemory(&info, sizeof info);
        SendMessageW(w, WM_GETMINMAXINFO, 0, (LPARAM)&info);
        MONITORINFO mi;
        ZeroMemory(&mi, sizeof mi);
        mi.cbSize = sizeof mi;
        if (!GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi)) return 1;
        printf("min=%ldx%ld work=%ldx%ld\n", info.ptMinTrackSize.x, info.ptMinTrackSize.y,
               mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top);
        return 0;
    }
    if (wcscmp(argv[1], L"show-main") == 0 && argc >= 3) {
        HWND w = FindWindowW(L"mistlane-window", L"Mistlane");
        if (w == NULL) return 1;
        ShowWindow(w, wcscmp(argv[2], L"minimize") == 0 ? SW_MINIMIZE : SW_RESTORE);
        return 0;
    }
    if (wcscmp(argv[1], L"hold") == 0 && argc >= 3) {
        WNDCLASSW wc;
        ZeroMemory(&wc, sizeof wc);
        wc.lpfnWndProc = hold_proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"mistlane-test-hold";
        RegisterClassW(&wc);
        HWND w = CreateWindowExW(0, wc.lpszClassName, argv[2], WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, NULL,
                                 NULL, wc.hInstance, NULL);
        if (w == NULL) return 1;
        MSG msg;
        while (GetMessageW(&msg, NULL, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return 0;
    }
    if (wcscmp(argv[1], L"close-wait") == 0 && argc >= 3) {
        struct close_windows c;
        ZeroMemory(&c, sizeof c);
        c.title = argv[2];
        EnumWindows(close_titled, (LPARAM)&c);
        if (c.count == 0) return 1;
        DWORD waited = WaitForMultipleObjects((DWORD)c.count, c.processes, TRUE, 180000);
        return waited < WAIT_OBJECT_0 + (DWORD)c.count ? 0 : 1;
    }
    if (wcscmp(argv[1], L"press") == 0 && argc >= 4) {
        HWND w = find_by_text(argv[2], 0);
        if (w == NULL) return 1;
        PostMessageW(w, WM_COMMAND, MAKEWPARAM(_wtoi(argv[3]), BN_CLICKED), 0);
        return 0;
    }
    if (wcscmp(argv[1], L"find") == 0 && argc >= 3) return find_by_text(argv[2], 0) != NULL ? 0 : 1;
    if (wcscmp(argv[1], L"click") == 0 && argc >= 3) {
        HWND w = find_by_text(argv[2], 1);
        if (w == NULL) return 1;
        SendMessageW(w, BM_CLICK, 0, 0);
        return 0;
    }
    if (wcscmp(argv[1], L"checked") == 0 && argc >= 3) {
        HWND w = find_by_text(argv[2], 1);
        if (w == NULL) return 1;
        printf("%d\n", SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
        return 0;
    }
    if (wcscmp(argv[1], L"run-line") == 0 && argc >= 3) {
        STARTUPINFOW si;
        PROCESS_INFORMATION pi;
        ZeroMemory(&si, sizeof si);
        si.cb = sizeof si;
        if (!CreateProcessW(NULL, argv[2], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return 1;
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        printf("exit=%lu\n", code);
        return 0;
    }
    return 2;
}
