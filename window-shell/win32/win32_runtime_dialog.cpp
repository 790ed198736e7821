/*
 * Tells the user that the WebView2 runtime is missing, through a task dialog with a clickable link
 * or, failing that, a plain message box. show_runtime_dialog keeps one runtime_dialog on its stack
 * and has prepare_runtime_dialog fill it. A click on the link then reaches the callback, which
 * finds the same object again through the dialog's reference data.
 */
#include "win32_runtime_dialog.hpp"

#include <shellapi.h>

namespace mistlane::shell::win32 {

namespace {

HRESULT CALLBACK runtime_dialog_callback(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR ref) {
    // ref is the runtime_dialog address stored in lpCallbackData, and lparam points to the href
    // text of the clicked link.
    if (notification == TDN_HYPERLINK_CLICKED && lparam != 0 && ref != 0) {
        const auto* dialog = reinterpret_cast<const runtime_dialog*>(ref);
        if (dialog->open_link != nullptr) {
            // No verb, no owner: the handler's default action, in a normal window.
            dialog->open_link(nullptr, nullptr, reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
        }
    }
    return S_OK;  // the dialog stays open after a link
}

}  // namespace

void prepare_runtime_dialog(runtime_dialog& dialog, shell_execute_w_fn open_link) {
    const std::wstring url = runtime_download_url;
    dialog.content =
        L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <a href=\"" + url +
        L"\">" + url +
        L"</a>\n\nYou may have it installed on another user account, but it is not available for this one.";
    dialog.open_link = open_link;
    dialog.config = TASKDIALOGCONFIG{};
    dialog.config.cbSize = sizeof(TASKDIALOGCONFIG);
    dialog.config.hwndParent = nullptr;
    // Without TDF_ENABLE_HYPERLINKS the anchor markup in the content would be shown as literal
    // text.
    dialog.config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_ENABLE_HYPERLINKS;
    dialog.config.dwCommonButtons = TDCBF_OK_BUTTON;
    dialog.config.pszWindowTitle = L"Error";
    dialog.config.pszMainIcon = TD_ERROR_ICON;
    // Points into dialog.content, so the text must be complete before this line and stay unchanged
    // while the dialog is up. Copying or moving the runtime_dialog afterwards would leave this
    // pointer and lpCallbackData referring to the old object.
    dialog.config.pszContent = dialog.content.c_str();
    dialog.config.pfCallback = runtime_dialog_callback;
    dialog.config.lpCallbackData = reinterpret_cast<LONG_PTR>(&dialog);
}

void show_runtime_dialog() {
    runtime_dialog dialog;
    prepare_runtime_dialog(dialog, ShellExecuteW);
    using task_dialog_fn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    // comctl32 v6 (bound by the side-by-side manifest) exports TaskDialogIndirect;
    // version 5 does not, so it is looked up rather than linked.
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    auto* task_dialog = comctl != nullptr ? reinterpret_cast<task_dialog_fn>(
                                                reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                                          : nullptr;
    int button = 0;
    // A missing export and a failed call both end in the message box, whose text carries the bare
    // address because it cannot render links.
    if (task_dialog == nullptr || FAILED(task_dialog(&dialog.config, &button, nullptr, nullptr))) {
        const std::wstring plain =
            std::wstring(L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from ") +
            runtime_download_url +
            L"\n\nYou may have it installed on another user account, but it is not available for this one.";
        MessageBoxW(nullptr, plain.c_str(), L"Error", MB_OK | MB_ICONERROR);
    }
    // Released only after the task dialog has returned, since its code lives in this module.
    if (comctl != nullptr) FreeLibrary(comctl);
}

}  // namespace mistlane::shell::win32
