#include <windows.h>

#include <memory>
#include <string>

#include "mistlane/os/os.hpp"
#include "win_text.hpp"

namespace mistlane::os {
namespace {

struct thread_start {
    std::function<void()> work;
    std::wstring name;
};

// SetThreadDescription exists from Windows 10 1607 on; looked up at run time
// so the program still starts where it is missing.
void name_current_thread(const std::wstring& name) {
    if (name.empty()) return;
    using set_description_fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    auto set_description = reinterpret_cast<set_description_fn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set_description != nullptr) set_description(GetCurrentThread(), name.c_str());
}

DWORD WINAPI thread_main(LPVOID raw) {
    std::unique_ptr<thread_start> start(static_cast<thread_start*>(raw));
    name_current_thread(start->name);
    start->work();
    return 0;
}

// `wait`: wait for the thread before returning; otherwise it runs on alone.
result<void> start_thread(std::size_t stack_bytes, const char* name, std::function<void()> work, bool wait) {
    auto start = std::make_unique<thread_start>();
    start->work = std::move(work);
    if (name != nullptr) start->name = detail::widen(name);
    // The size is the reservation, not the initial commit, so an 8 MiB stack
    // costs address space only.
    HANDLE thread = CreateThread(nullptr, stack_bytes, thread_main, start.get(),
                                 stack_bytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (thread == nullptr) return fail(detail::describe_os_error(GetLastError()));
    start.release();  // the thread owns it now
    if (wait) {
        const DWORD rc = WaitForSingleObject(thread, INFINITE);
        const DWORD err = GetLastError();
        CloseHandle(thread);
        if (rc != WAIT_OBJECT_0) return fail(detail::describe_os_error(err));
    } else {
        CloseHandle(thread);
    }
    return {};
}

}  // namespace

result<void> run_on_thread_and_wait(std::size_t stack_bytes, const char* name, std::function<void()> work) {
    return start_thread(stack_bytes, name, std::move(work), true);
}

result<void> spawn_detached(const char* name, std::function<void()> work) {
    return start_thread(0, name, std::move(work), false);
}

}  // namespace mistlane::os
