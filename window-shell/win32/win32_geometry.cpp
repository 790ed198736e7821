/*
 * Reads and computes window and monitor geometry in physical pixels. Functions that only newer
 * Windows versions export are looked up at run time, each with an older fallback. The frame
 * functions build on each other: the minimum is limited to the work area first, then the size,
 * then the centred position. read_window_facts takes a snapshot of one window and joins it with
 * the monitor list by comparing monitor handles.
 */
#include "win32_geometry.hpp"

#include <algorithm>
#include <string>

#include "win32_text.hpp"

namespace mistlane::shell::win32 {

// Tries the newest form first and stops at the first one that reports success. Call it before the
// process creates a window, since awareness has to be set before anything depends on it.
void set_dpi_awareness() {
    using context_fn = BOOL(WINAPI*)(HANDLE);
    if (auto f = system_function<context_fn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        // A system may export the function and still refuse this context, so a FALSE result goes
        // on to the next form.
        if (f(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;  // PER_MONITOR_AWARE_V2
    }
    using awareness_fn = HRESULT(WINAPI*)(int);
    if (auto f = system_function<awareness_fn>(L"shcore.dll", "SetProcessDpiAwareness")) {
        if (SUCCEEDED(f(2))) return;  // PROCESS_PER_MONITOR_DPI_AWARE
    }
    using aware_fn = BOOL(WINAPI*)();
    if (auto f = system_function<aware_fn>(L"user32.dll", "SetProcessDPIAware")) f();
}

// Adjusting moves the left and top edges below zero, so the size is the difference of the edges
// and not right and bottom. With 8-pixel borders and a 31-pixel top, 800 x 600 becomes {-8, -31,
// 808, 608}, which is 816 x 639.
SIZE outer_size(int w, int h, DWORD style, DWORD ex_style, UINT dpi) {
    RECT r{0, 0, w, h};
    using adjust_fn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    if (auto f = system_function<adjust_fn>(L"user32.dll", "AdjustWindowRectExForDpi")) {
        f(&r, style, FALSE, ex_style, dpi);
    } else {
        // The older call knows nothing of dpi, so the frame parts come out in the system's own
        // metrics.
        AdjustWindowRectEx(&r, style, FALSE, ex_style);
    }
    return SIZE{r.right - r.left, r.bottom - r.top};
}

int to_physical(std::uint32_t logical, UINT dpi) {
    // MulDiv keeps a 64-bit product and rounds to the nearest: 35 at 120 dpi is 43.75 and gives
    // 44.
    return MulDiv(static_cast<int>(logical), static_cast<int>(dpi), 96);
}

POINT centre_in(const RECT& area, int w, int h) {
    const LONG x = area.left + ((area.right - area.left) - w) / 2;
    const LONG y = area.top + ((area.bottom - area.top) - h) / 2;
    return POINT{x, y};
}

SIZE min_frame_in_work_area(SIZE min_outer, const RECT& work) {
    // An inverted rectangle counts as an empty area, not as a negative size.
    const LONG area_w = std::max<LONG>(0, work.right - work.left);
    const LONG area_h = std::max<LONG>(0, work.bottom - work.top);
    return SIZE{std::min(min_outer.cx, area_w), std::min(min_outer.cy, area_h)};
}

RECT frame_in_work_area(const RECT& work, SIZE outer, SIZE min_outer) {
    const LONG area_w = std::max<LONG>(0, work.right - work.left);
    const LONG area_h = std::max<LONG>(0, work.bottom - work.top);
    const SIZE min = min_frame_in_work_area(min_outer, work);
    // The minimum is applied last, yet cannot exceed the area because it was limited to it above.
    // On a 1366 x 728 work area, an outer size and a minimum of 1536 x 1050 both end as 1366 x
    // 728.
    const LONG w = std::max(std::min(outer.cx, area_w), min.cx);
    const LONG h = std::max(std::min(outer.cy, area_h), min.cy);
    const POINT p = centre_in(work, w, h);
    // The size fits the area by now, so centring stays inside it; the clamp matters for an
    // inverted work area, where the halved spare space is negative.
    const LONG x = std::max(p.x, work.left);
    const LONG y = std::max(p.y, work.top);
    return RECT{x, y, x + w, y + h};
}

UINT dpi_of_monitor(HMONITOR monitor) {
    using monitor_dpi_fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    if (auto f = system_function<monitor_dpi_fn>(L"shcore.dll", "GetDpiForMonitor")) {
        UINT x = 96, y = 96;
        // The effective DPI is the same on both axes, so x alone is enough.
        if (SUCCEEDED(f(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x > 0) return x;
    }
    // This fallback reads the DC of the whole screen, so the monitor asked for makes no difference
    // to the result.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT dpi_of_window(HWND hwnd) {
    using window_dpi_fn = UINT(WINAPI*)(HWND);
    if (auto f = system_function<window_dpi_fn>(L"user32.dll", "GetDpiForWindow")) {
        const UINT dpi = f(hwnd);
        if (dpi > 0) return dpi;
    }
    return dpi_of_monitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

bool covers_monitor(const RECT& window, const RECT& monitor, DWORD style) {
    // WS_CAPTION consists of two bits, one of which is WS_BORDER. Comparing with the full mask
    // keeps a window with only a thin border from counting as captioned.
    if ((style & WS_CAPTION) == WS_CAPTION) return false;
    // An empty monitor rectangle would pass the edge tests below for a window that merely
    // surrounds it.
    if (monitor.right <= monitor.left || monitor.bottom <= monitor.top) return false;
    return window.left <= monitor.left && window.top <= monitor.top && window.right >= monitor.right &&
           window.bottom >= monitor.bottom;
}

namespace {

// The order is tested first because a negative difference would turn into a huge unsigned number.
std::uint32_t extent(LONG from, LONG to) { return to > from ? static_cast<std::uint32_t>(to - from) : 0u; }

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& list = *reinterpret_cast<monitor_list*>(data);
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;  // gone meanwhile: skip it
    monitor_facts m;
    m.name = narrow(info.szDevice);
    m.x = info.rcMonitor.left;
    m.y = info.rcMonitor.top;
    m.width = extent(info.rcMonitor.left, info.rcMonitor.right);
    m.height = extent(info.rcMonitor.top, info.rcMonitor.bottom);
    m.work_x = info.rcWork.left;
    m.work_y = info.rcWork.top;
    m.work_width = extent(info.rcWork.left, info.rcWork.right);
    m.work_height = extent(info.rcWork.top, info.rcWork.bottom);
    m.scale_factor = dpi_of_monitor(monitor) / 96.0;
    // The size before push_back is the index this monitor is about to get.
    if ((info.dwFlags & MONITORINFOF_PRIMARY) != 0 && !list.primary) list.primary = list.monitors.size();
    // Both lists grow together, so one index names the same monitor in each; read_window_facts
    // relies on that.
    list.monitors.push_back(std::move(m));
    list.handles.push_back(monitor);
    return TRUE;
}

// The close button and Alt+F4 follow the system menu's Close item: a window
// whose item is greyed or removed (or whose class has CS_NOCLOSE) cannot be
// closed by the user.
bool has_close(HWND hwnd, DWORD style) {
    if ((style & WS_SYSMENU) == 0) return false;
    if ((GetClassLongPtrW(hwnd, GCL_STYLE) & CS_NOCLOSE) != 0) return false;
    // FALSE asks for the current menu. TRUE would reset it to the default and lose a greyed Close
    // item.
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (menu == nullptr) return true;  // no menu of its own: the default one, Close enabled
    const UINT state = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

}  // namespace

monitor_list list_monitors() {
    monitor_list list;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&list));
    return list;
}

window_facts read_window_facts(HWND hwnd) {
    window_facts f;
    const int length = GetWindowTextLengthW(hwnd);
    // The extra element holds the terminator. The title can change between the two calls, so the
    // count actually copied sets the final size.
    std::wstring title(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd, title.data(), static_cast<int>(title.size()));
    title.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    f.title = narrow(title);

    RECT outer{}, client{};
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    // The client rectangle starts at 0, 0 in its own coordinates; its place on the screen comes
    // from converting that origin.
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    f.inner_x = origin.x;
    f.inner_y = origin.y;
    f.outer_x = outer.left;
    f.outer_y = outer.top;
    f.inner_width = extent(client.left, client.right);
    f.inner_height = extent(client.top, client.bottom);
    f.outer_width = extent(outer.left, outer.right);
    f.outer_height = extent(outer.top, outer.bottom);
    f.scale_factor = dpi_of_window(hwnd) / 96.0;

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    f.visible = IsWindowVisible(hwnd) != FALSE;
    f.focused = GetForegroundWindow() == hwnd;
    f.maximized = IsZoomed(hwnd) != FALSE;
    f.minimized = IsIconic(hwnd) != FALSE;
    f.resizable = (style & WS_THICKFRAME) != 0;
    f.decorated = (style & WS_CAPTION) == WS_CAPTION;
    f.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
    // The minimise and maximise buttons exist only beside a system menu.
    const bool sysmenu = (style & WS_SYSMENU) != 0;
    f.minimizable = sysmenu && (style & WS_MINIMIZEBOX) != 0;
    f.maximizable = sysmenu && (style & WS_MAXIMIZEBOX) != 0;
    f.closable = has_close(hwnd, style);
    f.enabled = IsWindowEnabled(hwnd) != FALSE;

    monitor_list list = list_monitors();
    // If this handle is not in the list, current_monitor and fullscreen keep their initial values.
    HMONITOR current = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    for (std::size_t i = 0; i < list.handles.size(); ++i) {
        if (list.handles[i] == current) {
            f.current_monitor = i;
            const monitor_facts& m = list.monitors[i];
            const RECT area{m.x, m.y, m.x + static_cast<LONG>(m.width), m.y + static_cast<LONG>(m.height)};
            f.fullscreen = !f.minimized && covers_monitor(outer, area, style);
            break;
        }
    }
    f.primary_monitor = list.primary;
    // The move comes after the loop, which still reads the monitors from the list.
    f.monitors = std::move(list.monitors);

    POINT cursor{};
    if (GetCursorPos(&cursor)) {
        f.cursor_x = cursor.x;
        f.cursor_y = cursor.y;
    }
    return f;
}

void toggle_maximized(HWND hwnd) { ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE); }

}  // namespace mistlane::shell::win32
