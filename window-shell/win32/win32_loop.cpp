// The message loop on the first thread and the task queue: tasks from any
// thread arrive as messages to a message-only window.
#include "win32_backend.hpp"
#include "win32_text.hpp"

namespace mistlane::shell::win32 {

// On success the queued message owns the task. On any failure the by-value pointer still owns it
// and destroys it on return, so the caller has nothing to free.
bool post_task(HWND tasks, posted_task task) {
    if (tasks == nullptr || !task) return false;
    if (!PostMessageW(tasks, msg_task, 0, reinterpret_cast<LPARAM>(task.get()))) return false;
    task.release();  // the message holds it now; take_task takes it back
    return true;
}

// Call once per msg_task message: a second call on the same lParam would give the function object
// two owners.
posted_task take_task(LPARAM lp) { return posted_task(reinterpret_cast<std::function<void()>*>(lp)); }

LRESULT CALLBACK task_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The creation parameter is stored here so that later messages can find the back end; a
    // message that comes before it gets default handling.
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<win32_backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->task_message(hwnd, msg, wp, lp);
}

result<void> win32_backend::run(std::function<void()> ready) {
    if (m_events == nullptr) return fail("the Win32 back end was not initialised");
    if (!is_loop_thread()) return fail("the Win32 message loop must run on the thread that initialised it");
    // Queued, not called, so it runs from inside the loop, behind tasks posted earlier.
    if (ready && !post(std::move(ready))) return fail("the Win32 message loop does not accept tasks");
    MSG msg;
    BOOL got;
    // GetMessageW gives 0 for WM_QUIT but -1 for an error, so a plain truth test would take an
    // error for a message.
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
    return post_task(tasks, std::make_unique<std::function<void()>>(std::move(task)));
}

bool win32_backend::is_loop_thread() const { return GetCurrentThreadId() == m_loop_thread; }

void win32_backend::quit() {
    m_accepting = false;
    // PostQuitMessage reaches only the calling thread's queue, so another thread sends msg_quit
    // and task_message makes the call on the loop thread.
    if (is_loop_thread()) {
        PostQuitMessage(0);
    } else if (HWND tasks = m_task_window.load()) {
        PostMessageW(tasks, msg_quit, 0, 0);
    }
}

LRESULT win32_backend::task_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == msg_task) {
        posted_task task = take_task(lp);
        if (m_waiting > 0) {
            m_held_tasks.push_back(std::move(task));  // runs after the window build
            return 0;
        }
        if (task && *task) (*task)();
        return 0;
    }
    if (msg == msg_quit) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Keeps dispatching messages until a handler sets `done`, the time runs out or WM_QUIT arrives.
// The result is the final value of `done`.
bool win32_backend::wait_for(const bool& done, DWORD timeout_ms) {
    // A count, not a flag: when a nested wait ends, 2 drops to 1 and tasks stay held until the
    // outermost wait ends.
    ++m_waiting;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    bool quit_seen = false;
    while (!done) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        // With a 5000 ms timeout and 2000 ms gone, this sleeps at most 3000 ms.
        // MWMO_INPUTAVAILABLE also wakes it for messages already seen but still queued.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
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
    // PM_REMOVE took WM_QUIT off the queue, so without posting it again run would not end.
    if (quit_seen) PostQuitMessage(0);  // for the main loop
    if (m_waiting == 0 && !m_held_tasks.empty()) {
        // Back into the queue, in order, behind whatever is there now.
        auto held = std::move(m_held_tasks);
        m_held_tasks.clear();
        HWND tasks = m_task_window.load();
        for (auto& task : held) post_task(tasks, std::move(task));  // a task that cannot be queued goes
    }
    return done;
}

}  // namespace mistlane::shell::win32
