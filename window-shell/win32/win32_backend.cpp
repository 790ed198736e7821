/*
 * Sets up and tears down what the back end's windows share: COM on the loop thread, the window
 * classes, the message-only window that carries posted tasks, and the icon. init runs before any
 * window is built and records the calling thread as the loop thread. The destructor takes things
 * down in dependency order: windows and their views, the environment, the task window, and COM
 * last.
 */
#include "win32_backend.hpp"

#include "mistlane/os/os.hpp"
#include "win32_geometry.hpp"
#include "win32_icon.hpp"
#include "win32_identity.hpp"
#include "win32_text.hpp"

namespace mistlane::shell::win32 {

win32_backend::win32_backend() = default;

win32_backend::~win32_backend() {
    m_accepting = false;
    for (auto& [id, w] : m_windows) {
        // A record can be left without hwnd when its window was destroyed while its view was being
        // built.
        if (w->hwnd != nullptr) {
            w->owner = nullptr;  // no events from here on
            detach_events(*w);
            if (w->controller) w->controller->Close();
            DestroyWindow(w->hwnd);
        }
    }
    m_windows.clear();
    m_environment.reset();
    // Each queued message carries an owning pointer that DestroyWindow would not free, so the
    // queue is drained first.
    if (HWND tasks = m_task_window.exchange(nullptr)) {
        MSG msg;
        // The queued tasks go unrun.
        while (PeekMessageW(&msg, tasks, msg_task, msg_task, PM_REMOVE)) take_task(msg.lParam);
        DestroyWindow(tasks);
    }
    m_held_tasks.clear();
    // Comes after the views and the environment are released, since COM references must not
    // outlive the apartment.
    if (m_com_initialised) CoUninitialize();
}

result<void> win32_backend::init(const manifest::manifest& m, const result<std::string>& profile_dir,
                                 backend_events& events) {
    // Only the addresses of the manifest and of events are kept, so both must outlive their use
    // here.
    m_manifest = &m;
    m_profile_dir = profile_dir;
    m_events = &events;
    m_loop_thread = GetCurrentThreadId();
    // Before the first window, which takes the process's identity.
    set_app_user_model_id(m.identifier);
    set_dpi_awareness();

    // WebView2 needs a single-threaded apartment on the UI thread.
    const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(co) && co != RPC_E_CHANGED_MODE) return fail("could not initialise COM: " + hresult_text(co));
    // S_FALSE (already initialised) also needs a matching CoUninitialize and counts as success;
    // RPC_E_CHANGED_MODE took no reference, so it must not be balanced.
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
        // Classes are registered per process, so one left by an earlier instance is accepted.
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
    // Set only once the task window exists to receive posts.
    m_accepting = true;

    m_icon = make_window_icon(m.default_window_icon);
    find_runtime();
    return {};
}

}  // namespace mistlane::shell::win32

namespace mistlane::shell {

std::unique_ptr<backend> make_platform_backend() { return std::make_unique<win32::win32_backend>(); }
builder builder::create_default() { return builder(make_platform_backend()); }

}  // namespace mistlane::shell
