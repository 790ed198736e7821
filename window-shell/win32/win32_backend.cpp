#include "win32_backend.hpp"

#include <dwmapi.h>
#include <shlwapi.h>

#include <cstring>

#include "mistlane/os/os.hpp"
#include "mistlane/shell/crash_reload.hpp"
#include "win32_facts.hpp"
#include "win32_logic.hpp"

namespace mistlane::shell::win32 {

namespace {

constexpr UINT msg_task = WM_APP + 1;
constexpr UINT msg_quit = WM_APP + 2;
constexpr const wchar_t* class_framed = L"mistlane-window";
constexpr const wchar_t* class_frameless = L"mistlane-frameless-window";
constexpr const wchar_t* class_tasks = L"mistlane-tasks";
// A web view build that has not finished by then fails instead of hanging.
constexpr DWORD webview_timeout_ms = 60'000;

// The window timer that waits before a reload after a renderer's exit.
constexpr UINT_PTR crash_reload_timer = 1;

// DWMWA_USE_IMMERSIVE_DARK_MODE (Windows 10 20H1 and later).
constexpr DWORD dwm_dark_mode_attribute = 20;

// Per-monitor DPI awareness v2 where the system has it, else the best older form.
void set_dpi_awareness() {
    using context_fn = BOOL(WINAPI*)(HANDLE);
    if (auto f = system_function<context_fn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        if (f(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;  // PER_MONITOR_AWARE_V2
    }
    using awareness_fn = HRESULT(WINAPI*)(int);
    if (auto f = system_function<awareness_fn>(L"shcore.dll", "SetProcessDpiAwareness")) {
        if (SUCCEEDED(f(2))) return;  // PROCESS_PER_MONITOR_DPI_AWARE
    }
    using aware_fn = BOOL(WINAPI*)();
    if (auto f = system_function<aware_fn>(L"user32.dll", "SetProcessDPIAware")) f();
}

// The outer size for a client area of w x h at `dpi`.
SIZE outer_size(int w, int h, DWORD style, DWORD ex_style, UINT dpi) {
    RECT r{0, 0, w, h};
    using adjust_fn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    if (auto f = system_function<adjust_fn>(L"user32.dll", "AdjustWindowRectExForDpi")) {
        f(&r, style, FALSE, ex_style, dpi);
    } else {
        AdjustWindowRectEx(&r, style, FALSE, ex_style);
    }
    return SIZE{r.right - r.left, r.bottom - r.top};
}

COLORREF colorref(rgba c) { return RGB(c.r, c.g, c.b); }

void follow_dark_frame(HWND hwnd) {
    auto current = read_system_theme();
    const BOOL dark = current && *current == theme::dark;
    DwmSetWindowAttribute(hwnd, dwm_dark_mode_attribute, &dark, sizeof dark);
}

}  // namespace

// One native window with its web view.
struct native_window {
    win32_backend* owner = nullptr;
    window_id id = 0;
    std::string label;
    HWND hwnd = nullptr;
    bool transparent = false;
    std::optional<logical_size> min_inner;
    unique_brush background;
    std::optional<rgba> webview_colour;
    com_ptr<webview2::ICoreWebView2Controller> controller;
    com_ptr<webview2::ICoreWebView2> webview;
    webview2::event_token navigation_starting, content_loading, navigation_completed, new_window,
        web_resource, web_message, download_starting, process_failed;
    bool has_download_token = false;
    bool has_process_failed_token = false;
    bool events_attached = false;
    // For the reload after the renderer's exit: crashes since a load last
    // finished, whether any document has committed, the address of the
    // top-level navigation under way (or last gone ahead) and whether it is
    // still under way (gone ahead, its document not yet loading), the number of the
    // newest reload planned (an older one still queued does nothing) and
    // what it will do.
    std::uint32_t crashes_in_row = 0;
    bool committed = false;
    std::string loading_address;
    bool under_way = false;
    std::uint64_t crash_reload_job = 0;
    crash_recovery planned_recovery;
};

namespace {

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

LRESULT CALLBACK task_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<win32_backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->task_message(hwnd, msg, wp, lp);
}

}  // namespace

win32_backend::win32_backend() = default;

win32_backend::~win32_backend() {
    m_accepting = false;
    for (auto& [id, w] : m_windows) {
        if (w->hwnd != nullptr) {
            w->owner = nullptr;  // no events from here on
            detach_events(*w);
            if (w->controller) w->controller->Close();
            DestroyWindow(w->hwnd);
        }
    }
    m_windows.clear();
    m_environment.reset();
    if (HWND tasks = m_task_window.exchange(nullptr)) {
        MSG msg;
        while (PeekMessageW(&msg, tasks, msg_task, msg_task, PM_REMOVE)) {
            delete reinterpret_cast<std::function<void()>*>(msg.lParam);
        }
        DestroyWindow(tasks);
    }
    for (auto* task : m_held_tasks) delete task;
    if (m_com_initialised) CoUninitialize();
}

result<void> win32_backend::init(const manifest::manifest& m, backend_events& events) {
    m_manifest = &m;
    m_events = &events;
    m_loop_thread = GetCurrentThreadId();
    set_dpi_awareness();

    // WebView2 needs a single-threaded apartment on the UI thread.
    const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(co) && co != RPC_E_CHANGED_MODE) return fail("could not initialise COM: " + hresult_text(co));
    m_com_initialised = SUCCEEDED(co);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const auto* name : {class_framed, class_frameless}) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // The frameless window keeps a system drop shadow.
        wc.style = CS_HREDRAW | CS_VREDRAW | (name == class_frameless ? CS_DROPSHADOW : 0u);
        wc.lpfnWndProc = window_proc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = name;
        if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return fail("could not register the window class: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
        }
    }
    WNDCLASSEXW tc{};
    tc.cbSize = sizeof tc;
    tc.lpfnWndProc = task_proc;
    tc.hInstance = instance;
    tc.lpszClassName = class_tasks;
    if (RegisterClassExW(&tc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail("could not register the task window class: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    }
    HWND tasks = CreateWindowExW(0, class_tasks, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    if (tasks == nullptr) {
        return fail("could not create the task window: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    }
    m_task_window = tasks;
    m_accepting = true;

    m_icon = make_window_icon(m.default_window_icon);

    // The loader beside the executable first, then the system folder; never
    // the current folder or PATH, where a planted DLL could be picked up.
    wchar_t exe[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        std::wstring path(exe, n);
        path.resize(path.find_last_of(L"\\/") + 1);
        path += L"WebView2Loader.dll";
        m_loader.reset(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    }
    if (!m_loader) m_loader.reset(LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    webview2::get_available_browser_version_fn version = nullptr;
    if (m_loader) {
        version = reinterpret_cast<webview2::get_available_browser_version_fn>(
            reinterpret_cast<void*>(GetProcAddress(m_loader.get(), "GetAvailableCoreWebView2BrowserVersionString")));
        m_create_environment = reinterpret_cast<webview2::create_environment_with_options_fn>(
            reinterpret_cast<void*>(GetProcAddress(m_loader.get(), "CreateCoreWebView2EnvironmentWithOptions")));
    }
    // No loader, or a loader that finds no runtime: missing for the process.
    LPWSTR found = nullptr;
    m_runtime_missing = version == nullptr || m_create_environment == nullptr ||
                        FAILED(version(nullptr, &found)) || found == nullptr;
    if (found != nullptr) CoTaskMemFree(found);
    return {};
}

std::string win32_backend::local_origin(std::string_view, bool https) const {
    return std::string(https ? "https://" : "http://") + std::string(local_host);
}

std::string win32_backend::bridge_transport_script() const { return bridge_transport_source(); }

// ---- Event loop -----------------------------------------------------------------

result<void> win32_backend::run(std::function<void()> ready) {
    if (m_events == nullptr) return fail("the Win32 back end was not initialised");
    if (!is_loop_thread()) return fail("the Win32 message loop must run on the thread that initialised it");
    if (ready && !post(std::move(ready))) return fail("the Win32 message loop does not accept tasks");
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        if (got == -1) {
            m_accepting = false;
            return fail("the Win32 message loop failed: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    m_accepting = false;
    return {};
}

bool win32_backend::post(std::function<void()> task) {
    HWND tasks = m_task_window.load();
    if (!m_accepting.load() || tasks == nullptr || !task) return false;
    auto* boxed = new std::function<void()>(std::move(task));
    if (!PostMessageW(tasks, msg_task, 0, reinterpret_cast<LPARAM>(boxed))) {
        delete boxed;
        return false;
    }
    return true;
}

bool win32_backend::is_loop_thread() const { return GetCurrentThreadId() == m_loop_thread; }

void win32_backend::quit() {
    m_accepting = false;
    if (is_loop_thread()) {
        PostQuitMessage(0);
    } else if (HWND tasks = m_task_window.load()) {
        PostMessageW(tasks, msg_quit, 0, 0);
    }
}

LRESULT win32_backend::task_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == msg_task) {
        auto* task = reinterpret_cast<std::function<void()>*>(lp);
        if (m_waiting > 0) {
            m_held_tasks.push_back(task);  // runs after the window build
            return 0;
        }
        std::unique_ptr<std::function<void()>> owned(task);
        if (*owned) (*owned)();
        return 0;
    }
    if (msg == msg_quit) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool win32_backend::wait_for(const bool& done, DWORD timeout_ms) {
    ++m_waiting;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    bool quit_seen = false;
    while (!done) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG msg;
        while (!done && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit_seen = true;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (quit_seen) break;
    }
    --m_waiting;
    if (quit_seen) PostQuitMessage(0);  // for the main loop
    if (m_waiting == 0 && !m_held_tasks.empty()) {
        // Back into the queue, in order, behind whatever is there now.
        auto held = std::move(m_held_tasks);
        m_held_tasks.clear();
        HWND tasks = m_task_window.load();
        for (auto* task : held) {
            if (tasks == nullptr || !PostMessageW(tasks, msg_task, 0, reinterpret_cast<LPARAM>(task))) delete task;
        }
    }
    return done;
}

// ---- Windows ---------------------------------------------------------------------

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
        auto base = os::local_data_dir();
        if (!base) return fail(base.error().description);
        std::string folder = *base + "\\" + m_manifest->identifier;
        auto made = os::create_dirs(folder);
        if (!made) return fail(made.error().description);
        m_data_folder = widen(folder);
    }

    auto w = std::make_unique<native_window>();
    w->owner = this;
    w->id = spec.id;
    w->label = spec.label;
    w->transparent = spec.transparent;
    w->min_inner = spec.min_inner_size;

    DWORD style = spec.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU;
    if (!spec.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    style |= WS_CLIPCHILDREN;
    // A transparent window has no redirection surface: where the web view
    // paints nothing (its default background is transparent) the desktop shows.
    const DWORD ex_style = spec.transparent ? WS_EX_NOREDIRECTIONBITMAP : 0u;

    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    const UINT dpi = dpi_of_monitor(primary);
    const SIZE outer = outer_size(to_physical(spec.inner_size.width, dpi), to_physical(spec.inner_size.height, dpi),
                                  style, ex_style, dpi);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (spec.centred) {
        // Centred on the primary monitor's work area (the taskbar excluded).
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(primary, &mi);
        const POINT p = centre_in(mi.rcWork, outer.cx, outer.cy);
        x = p.x;
        y = p.y;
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

    native_window& ref = *w;
    m_windows.emplace(spec.id, std::move(w));
    auto built = create_webview(ref, spec);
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
        SetForegroundWindow(ref.hwnd);
    }
    return {};
}

result<void> win32_backend::ensure_environment() {
    if (m_environment) return {};
    bool done = false;
    HRESULT outcome = E_FAIL;
    auto handler = make_handler<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                HRESULT(HRESULT, webview2::ICoreWebView2Environment*)>(
        webview2::iid_environment_completed_handler,
        [this, &done, &outcome](HRESULT hr, webview2::ICoreWebView2Environment* env) {
            outcome = hr;
            if (SUCCEEDED(hr) && env != nullptr) m_environment = com_ptr<webview2::ICoreWebView2Environment>::ref(env);
            done = true;
            return S_OK;
        });
    auto options = make_environment_options(user_ui_language());
    const HRESULT started = m_create_environment(nullptr, m_data_folder->c_str(), options.get(), handler.get());
    if (FAILED(started)) return fail("could not create the WebView2 environment: " + hresult_text(started));
    if (!wait_for(done, webview_timeout_ms)) {
        return fail("the WebView2 environment was not created within 60 seconds");
    }
    if (FAILED(outcome) || !m_environment) {
        return fail("could not create the WebView2 environment: " + hresult_text(FAILED(outcome) ? outcome : E_FAIL));
    }
    return {};
}

result<void> win32_backend::create_webview(native_window& w, const native_window_spec& spec) {
    if (auto env = ensure_environment(); !env) return env;
    bool done = false;
    HRESULT outcome = E_FAIL;
    auto handler = make_handler<webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                HRESULT(HRESULT, webview2::ICoreWebView2Controller*)>(
        webview2::iid_controller_completed_handler,
        [&w, &done, &outcome](HRESULT hr, webview2::ICoreWebView2Controller* controller) {
            outcome = hr;
            if (SUCCEEDED(hr) && controller != nullptr) {
                w.controller = com_ptr<webview2::ICoreWebView2Controller>::ref(controller);
            }
            done = true;
            return S_OK;
        });
    const HRESULT started = m_environment->CreateCoreWebView2Controller(w.hwnd, handler.get());
    if (FAILED(started)) return fail("could not create the web view: " + hresult_text(started));
    if (!wait_for(done, webview_timeout_ms)) return fail("the web view was not created within 60 seconds");
    if (FAILED(outcome) || !w.controller) {
        return fail("could not create the web view: " + hresult_text(FAILED(outcome) ? outcome : E_FAIL));
    }
    if (FAILED(w.controller->get_CoreWebView2(w.webview.put())) || !w.webview) {
        return fail("the web view controller has no web view");
    }

    com_ptr<webview2::ICoreWebView2Settings> settings;
    if (SUCCEEDED(w.webview->get_Settings(settings.put()))) apply_settings(settings.get());
    // Drops from outside are taken by the window shell: the page gets none.
    if (auto c4 = w.controller.query<webview2::ICoreWebView2Controller4>(webview2::iid_controller4)) {
        c4->put_AllowExternalDrop(FALSE);
    }
    if (w.transparent) w.webview_colour = rgba{0, 0, 0, 0};
    apply_webview_background(w);
    layout_webview(w);
    w.controller->put_IsVisible(TRUE);
    attach_events(w);

    // Document-created scripts in order; every frame gets them (the runtime
    // has no main-frame-only form). Waiting for each keeps them in force for
    // the first navigation.
    for (const auto& script : spec.init_scripts) {
        bool added = false;
        HRESULT added_result = E_FAIL;
        auto script_handler = make_handler<webview2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                           HRESULT(HRESULT, LPCWSTR)>(
            webview2::iid_add_script_completed_handler, [&added, &added_result](HRESULT hr, LPCWSTR) {
                added_result = hr;
                added = true;
                return S_OK;
            });
        const std::wstring source = widen(script.source);
        const HRESULT hr = w.webview->AddScriptToExecuteOnDocumentCreated(source.c_str(), script_handler.get());
        if (FAILED(hr)) return fail("could not add a document script: " + hresult_text(hr));
        if (!wait_for(added, webview_timeout_ms)) return fail("a document script was not added within 60 seconds");
        if (FAILED(added_result)) return fail("could not add a document script: " + hresult_text(added_result));
    }

    const std::wstring address = widen(spec.initial_address);
    w.loading_address = spec.initial_address;
    const HRESULT nav = w.webview->Navigate(address.c_str());
    if (FAILED(nav)) return fail("could not open " + spec.initial_address + ": " + hresult_text(nav));
    return {};
}

void win32_backend::attach_events(native_window& w) {
    const window_id id = w.id;
    auto* events = m_events;
    auto& wv = w.webview;

    native_window* self = &w;
    auto nav = make_handler<webview2::ICoreWebView2NavigationStartingEventHandler,
                            HRESULT(webview2::ICoreWebView2*, webview2::ICoreWebView2NavigationStartingEventArgs*)>(
        webview2::iid_navigation_starting_handler,
        [events, id, self](webview2::ICoreWebView2*, webview2::ICoreWebView2NavigationStartingEventArgs* args) {
            std::string proceeding;
            const HRESULT hr = on_navigation_starting(*events, id, args, &proceeding);
            if (!proceeding.empty()) {
                self->loading_address = std::move(proceeding);
                self->under_way = true;
            }
            return hr;
        });
    wv->add_NavigationStarting(nav.get(), &w.navigation_starting);

    auto source_of = [](webview2::ICoreWebView2* sender) {
        LPWSTR raw = nullptr;
        return sender != nullptr && SUCCEEDED(sender->get_Source(&raw)) ? take_co_string(raw) : std::string();
    };
    auto loading = make_handler<webview2::ICoreWebView2ContentLoadingEventHandler,
                                HRESULT(webview2::ICoreWebView2*, webview2::ICoreWebView2ContentLoadingEventArgs*)>(
        webview2::iid_content_loading_handler,
        [events, id, self, source_of](webview2::ICoreWebView2* sender,
                                      webview2::ICoreWebView2ContentLoadingEventArgs*) {
            self->committed = true;  // the new document replaces the old from here on
            self->under_way = false;
            events->page_load(id, page_load_kind::started, source_of(sender));
            return S_OK;
        });
    wv->add_ContentLoading(loading.get(), &w.content_loading);

    // Reported whether the navigation succeeded or not: an error page counts.
    // Only a load that succeeded ends a run of crashes: the runtime shows an
    // error page after the renderer's exit, and that load must not make the
    // next reload after a crash an immediate one again.
    auto completed =
        make_handler<webview2::ICoreWebView2NavigationCompletedEventHandler,
                     HRESULT(webview2::ICoreWebView2*, webview2::ICoreWebView2NavigationCompletedEventArgs*)>(
            webview2::iid_navigation_completed_handler,
            [events, id, self, source_of](webview2::ICoreWebView2* sender,
                                          webview2::ICoreWebView2NavigationCompletedEventArgs* args) {
                BOOL success = TRUE;
                if (args == nullptr || FAILED(args->get_IsSuccess(&success))) success = TRUE;
                if (success) self->crashes_in_row = 0;
                self->under_way = false;
                events->page_load(id, page_load_kind::finished, source_of(sender));
                return S_OK;
            });
    wv->add_NavigationCompleted(completed.get(), &w.navigation_completed);

    auto new_window =
        make_handler<webview2::ICoreWebView2NewWindowRequestedEventHandler,
                     HRESULT(webview2::ICoreWebView2*, webview2::ICoreWebView2NewWindowRequestedEventArgs*)>(
            webview2::iid_new_window_requested_handler,
            [events, id](webview2::ICoreWebView2*, webview2::ICoreWebView2NewWindowRequestedEventArgs* args) {
                return on_new_window_requested(*events, id, args);
            });
    wv->add_NewWindowRequested(new_window.get(), &w.new_window);

    auto resource =
        make_handler<webview2::ICoreWebView2WebResourceRequestedEventHandler,
                     HRESULT(webview2::ICoreWebView2*, webview2::ICoreWebView2WebResourceRequestedEventArgs*)>(
            webview2::iid_web_resource_requested_handler,
            [this, self](webview2::ICoreWebView2*, webview2::ICoreWebView2WebResourceRequestedEventArgs* args) {
                answer_local_request(*self, args);
                return S_OK;
            });
    wv->add_WebResourceRequested(resource.get(), &w.web_resource);
    for (bool https : {false, true}) {
        const std::wstring filter = widen(local_origin(w.label, https) + "/*");
        wv->AddWebResourceRequestedFilter(filter.c_str(), webview2::web_resource_context_all);
    }

    auto message =
        make_handler<webview2::ICoreWebView2WebMessageReceivedEventHandler,
                     HRESULT(webview2::ICoreWebView2*, webview2::ICoreWebView2WebMessageReceivedEventArgs*)>(
            webview2::iid_web_message_received_handler,
            [this, self](webview2::ICoreWebView2*, webview2::ICoreWebView2WebMessageReceivedEventArgs* args) {
                receive_bridge_message(*self, args);
                return S_OK;
            });
    wv->add_WebMessageReceived(message.get(), &w.web_message);

    if (auto wv4 = wv.query<webview2::ICoreWebView2_4>(webview2::iid_webview_4)) {
        // Saved silently under the runtime's proposed path (the default
        // download folder): handled, so the runtime shows no download UI.
        auto download =
            make_handler<webview2::ICoreWebView2DownloadStartingEventHandler,
                         HRESULT(webview2::ICoreWebView2*, webview2::ICoreWebView2DownloadStartingEventArgs*)>(
                webview2::iid_download_starting_handler,
                [](webview2::ICoreWebView2*, webview2::ICoreWebView2DownloadStartingEventArgs* args) {
                    if (args != nullptr) args->put_Handled(TRUE);
                    return S_OK;
                });
        w.has_download_token = SUCCEEDED(wv4->add_DownloadStarting(download.get(), &w.download_starting));
    }

    // The main frame's renderer died (crash, or killed for its memory use):
    // the page is reloaded after the shared crash back-off. Never from inside
    // the runtime's event: the reload is queued (or timed) and runs from the
    // message loop.
    auto failed = make_handler<webview2::ICoreWebView2ProcessFailedEventHandler,
                               HRESULT(webview2::ICoreWebView2*, webview2::ICoreWebView2ProcessFailedEventArgs*)>(
        webview2::iid_process_failed_handler,
        [this, self](webview2::ICoreWebView2*, webview2::ICoreWebView2ProcessFailedEventArgs* args) {
            int kind = -1;
            if (args != nullptr && SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                reloads_after_process_failure(kind)) {
                plan_crash_reload(*self);
            }
            return S_OK;
        });
    w.has_process_failed_token = SUCCEEDED(wv->add_ProcessFailed(failed.get(), &w.process_failed));
    w.events_attached = true;
}

void win32_backend::detach_events(native_window& w) {
    if (!w.events_attached || !w.webview) return;
    w.webview->remove_NavigationStarting(w.navigation_starting);
    w.webview->remove_ContentLoading(w.content_loading);
    w.webview->remove_NavigationCompleted(w.navigation_completed);
    w.webview->remove_NewWindowRequested(w.new_window);
    w.webview->remove_WebResourceRequested(w.web_resource);
    w.webview->remove_WebMessageReceived(w.web_message);
    if (w.has_download_token) {
        if (auto wv4 = w.webview.query<webview2::ICoreWebView2_4>(webview2::iid_webview_4)) {
            wv4->remove_DownloadStarting(w.download_starting);
        }
    }
    if (w.has_process_failed_token) w.webview->remove_ProcessFailed(w.process_failed);
    w.events_attached = false;
}

void win32_backend::plan_crash_reload(native_window& w) {
    const std::uint32_t delay_ms = reload_delay_after_crash_ms(w.crashes_in_row++);
    const std::uint64_t job = ++w.crash_reload_job;  // supersedes one still waiting
    // Decided now, from what the view had when its renderer died: the error
    // page the runtime shows meanwhile is no page of ours to repeat.
    w.planned_recovery = recovery_after_crash(w.committed, w.under_way, w.loading_address);
    KillTimer(w.hwnd, crash_reload_timer);
    if (delay_ms == 0) {
        queue_crash_reload(w.id, job);
    } else {
        // The timer belongs to the window: it goes with it.
        SetTimer(w.hwnd, crash_reload_timer, delay_ms, nullptr);
    }
}

void win32_backend::queue_crash_reload(window_id id, std::uint64_t job) {
    // Through the task queue, so it waits while a window is being built.
    post([this, id, job] {
        native_window* w = find(id);
        if (w == nullptr || !w->webview || w->crash_reload_job != job) return;
        const crash_recovery next = w->planned_recovery;
        if (next.what == crash_recovery::step::reload) {
            w->webview->Reload();
        } else if (next.what == crash_recovery::step::navigate) {
            const std::wstring address = widen(next.address);
            w->webview->Navigate(address.c_str());
        }
    });
}

void win32_backend::answer_local_request(native_window& w,
                                         webview2::ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (args == nullptr || !m_environment || m_events == nullptr) return;
    com_ptr<webview2::ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    LPWSTR raw = nullptr;
    if (FAILED(request->get_Uri(&raw))) return;
    const std::string address = take_co_string(raw);
    std::string page;
    if (w.webview) {
        LPWSTR source = nullptr;
        if (SUCCEEDED(w.webview->get_Source(&source))) page = take_co_string(source);
    }
    const local_response response = m_events->local_request(w.id, address, origin_of(page));
    auto stream = com_ptr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                                            static_cast<UINT>(response.body.size())));
    if (!stream) return;
    const std::wstring reason = widen(response.reason);
    const std::wstring headers = response_header_block(response);
    com_ptr<webview2::ICoreWebView2WebResourceResponse> answer;
    if (SUCCEEDED(m_environment->CreateWebResourceResponse(stream.get(), response.status, reason.c_str(),
                                                           headers.c_str(), answer.put()))) {
        args->put_Response(answer.get());
    }
}

void win32_backend::receive_bridge_message(native_window& w,
                                           webview2::ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (args == nullptr || m_events == nullptr) return;
    LPWSTR raw = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&raw))) return;  // not a string: not ours
    auto envelope = parse_bridge_envelope(take_co_string(raw));
    if (!envelope) return;
    // The page's address from the engine (the document that posted), never
    // from the message.
    LPWSTR source = nullptr;
    std::string page = SUCCEEDED(args->get_Source(&source)) ? take_co_string(source) : std::string();
    const window_id id = w.id;
    const std::uint64_t call = envelope->id;
    m_events->bridge_invoke(id, bridge_call{std::move(envelope->message), std::move(page), true},
                            [this, id, call](bridge_answer answer) {
                                native_window* target = find(id);
                                if (target == nullptr || !target->webview) return;
                                const std::wstring text = widen(bridge_reply(call, answer));
                                target->webview->PostWebMessageAsString(text.c_str());
                            });
}

void win32_backend::apply_webview_background(native_window& w) {
    if (!w.controller || !w.webview_colour) return;
    if (auto c2 = w.controller.query<webview2::ICoreWebView2Controller2>(webview2::iid_controller2)) {
        const rgba c = *w.webview_colour;
        // The runtime takes alpha 0 or 255 only; anything else counts as opaque.
        c2->put_DefaultBackgroundColor(webview2::colour{c.a == 0 ? BYTE{0} : BYTE{255}, c.r, c.g, c.b});
    }
}

void win32_backend::layout_webview(native_window& w) {
    if (!w.controller) return;
    RECT client{};
    GetClientRect(w.hwnd, &client);
    w.controller->put_Bounds(client);
}

result<void> win32_backend::show(window_id id) {
    native_window* w = find(id);
    if (w == nullptr) return fail("no such window");
    ShowWindow(w->hwnd, IsIconic(w->hwnd) ? SW_RESTORE : SW_SHOW);
    return {};
}

result<void> win32_backend::focus(window_id id) {
    native_window* w = find(id);
    if (w == nullptr) return fail("no such window");
    if (!SetForegroundWindow(w->hwnd)) {
        // The system refuses the foreground to a process the user is not using;
        // the window then flashes in the taskbar instead.
        SetFocus(w->hwnd);
    }
    if (w->controller) w->controller->MoveFocus(webview2::move_focus_programmatic);
    return {};
}

result<void> win32_backend::close(window_id id) {
    native_window* w = find(id);
    if (w == nullptr) return fail("no such window");
    if (!PostMessageW(w->hwnd, WM_CLOSE, 0, 0)) {
        return fail("could not close the window: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    }
    return {};
}

result<theme> win32_backend::current_theme(window_id id) {
    if (find(id) == nullptr) return fail("no such window");
    return read_system_theme();
}

result<void> win32_backend::set_window_background(window_id id, rgba colour) {
    native_window* w = find(id);
    if (w == nullptr) return fail("no such window");
    HBRUSH brush = CreateSolidBrush(colorref(colour));
    if (brush == nullptr) return fail("could not create the background brush");
    w->background.reset(brush);
    InvalidateRect(w->hwnd, nullptr, TRUE);
    return {};
}

result<void> win32_backend::set_webview_background(window_id id, rgba colour) {
    native_window* w = find(id);
    if (w == nullptr) return fail("no such window");
    w->webview_colour = colour;
    if (w->controller &&
        !w->controller.query<webview2::ICoreWebView2Controller2>(webview2::iid_controller2)) {
        return fail("this WebView2 runtime cannot set the default background colour");
    }
    apply_webview_background(*w);
    return {};
}

result<window_facts> win32_backend::facts(window_id id) {
    native_window* w = find(id);
    if (w == nullptr) return fail("no such window");
    return read_window_facts(w->hwnd);
}

result<void> win32_backend::toggle_maximize(window_id id) {
    native_window* w = find(id);
    if (w == nullptr) return fail("no such window");
    toggle_maximized(w->hwnd);
    return {};
}

LRESULT win32_backend::window_message(native_window& w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SIZE:
        layout_webview(w);
        if (m_events != nullptr && wp != SIZE_MINIMIZED) {
            const UINT dpi = dpi_of_window(w.hwnd);
            m_events->window_event(w.id, resized{logical_size{
                                             static_cast<std::uint32_t>(MulDiv(LOWORD(lp), 96, static_cast<int>(dpi))),
                                             static_cast<std::uint32_t>(MulDiv(HIWORD(lp), 96, static_cast<int>(dpi)))}});
        }
        return 0;
    case WM_MOVE:
        if (w.controller) w.controller->NotifyParentWindowPositionChanged();
        if (m_events != nullptr) {
            m_events->window_event(w.id, moved{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))});
        }
        return 0;
    case WM_ACTIVATE:
        if (m_events != nullptr) m_events->window_event(w.id, focus_changed{LOWORD(wp) != WA_INACTIVE});
        break;
    case WM_SETFOCUS:
        if (w.controller) w.controller->MoveFocus(webview2::move_focus_programmatic);
        return 0;
    case WM_GETMINMAXINFO:
        if (w.min_inner) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            const UINT dpi = dpi_of_window(w.hwnd);
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_STYLE));
            const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(w.hwnd, GWL_EXSTYLE));
            const SIZE min = outer_size(to_physical(w.min_inner->width, dpi), to_physical(w.min_inner->height, dpi),
                                        style, ex_style, dpi);
            info->ptMinTrackSize = POINT{min.cx, min.cy};
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(w.hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (m_events != nullptr) m_events->window_event(w.id, scale_factor_changed{HIWORD(wp) / 96.0});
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
            if (t && m_events != nullptr) m_events->window_event(w.id, theme_changed{*t});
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
        if (m_events != nullptr) m_events->window_event(w.id, close_requested{});
        DestroyWindow(w.hwnd);
        return 0;
    case WM_DESTROY:
        if (m_events != nullptr) m_events->window_event(w.id, destroyed{});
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
        m_windows.erase(id);  // `w` is gone from here on
        if (events != nullptr) events->window_destroyed(id);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(w.hwnd, msg, wp, lp);
}

}  // namespace mistlane::shell::win32

namespace mistlane::shell {

std::unique_ptr<backend> make_platform_backend() { return std::make_unique<win32::win32_backend>(); }

}  // namespace mistlane::shell
