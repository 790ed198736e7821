// Native windows: creation, the window procedure and the window queries.
#include <dwmapi.h>

#include "mistlane/os/os.hpp"
#include "win32_backend.hpp"
#include "win32_geometry.hpp"
#include "win32_runtime_dialog.hpp"
#include "win32_text.hpp"
#include "win32_theme.hpp"

namespace mistlane::shell::win32 {

namespace {

COLORREF colorref(rgba c) { return RGB(c.r, c.g, c.b); }

void follow_dark_frame(HWND hwnd) {
    auto current = read_system_theme();
    const BOOL dark = current && *current == theme::dark;
    DwmSetWindowAttribute(hwnd, dwm_dark_mode_attribute, &dark, sizeof dark);
}

}  // namespace

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        auto* w = static_cast<native_window*>(cs->lpCreateParams);
        w->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    }
    auto* w = reinterpret_cast<native_window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (w == nullptr || w->owner == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    return w->owner->window_message(*w, msg, wp, lp);
}

native_window* win32_backend::find(window_id id) const {
    const auto it = m_windows.find(id);
    return it == m_windows.end() || it->second->hwnd == nullptr ? nullptr : it->second.get();
}

result<void> win32_backend::create_window(const native_window_spec& spec) {
    if (m_events == nullptr) return fail("the Win32 back end was not initialised");
    if (m_runtime_missing) {
        show_runtime_dialog();
        return fail(std::string(runtime_missing_error));
    }
    if (!m_data_folder) {
        auto made = m_profile_dir.and_then([](const std::string& dir) { return os::create_dirs(dir); });
        if (!made) return made;
        m_data_folder = widen(*m_profile_dir);
    }

    auto w = std::make_unique<native_window>();
    w->owner = this;
    w->id = spec.id;
    w->transparent = spec.transparent;
    if (auto t = read_system_theme()) w->reports = window_event_filter(*t);
    w->min_inner = spec.min_inner_size;

    DWORD style = spec.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU;
    if (!spec.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    style |= WS_CLIPCHILDREN;
    // A transparent window has no redirection surface: where the web view
    // paints nothing (its default background is transparent) the desktop shows.
    // A window not listed in the taskbar is a tool window: no taskbar button,
    // not offered by Alt+Tab; without a caption it looks the same.
    const DWORD ex_style = (spec.transparent ? WS_EX_NOREDIRECTIONBITMAP : 0u) |
                           (spec.listed_in_taskbar ? 0u : static_cast<DWORD>(WS_EX_TOOLWINDOW));

    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    const UINT dpi = dpi_of_monitor(primary);
    SIZE outer = outer_size(to_physical(spec.inner_size.width, dpi), to_physical(spec.inner_size.height, dpi), style,
                            ex_style, dpi);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (spec.centred) {
        // Centred on the primary monitor's work area (the taskbar excluded)
        // and kept inside it, down to the window's minimum size.
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(primary, &mi);
        SIZE min_outer{0, 0};
        if (spec.min_inner_size) {
            min_outer = outer_size(to_physical(spec.min_inner_size->width, dpi),
                                   to_physical(spec.min_inner_size->height, dpi), style, ex_style, dpi);
        }
        const RECT frame = frame_in_work_area(mi.rcWork, outer, min_outer);
        x = frame.left;
        y = frame.top;
        outer = SIZE{frame.right - frame.left, frame.bottom - frame.top};
    }
    const std::wstring title = widen(spec.title);
    HWND hwnd = CreateWindowExW(ex_style, spec.decorations ? class_framed : class_frameless, title.c_str(), style, x, y,
                                outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), w.get());
    if (hwnd == nullptr) {
        return fail("could not create the window: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    }
    if (m_icon) {
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon.get()));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon.get()));
    }
    if (spec.decorations) follow_dark_frame(hwnd);

    w->spec = spec;
    native_window& ref = *w;
    m_windows.emplace(spec.id, std::move(w));
    HRESULT controller_failure = S_OK;
    auto built = create_webview(ref, spec, &controller_failure);
    if (ref.hwnd != nullptr && !built && !environment_exited() && retries_controller_creation(controller_failure)) {
        // Microsoft's reference for CreateCoreWebView2Controller: a creation
        // that failed is tried again, from a new environment (the browser
        // process may have exited before any view could say so). Once: a
        // runtime that keeps failing fails the build.
        let_go_of_view(ref);
        m_environment.reset();
        built = create_webview(ref, spec);
    }
    if (ref.hwnd == nullptr) {
        // Closed meanwhile: the window has already gone (and been reported).
        let_go_of_view(ref);
        m_windows.erase(spec.id);
        return built ? fail("the window was closed while it was being built") : built;
    }
    if (!built && environment_exited()) {
        // The browser process exited while the view was being built: not a
        // failure of the window. It stays, without a view, and gets one
        // after the crash back-off in a new environment, as every other
        // window of the dead environment does.
        let_go_of_view(ref);
        ref.view_lost = true;
        plan_crash_reload(ref);
        report_view_build_failure(ref, built.error().description);
        built = result<void>{};
    }
    if (!built) {
        ref.owner = nullptr;  // a window that never was: no events for it
        detach_events(ref);
        if (ref.controller) ref.controller->Close();
        DestroyWindow(ref.hwnd);
        m_windows.erase(spec.id);
        return built;
    }
    if (spec.visible) {
        ShowWindow(ref.hwnd, SW_SHOW);
        sync_view_visibility(ref);
        SetForegroundWindow(ref.hwnd);
    }
    return {};
}

