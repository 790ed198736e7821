#include <windows.h>

#include "common/unicode.hpp"
#include "thread_probe.hpp"

namespace mistlane::os::testing {

std::size_t current_stack_size() {
    // The limits are those of the whole reservation (Windows 8 and later).
    using limits_fn = VOID(WINAPI*)(PULONG_PTR, PULONG_PTR);
    auto limits = reinterpret_cast<limits_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetCurrentThreadStackLimits")));
    if (limits == nullptr) return 0;
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    limits(&low, &high);
    return static_cast<std::size_t>(high - low);
}

std::string current_thread_name() {
    using get_description_fn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    auto get_description = reinterpret_cast<get_description_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get_description == nullptr) return "<GetThreadDescription missing>";
    PWSTR text = nullptr;
    if (FAILED(get_description(GetCurrentThread(), &text)) || text == nullptr) return "";
    auto utf8 = os::detail::utf16_to_utf8(std::wstring_view(text));
    LocalFree(text);
    return utf8.value_or("<unpaired surrogate>");
}

}  // namespace mistlane::os::testing
