/*
 * Builds the options object that WebView2 reads while its environment is created, and finds the
 * display language a caller can put into it. make_environment_options moves both strings into a
 * new COM object and returns it as the base options interface. After that the object works through
 * getter and setter pairs: a string getter hands out a fresh copy, and a setter replaces the
 * stored value, so a later get sees the last put.
 */
#include "win32_environment_options.hpp"

#include <cstring>

namespace mistlane::shell::win32 {

std::wstring user_ui_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LANGID lang = GetUserDefaultUILanguage();
    const int n = LCIDToLocaleName(MAKELCID(lang, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH,
                                   LOCALE_ALLOW_NEUTRAL_NAMES);
    // The count includes the terminator, so "en-US" reports 6 and 5 characters are kept. A failed
    // call reports 0, which gives an empty string.
    return n > 1 ? std::wstring(name, static_cast<std::size_t>(n - 1)) : std::wstring();
}

namespace {

// The copy belongs to the caller, who frees it with CoTaskMemFree. On failure the out pointer is
// left untouched.
HRESULT co_string(const std::wstring& value, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    // One unit more than size() takes the terminator along: "de" needs (2 + 1) * 2 = 6 bytes.
    const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, value.c_str(), bytes);
    *out = copy;
    return S_OK;
}

// The options the runtime reads when it creates the environment. One object
// answers both interfaces; the put_ methods are honoured so the runtime's own
// defaults can be written back, as the interface allows.
class environment_options final
    : public com_object<webview2::ICoreWebView2EnvironmentOptions, webview2::ICoreWebView2EnvironmentOptions6> {
public:
    environment_options(std::wstring language, std::wstring arguments)
        : m_arguments(std::move(arguments)), m_language(std::move(language)), m_version(target_browser_version) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return co_string(m_arguments, v); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override { return put(m_arguments, v); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return co_string(m_language, v); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return put(m_language, v); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override { return co_string(m_version, v); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override { return put(m_version, v); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
        if (v == nullptr) return E_POINTER;
        *v = m_single_sign_on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL v) override {
        m_single_sign_on = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* v) override {
        if (v == nullptr) return E_POINTER;
        *v = m_extensions;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL v) override {
        m_extensions = v;
        return S_OK;
    }

private:
    // Null is stored as an empty string. The text is copied, so the caller may free its buffer
    // afterwards.
    static HRESULT put(std::wstring& slot, LPCWSTR v) {
        slot = v != nullptr ? v : L"";
        return S_OK;
    }

    std::wstring m_arguments, m_language, m_version;
    BOOL m_single_sign_on = FALSE;
    BOOL m_extensions = FALSE;
};

}  // namespace

com_ptr<webview2::ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring language,
                                                                            std::wstring arguments) {
    auto* options = new environment_options(std::move(language), std::move(arguments));
    return com_ptr<webview2::ICoreWebView2EnvironmentOptions>::adopt(
        static_cast<webview2::ICoreWebView2EnvironmentOptions*>(options));
}

}  // namespace mistlane::shell::win32