result<void> win32_backend::show(window_id id) {
    return with_window(id, [this](native_window& w) -> result<void> {
        ShowWindow(w.hwnd, IsIconic(w.hwnd) ? SW_RESTORE : SW_SHOW);
        sync_view_visibility(w);
        return {};
    });
}

result<void> win32_backend::focus(window_id id) {
    return with_window(id, [](native_window& w) -> result<void> {
        if (!SetForegroundWindow(w.hwnd)) {
            // The system refuses the foreground to a process the user is not using;
            // the window then flashes in the taskbar instead.
            SetFocus(w.hwnd);
        }
        if (w.controller) w.controller->MoveFocus(webview2::move_focus_programmatic);
        return {};
    });
}

result<void> win32_backend::close(window_id id) {
    return with_window(id, [](native_window& w) -> result<void> {
        if (!PostMessageW(w.hwnd, WM_CLOSE, 0, 0)) {
            return fail("could not close the window: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
        }
        return {};
    });
}

result<theme> win32_backend::current_theme(window_id id) {
    return with_window(id, [](native_window&) -> result<theme> { return read_system_theme(); });
}

result<void> win32_backend::set_window_background(window_id id, rgba colour) {
    return with_window(id, [&](native_window& w) -> result<void> {
        HBRUSH brush = CreateSolidBrush(colorref(colour));
        if (brush == nullptr) return fail("could not create the background brush");
        w.background.reset(brush);
        InvalidateRect(w.hwnd, nullptr, TRUE);
        return {};
    });
}

result<window_facts> win32_backend::facts(window_id id) {
    return with_window(id, [](native_window& w) -> result<window_facts> { return read_window_facts(w.hwnd); });
}

result<void> win32_backend::toggle_maximize(window_id id) {
    return with_window(id, [](native_window& w) -> result<void> {
        toggle_maximized(w.hwnd);
        return {};
    });
}

void win32_backend::report(native_window& w, const window_event& reported) {
    if (auto passed = w.reports.pass(reported)) m_events->window_event(w.id, *passed);
}

LRESULT win32_backend::window_message(native_window& w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SIZE:
        // A minimised window keeps its view's bounds: the view is hidden
        // instead, and shown again on the restore.
        w.minimised = wp == SIZE_MINIMIZED;
        sync_view_visibility(w);
        if (w.minimised) return 0;
        layout_webview(w);
        {
            const UINT dpi = dpi_of_window(w.hwnd);
            report(w, resized{logical_size{static_cast<std::uint32_t>(MulDiv(LOWORD(lp), 96, static_cast<int>(dpi))),
                                           static_cast<std::uint32_t>(MulDiv(HIWORD(lp), 96, static_cast<int>(dpi)))}});
        }
        return 0;
    case WM_MOVE:
        if (w.controller) w.controller->NotifyParentWindowPositionChanged();
        {
            // WM_MOVE gives the client area's origin in physical pixels.
            const int dpi = static_cast<int>(dpi_of_window(w.hwnd));
            report(w, moved{MulDiv(static_cast<short>(LOWORD(lp)), 96, dpi),
                            MulDiv(static_cast<short>(HIWORD(lp)), 96, dpi)});
            return 0;
        }
    case WM_ACTIVATE: report(w, focus_changed{LOWORD(wp) != WA_INACTIVE}); break;
    case WM_SETFOCUS:
        if (w.controller) w.controller->MoveFocus(webview2::move_focus_programmatic);
        return 0;
    case WM_GETMINMAXINFO:
        if (w.min_inner) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            const UINT dpi = dpi_of_window(w.hwnd);
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_STYLE));
            const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE));
            SIZE min = outer_size(to_physical(w.min_inner->width, dpi), to_physical(w.min_inner->height, dpi), style,
                                  ex_style, dpi);
            MONITORINFO mi{};
            mi.cbSize = sizeof mi;
            if (GetMonitorInfoW(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST), &mi)) {
                min = min_frame_in_work_area(min, mi.rcWork);
            }
            info->ptMinTrackSize = POINT{min.cx, min.cy};
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(w.hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        report(w, scale_factor_changed{HIWORD(wp) / 96.0});
        return 0;
    }
    case WM_ERASEBKGND:
        if (w.transparent) return 1;  // nothing behind the web view
        if (w.background) {
            RECT r{};
            GetClientRect(w.hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wp), &r, w.background.get());
            return 1;
        }
        break;
    case WM_SETTINGCHANGE:
        if (is_colour_set_change(lp)) {
            if (!w.transparent) follow_dark_frame(w.hwnd);
            auto t = read_system_theme();
            if (t) report(w, theme_changed{*t});
        }
        break;
    case WM_TIMER:
        if (wp == crash_reload_timer) {
            KillTimer(w.hwnd, crash_reload_timer);
            queue_crash_reload(w.id, w.crash_reload_job);
            return 0;
        }
        break;
    case WM_CLOSE:
        report(w, close_requested{});
        DestroyWindow(w.hwnd);
        return 0;
    case WM_DESTROY:
        detach_events(w);
        if (w.controller) w.controller->Close();
        w.controller.reset();
        w.webview.reset();
        return 0;
    case WM_NCDESTROY: {
        const window_id id = w.id;
        SetWindowLongPtrW(w.hwnd, GWLP_USERDATA, 0);
        w.hwnd = nullptr;
        backend_events* events = m_events;
        // Closed while its view is being built (a page of another window
        // closed it from inside the build's wait): the build still uses the
        // record and lets it go when it returns.
        if (!w.building) m_windows.erase(id);  // `w` is gone from here on
        events->window_destroyed(id);
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(w.hwnd, msg, wp, lp);
}

}  // namespace mistlane::shell::win32
