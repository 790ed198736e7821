// Finding the WebView2 runtime and creating the one environment all web views share.
#include "win32_backend.hpp"
#include "win32_environment_options.hpp"
#include "win32_text.hpp"

namespace mistlane::shell::win32 {

void win32_backend::find_runtime() {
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
}

result<void> win32_backend::ensure_environment() {
    if (m_environment) return {};
    bool done = false;
    HRESULT outcome = E_FAIL;
    auto handler = make_handler<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this, &done, &outcome](HRESULT hr, auto* env) {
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

}  // namespace mistlane::shell::win32
