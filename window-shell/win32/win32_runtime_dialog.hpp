// The dialog shown when no WebView2 runtime can be found.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <string_view>

namespace mistlane::shell::win32 {

inline constexpr const wchar_t* runtime_download_url =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
inline constexpr std::string_view runtime_missing_error =
    "Could not find the webview runtime, make sure it is installed";

using shell_execute_w_fn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

// What the dialog needs to stay valid while it is shown.
struct runtime_dialog {
    std::wstring content;
    shell_execute_w_fn open_link = nullptr;
    TASKDIALOGCONFIG config{};
};
// Fills `dialog` (title "Error", error icon, OK, Escape, hyperlinks, no owner).
// The callback opens a clicked link with `open_link` and keeps the dialog open.
void prepare_runtime_dialog(runtime_dialog& dialog, shell_execute_w_fn open_link);
// Shows it (TaskDialogIndirect from comctl32 v6; a message box if that is
// not available) and returns when the user closed it.
void show_runtime_dialog();

}  // namespace mistlane::shell::win32
