// Geometry of native windows and monitors: DPI and the sizes it scales,
// centring, the read-only facts for the page bridge's window queries, and the
// maximise toggle. They take a plain HWND, so they work on any top-level
// window (tests/unit/win32 drives them on windows of its own under wine).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "mistlane/shell/backend.hpp"

namespace mistlane::shell::win32 {

// A function of a system DLL, or null where this Windows has none (for APIs
// newer than the oldest supported system).
template <class Fn>
Fn system_function(const wchar_t* module, const char* name) {
    HMODULE h = GetModuleHandleW(module);
    if (h == nullptr) h = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (h == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(h, name)));
}

// Per-monitor DPI awareness v2 where the system has it, else the best older form.
void set_dpi_awareness();

// Effective DPI (96 is 100 %): GetDpiForMonitor / GetDpiForWindow where the
// system has them, else the screen's LOGPIXELSX.
UINT dpi_of_monitor(HMONITOR monitor);
UINT dpi_of_window(HWND hwnd);

// Logical pixels to physical pixels at `dpi` (96 is 100 %), rounded.
int to_physical(std::uint32_t logical, UINT dpi);
// The outer size for a client area of w x h at `dpi`.
SIZE outer_size(int w, int h, DWORD style, DWORD ex_style, UINT dpi);
// Top-left corner that centres a w x h rectangle on `area`.
POINT centre_in(const RECT& area, int w, int h);
// The smallest frame a window may have on a monitor: the outer size of its
// minimum size (`min_outer`, {0, 0} for none), limited to the monitor's work
// area. At 150 % a minimum of 1024 x 700 is taller than a 1366 x 768 or a
// 1920 x 1080 screen's work area; unlimited, the window could not be made
// to fit and part of its page could never be reached.
SIZE min_frame_in_work_area(SIZE min_outer, const RECT& work);
// The frame of a window centred on a monitor's work area and kept inside it:
// a frame larger than the area shrinks to it, but not below its minimum
// (min_frame_in_work_area), so it never leaves the area.
RECT frame_in_work_area(const RECT& work, SIZE outer, SIZE min_outer);

// Full screen as the shell sees it: no caption and a window rectangle that
// covers the whole monitor (it may reach beyond it).
bool covers_monitor(const RECT& window, const RECT& monitor, DWORD style);

// Every monitor of the desktop, in EnumDisplayMonitors order, with the
// handles in the same order (for matching MonitorFromWindow).
struct monitor_list {
    std::vector<monitor_facts> monitors;
    std::vector<HMONITOR> handles;
    std::optional<std::size_t> primary;
};
monitor_list list_monitors();

// Everything window_facts holds. Positions and sizes are physical pixels
// (the process is per-monitor DPI aware): the inner rectangle is the client
// area, the outer one GetWindowRect's, which includes the invisible resize
// borders of Windows 10 and later; that is the rectangle SetWindowPos and
// MoveWindow take, so an outer position read here can be handed back to
// them unchanged.
window_facts read_window_facts(HWND hwnd);

// Restores a maximised window, else maximises it (a minimised window is
// maximised too).
void toggle_maximized(HWND hwnd);

}  // namespace mistlane::shell::win32
