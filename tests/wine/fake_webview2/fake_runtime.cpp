// A stand-in for the WebView2 runtime, for program tests under wine, where no
// runtime exists. Built twice from this file: as the runtime's client DLL
// (EmbeddedBrowserWebView.dll, exporting
// CreateWebViewEnvironmentWithOptionsInternal), which the tests place in a
// version folder and register as the runtime's installer does, and with
// MISTLANE_FAKE_LOADER as a stand-in for Microsoft's WebView2Loader.dll (the
// loader's two exports), placed beside a copy of mistlane-desktop.exe. Both
// answer with fake environment, controller and web view objects built on the
// back end's own interface declarations. They render nothing; they write
// every call the back end makes to a log file (MISTLANE_FAKE_WEBVIEW_LOG) and
// play the runtime's events back to it asynchronously, on the UI thread, as
// the runtime would: navigation starting, local-content requests, content
// loading, navigation completed, and on request (MISTLANE_FAKE_NEW_WINDOW) one
// new-window request from the second web view,
// (MISTLANE_FAKE_RENDER_EXITS) failures of the second web view's page process,
// and (MISTLANE_FAKE_PLAIN_CLICK) a plain click on a link to an address that
// the system has a program for. It is a runtime of 1.0.1823.32 or later: its
// web views are ICoreWebView2_18 (with MISTLANE_FAKE_RUNTIME_BEFORE_18=1, an
// older one, whose web views answer for ICoreWebView2_4 at most).
// Where Microsoft documents a behaviour that differs from what a host might
// assume (a view made visible in a hidden window stays blank, ...), the
// stand-in behaves as documented and says where it is written.
//
// What it cannot show: whether these declarations match the real runtime.
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "webview2_abi.hpp"
#include "webview2_iids.hpp"
#include "win32_com.hpp"

namespace wv = mistlane::shell::webview2;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

std::string narrow(std::wstring_view s) {
    if (s.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring widen_utf8(std::string_view s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::wstring env(const wchar_t* name) {
    wchar_t buffer[2048];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 2048);
    return n > 0 && n < 2048 ? std::wstring(buffer, n) : std::wstring();
}

// One line per call; control characters escaped so a line stays a line.
void log(const std::string& line) {
    const std::wstring path = env(L"MISTLANE_FAKE_WEBVIEW_LOG");
    if (path.empty()) return;
    std::string escaped;
    for (char c : line) {
        if (c == '\n') escaped += "\\n";
        else if (c == '\r') escaped += "\\r";
        else if (c == '\x01') escaped += "\\x01";
        else escaped += c;
    }
    if (FILE* f = _wfopen(path.c_str(), L"ab")) {
        std::fprintf(f, "%s\n", escaped.c_str());
        std::fclose(f);
    }
}

LPWSTR co_string(const std::wstring& s) {
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    return p;
}

// Runs `fn` later on this (the UI) thread, as the runtime's callbacks arrive.
LRESULT CALLBACK later_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP + 7) {
        auto* fn = reinterpret_cast<std::function<void()>*>(l);
        (*fn)();
        delete fn;
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}
HWND later_window() {
    static HWND h = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = later_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"fake-webview2-later";
        RegisterClassW(&wc);
        return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }();
    return h;
}
void later(std::function<void()> fn) {
    PostMessageW(later_window(), WM_APP + 7, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(fn))));
}

// Runs `fn` on the UI thread after `ms` milliseconds.
void later_after(DWORD ms, std::function<void()> fn) {
    HWND target = later_window();
    auto* boxed = new std::function<void()>(std::move(fn));
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* job = static_cast<std::pair<HWND, std::pair<DWORD, std::function<void()>*>>*>(p);
            Sleep(job->second.first);
            PostMessageW(job->first, WM_APP + 7, 0, reinterpret_cast<LPARAM>(job->second.second));
            delete job;
            return 0;
        },
        new std::pair<HWND, std::pair<DWORD, std::function<void()>*>>(target, {ms, boxed}), 0, nullptr);
    if (t != nullptr) CloseHandle(t);
}

#define SLOT(name)                                                                                                     \
    HRESULT STDMETHODCALLTYPE name(void*, void*) override {                                                            \
        log("unexpected " #name);                                                                                      \
        return E_NOTIMPL;                                                                                              \
    }

// Every object here is a COM object of the back end's own kind: it answers
// for its interface and every interface that one continues.
template <class I>
using object = mistlane::shell::win32::com_object<I>;

template <class T>
T* add_ref(T* p) {
    p->AddRef();
    return p;
}

struct deferral : object<wv::ICoreWebView2Deferral> {
    std::function<void()> on_complete;
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (on_complete) on_complete();
        on_complete = nullptr;
        return S_OK;
    }
};

struct settings : object<wv::ICoreWebView2Settings9> {
    int index = 0;
#define PUT(name)                                                                                                      \
    HRESULT STDMETHODCALLTYPE name(BOOL v) override {                                                                  \
        log("webview " + std::to_string(index) + " " #name " " + std::to_string(v));                                   \
        return S_OK;                                                                                                   \
    }
    SLOT(get_IsScriptEnabled)
    PUT(put_IsScriptEnabled)
    SLOT(get_IsWebMessageEnabled)
    PUT(put_IsWebMessageEnabled)
    SLOT(get_AreDefaultScriptDialogsEnabled)
    SLOT(put_AreDefaultScriptDialogsEnabled)
    SLOT(get_IsStatusBarEnabled)
    PUT(put_IsStatusBarEnabled)
    SLOT(get_AreDevToolsEnabled)
    PUT(put_AreDevToolsEnabled)
    SLOT(get_AreDefaultContextMenusEnabled)
    PUT(put_AreDefaultContextMenusEnabled)
    SLOT(get_AreHostObjectsAllowed)
    SLOT(put_AreHostObjectsAllowed)
    SLOT(get_IsZoomControlEnabled)
    PUT(put_IsZoomControlEnabled)
    SLOT(get_IsBuiltInErrorPageEnabled)
    SLOT(put_IsBuiltInErrorPageEnabled)
    SLOT(get_UserAgent)
    SLOT(put_UserAgent)
    SLOT(get_AreBrowserAcceleratorKeysEnabled)
    PUT(put_AreBrowserAcceleratorKeysEnabled)
    SLOT(get_IsPasswordAutosaveEnabled)
    SLOT(put_IsPasswordAutosaveEnabled)
    SLOT(get_IsGeneralAutofillEnabled)
    PUT(put_IsGeneralAutofillEnabled)
    SLOT(get_IsPinchZoomEnabled)
    PUT(put_IsPinchZoomEnabled)
    SLOT(get_IsSwipeNavigationEnabled)
    PUT(put_IsSwipeNavigationEnabled)
    SLOT(get_HiddenPdfToolbarItems)
    SLOT(put_HiddenPdfToolbarItems)
    SLOT(get_IsReputationCheckingRequired)
    SLOT(put_IsReputationCheckingRequired)
    SLOT(get_IsNonClientRegionSupportEnabled)
    PUT(put_IsNonClientRegionSupportEnabled)
#undef PUT
};

// The three events of one navigation carry the same NavigationId.
struct navigation_args : object<wv::ICoreWebView2NavigationStartingEventArgs> {
    std::wstring uri;
    UINT64 id = 0;
    BOOL cancel = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
        *v = co_string(uri);
        return S_OK;
    }
    SLOT(get_IsUserInitiated)
    SLOT(get_IsRedirected)
    SLOT(get_RequestHeaders)
    SLOT(get_Cancel)
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        cancel = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        *v = id;
        return S_OK;
    }
};
struct loading_args : object<wv::ICoreWebView2ContentLoadingEventArgs> {
    UINT64 id = 0;
    SLOT(get_IsErrorPage)
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        *v = id;
        return S_OK;
    }
};
struct completed_args : object<wv::ICoreWebView2NavigationCompletedEventArgs> {
    UINT64 id = 0;
    BOOL success = TRUE;
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
        *v = success;
        return S_OK;
    }
    SLOT(get_WebErrorStatus)
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        *v = id;
        return S_OK;
    }
};
struct launching_args : object<wv::ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
    std::wstring uri;
    BOOL user_initiated = FALSE;
    BOOL cancel = FALSE;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
        *v = co_string(uri);
        return S_OK;
    }
    SLOT(get_InitiatingOrigin)
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        *v = user_initiated;
        return S_OK;
    }
    SLOT(get_Cancel)
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        cancel = v;
        return S_OK;
    }
};
struct process_failed_args : object<wv::ICoreWebView2ProcessFailedEventArgs> {
    int kind = 0;
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* v) override {
        *v = kind;
        return S_OK;
    }
};
struct features : object<wv::ICoreWebView2WindowFeatures> {
    HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* v) override {
        *v = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Left(UINT32* v) override {
        *v = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Top(UINT32* v) override {
        *v = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Height(UINT32* v) override {
        *v = 480;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Width(UINT32* v) override {
        *v = 640;
        return S_OK;
    }
};
struct new_window_args : object<wv::ICoreWebView2NewWindowRequestedEventArgs> {
    std::wstring uri;
    BOOL handled = FALSE;
    bool in_event = true;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
        *v = co_string(uri);
        return S_OK;
    }
    SLOT(put_NewWindow)
    SLOT(get_NewWindow)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        handled = v;
        return S_OK;
    }
    SLOT(get_Handled)
    BOOL user_initiated = FALSE;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        *v = user_initiated;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(wv::ICoreWebView2Deferral** out) override {
        auto* d = new deferral;
        add_ref(this);
        d->on_complete = [this] {
            log(std::string("new_window complete in_event=") + (in_event ? "1" : "0") +
                " handled=" + std::to_string(handled));
            Release();
        };
        *out = d;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(wv::ICoreWebView2WindowFeatures** out) override {
        *out = new features;
        return S_OK;
    }
};
struct resource_request : object<wv::ICoreWebView2WebResourceRequest> {
    std::wstring uri;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
        *v = co_string(uri);
        return S_OK;
    }
};
struct resource_response : object<wv::ICoreWebView2WebResourceResponse> {
    int status = 0;
    std::wstring reason, headers;
    std::string body;
};
struct resource_args : object<wv::ICoreWebView2WebResourceRequestedEventArgs> {
    resource_request* request = nullptr;
    resource_response* response = nullptr;
    ~resource_args() override {
        if (request) request->Release();
        if (response) response->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(wv::ICoreWebView2WebResourceRequest** out) override {
        *out = add_ref(request);
        return S_OK;
    }
    SLOT(get_Response)
    HRESULT STDMETHODCALLTYPE put_Response(wv::ICoreWebView2WebResourceResponse* r) override {
        if (response) response->Release();
        response = static_cast<resource_response*>(add_ref(r));
        return S_OK;
    }
    SLOT(GetDeferral)
    // Only navigations are played, so every request is a document's.
    HRESULT STDMETHODCALLTYPE get_ResourceContext(int* v) override {
        *v = wv::web_resource_context_document;
        return S_OK;
    }
};
struct message_args : object<wv::ICoreWebView2WebMessageReceivedEventArgs> {
    std::wstring source, text;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
        *v = co_string(source);
        return S_OK;
    }
    SLOT(get_WebMessageAsJson)
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
        *v = co_string(text);
        return S_OK;
    }
};

struct download_args : object<wv::ICoreWebView2DownloadStartingEventArgs> {
    BOOL handled = FALSE;
    SLOT(get_DownloadOperation)
    SLOT(get_Cancel)
    SLOT(put_Cancel)
    SLOT(get_ResultFilePath)
    SLOT(put_ResultFilePath)
    SLOT(get_Handled)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        handled = v;
        return S_OK;
    }
};

struct environment;

// MISTLANE_FAKE_BROWSER_EXIT=1: the browser process exits once, 1 s after
// main's first page finished loading. As Microsoft's reference for
// COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED says, every web view
// of the environment gets ProcessFailed with that kind and moves to the
// closed state for good (its calls fail with ERROR_INVALID_STATE, logged as
// unexpected), and so does the environment: the host has to create a new
// environment and new controllers.
// MISTLANE_FAKE_BROWSER_EXIT=creating:<n>: it exits instead while the n-th
// controller of the process (0 the first) is being created, before its
// completion: the views already there go as above, and the creation in
// flight completes with E_FAIL and no controller. Microsoft's reference for
// CreateCoreWebView2Controller has the host retry a creation that failed
// with anything but ERROR_INVALID_STATE, starting from a new environment.
// MISTLANE_FAKE_REBUILD_FAILS=<n>: after the browser process exited, the
// first n controller creations fail so too (E_FAIL at their completion),
// as a creation may, per the same reference.
struct webview;
struct environment;
void mark_environment_dead(environment* e);
void exit_browser_of(environment* gone);
std::vector<webview*> live_views;
bool browser_exit_done = false;
int rebuild_failures_left = 0;
const HRESULT closed_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

struct webview : object<wv::ICoreWebView2_18> {
    bool closed = false;
    ~webview() override { live_views.erase(std::remove(live_views.begin(), live_views.end(), this), live_views.end()); }
    void exit_browser();
    int index = 0;
    environment* owner_env = nullptr;
    std::wstring source = L"about:blank";
    std::vector<std::wstring> filters;
    wv::ICoreWebView2NavigationStartingEventHandler* on_starting = nullptr;
    wv::ICoreWebView2ContentLoadingEventHandler* on_loading = nullptr;
    wv::ICoreWebView2NavigationCompletedEventHandler* on_completed = nullptr;
    wv::ICoreWebView2NewWindowRequestedEventHandler* on_new_window = nullptr;
    wv::ICoreWebView2WebResourceRequestedEventHandler* on_resource = nullptr;
    wv::ICoreWebView2WebMessageReceivedEventHandler* on_message = nullptr;
    wv::ICoreWebView2DownloadStartingEventHandler* on_download = nullptr;
    wv::ICoreWebView2ProcessFailedEventHandler* on_failed = nullptr;
    wv::ICoreWebView2LaunchingExternalUriSchemeEventHandler* on_launching = nullptr;
    UINT64 navigations = 0;  // the last NavigationId given

    std::string tag() const { return "webview " + std::to_string(index) + " "; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        static const GUID* const later[] = {
            &wv::iid_webview_5,  &wv::iid_webview_6,  &wv::iid_webview_7,  &wv::iid_webview_8,  &wv::iid_webview_9,
            &wv::iid_webview_10, &wv::iid_webview_11, &wv::iid_webview_12, &wv::iid_webview_13, &wv::iid_webview_14,
            &wv::iid_webview_15, &wv::iid_webview_16, &wv::iid_webview_17, &wv::iid_webview_18};
        if (out != nullptr && env(L"MISTLANE_FAKE_RUNTIME_BEFORE_18") == L"1") {
            for (const GUID* iid : later) {
                if (IsEqualIID(riid, *iid)) {
                    *out = nullptr;
                    return E_NOINTERFACE;
                }
            }
        }
        return object<wv::ICoreWebView2_18>::QueryInterface(riid, out);
    }
    template <class H>
    HRESULT keep(H*& slot, H* h, wv::event_token* token, const char* name) {
        if (slot) slot->Release();
        slot = add_ref(h);
        token->value = 1;
        log(tag() + name);
        return S_OK;
    }
    template <class H>
    HRESULT drop(H*& slot, const char* name) {
        if (slot) slot->Release();
        slot = nullptr;
        log(tag() + name);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Settings(wv::ICoreWebView2Settings** out) override {
        auto* s = new settings;
        s->index = index;
        *out = s;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
        *v = co_string(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    SLOT(NavigateToString)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(wv::ICoreWebView2NavigationStartingEventHandler* h,
                                                     wv::event_token* t) override {
        return keep(on_starting, h, t, "add_NavigationStarting");
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(wv::event_token) override {
        return drop(on_starting, "remove_NavigationStarting");
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(wv::ICoreWebView2ContentLoadingEventHandler* h,
                                                 wv::event_token* t) override {
        return keep(on_loading, h, t, "add_ContentLoading");
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(wv::event_token) override {
        return drop(on_loading, "remove_ContentLoading");
    }
    SLOT(add_SourceChanged)
    SLOT(remove_SourceChanged)
    SLOT(add_HistoryChanged)
    SLOT(remove_HistoryChanged)
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(wv::ICoreWebView2NavigationCompletedEventHandler* h,
                                                      wv::event_token* t) override {
        return keep(on_completed, h, t, "add_NavigationCompleted");
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(wv::event_token) override {
        return drop(on_completed, "remove_NavigationCompleted");
    }
    SLOT(add_FrameNavigationStarting)
    SLOT(remove_FrameNavigationStarting)
    SLOT(add_FrameNavigationCompleted)
    SLOT(remove_FrameNavigationCompleted)
    SLOT(add_ScriptDialogOpening)
    SLOT(remove_ScriptDialogOpening)
    SLOT(add_PermissionRequested)
    SLOT(remove_PermissionRequested)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(wv::ICoreWebView2ProcessFailedEventHandler* h,
                                                wv::event_token* t) override {
        return keep(on_failed, h, t, "add_ProcessFailed");
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(wv::event_token) override {
        return drop(on_failed, "remove_ProcessFailed");
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
        log(tag() + "script " + narrow(script));
        auto* handler = add_ref(h);
        later([handler] {
            handler->Invoke(S_OK, L"script-id");
            handler->Release();
        });
        return S_OK;
    }
    SLOT(RemoveScriptToExecuteOnDocumentCreated)
    SLOT(ExecuteScript)
    SLOT(CapturePreview)
    HRESULT STDMETHODCALLTYPE Reload() override;
    SLOT(PostWebMessageAsJson)
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
        log(tag() + "post_message " + narrow(message));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(wv::ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     wv::event_token* t) override {
        return keep(on_message, h, t, "add_WebMessageReceived");
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(wv::event_token) override {
        return drop(on_message, "remove_WebMessageReceived");
    }
    SLOT(CallDevToolsProtocolMethod)
    SLOT(get_BrowserProcessId)
    SLOT(get_CanGoBack)
    SLOT(get_CanGoForward)
    SLOT(GoBack)
    SLOT(GoForward)
    SLOT(GetDevToolsProtocolEventReceiver)
    SLOT(Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(wv::ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     wv::event_token* t) override {
        return keep(on_new_window, h, t, "add_NewWindowRequested");
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(wv::event_token) override {
        return drop(on_new_window, "remove_NewWindowRequested");
    }
    SLOT(add_DocumentTitleChanged)
    SLOT(remove_DocumentTitleChanged)
    SLOT(get_DocumentTitle)
    SLOT(AddHostObjectToScript)
    SLOT(RemoveHostObjectFromScript)
    SLOT(OpenDevToolsWindow)
    SLOT(add_ContainsFullScreenElementChanged)
    SLOT(remove_ContainsFullScreenElementChanged)
    SLOT(get_ContainsFullScreenElement)
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(wv::ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       wv::event_token* t) override {
        return keep(on_resource, h, t, "add_WebResourceRequested");
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(wv::event_token) override {
        return drop(on_resource, "remove_WebResourceRequested");
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
        filters.emplace_back(uri);
        log(tag() + "filter " + narrow(uri) + " " + std::to_string(context));
        return S_OK;
    }
    SLOT(RemoveWebResourceRequestedFilter)
    SLOT(add_WindowCloseRequested)
    SLOT(remove_WindowCloseRequested)
    SLOT(add_WebResourceResponseReceived)
    SLOT(remove_WebResourceResponseReceived)
    SLOT(NavigateWithWebResourceRequest)
    SLOT(add_DOMContentLoaded)
    SLOT(remove_DOMContentLoaded)
    SLOT(get_CookieManager)
    SLOT(get_Environment)
    SLOT(TrySuspend)
    SLOT(Resume)
    SLOT(get_IsSuspended)
    SLOT(SetVirtualHostNameToFolderMapping)
    SLOT(ClearVirtualHostNameToFolderMapping)
    SLOT(add_FrameCreated)
    SLOT(remove_FrameCreated)
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(wv::ICoreWebView2DownloadStartingEventHandler* h,
                                                   wv::event_token* t) override {
        return keep(on_download, h, t, "add_DownloadStarting");
    }
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(wv::event_token) override {
        return drop(on_download, "remove_DownloadStarting");
    }
    SLOT(add_ClientCertificateRequested)
    SLOT(remove_ClientCertificateRequested)
    SLOT(OpenTaskManagerWindow)
    SLOT(PrintToPdf)
    SLOT(add_IsMutedChanged)
    SLOT(remove_IsMutedChanged)
    SLOT(get_IsMuted)
    SLOT(put_IsMuted)
    SLOT(add_IsDocumentPlayingAudioChanged)
    SLOT(remove_IsDocumentPlayingAudioChanged)
    SLOT(get_IsDocumentPlayingAudio)
    SLOT(add_IsDefaultDownloadDialogOpenChanged)
    SLOT(remove_IsDefaultDownloadDialogOpenChanged)
    SLOT(get_IsDefaultDownloadDialogOpen)
    SLOT(OpenDefaultDownloadDialog)
    SLOT(CloseDefaultDownloadDialog)
    SLOT(get_DefaultDownloadDialogCornerAlignment)
    SLOT(put_DefaultDownloadDialogCornerAlignment)
    SLOT(get_DefaultDownloadDialogMargin)
    SLOT(put_DefaultDownloadDialogMargin)
    SLOT(add_BasicAuthenticationRequested)
    SLOT(remove_BasicAuthenticationRequested)
    SLOT(CallDevToolsProtocolMethodForSession)
    SLOT(add_ContextMenuRequested)
    SLOT(remove_ContextMenuRequested)
    SLOT(add_StatusBarTextChanged)
    SLOT(remove_StatusBarTextChanged)
    SLOT(get_StatusBarText)
    SLOT(get_Profile)
    SLOT(add_ServerCertificateErrorDetected)
    SLOT(remove_ServerCertificateErrorDetected)
    SLOT(ClearServerCertificateErrorActions)
    SLOT(add_FaviconChanged)
    SLOT(remove_FaviconChanged)
    SLOT(get_FaviconUri)
    SLOT(GetFavicon)
    SLOT(Print)
    SLOT(ShowPrintUI)
    SLOT(PrintToPdfStream)
    SLOT(PostSharedBufferToScript)
    HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(wv::ICoreWebView2LaunchingExternalUriSchemeEventHandler* h,
                                                             wv::event_token* t) override {
        return keep(on_launching, h, t, "add_LaunchingExternalUriScheme");
    }
    HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(wv::event_token) override {
        return drop(on_launching, "remove_LaunchingExternalUriScheme");
    }

    bool delayed = false;
    bool clicked = false;
    void play_navigation(const std::wstring& uri);
    void finish_navigation(const std::wstring& uri, UINT64 id);
    void play_plain_click(const std::wstring& uri);

    // MISTLANE_FAKE_RENDER_EXITS: what happens to the page process of main
    // in its navigations, one comma-separated item per navigation, in order:
    // "start" (it dies after the navigation started, before anything
    // committed: ProcessFailed, then a failed NavigationCompleted), "loaded"
    // (it dies after the page finished loading); a ":<kind>" suffix reports
    // that COREWEBVIEW2_PROCESS_FAILED_KIND instead of RENDER_PROCESS_EXITED;
    // "hang" (once the page loaded, its renderer stops answering: it is
    // reported as RENDER_PROCESS_UNRESPONSIVE again every 2 s, as Microsoft's
    // reference for ProcessFailed says, until the next Navigate or Reload
    // gives the view a renderer that answers; each report logs how long the
    // renderer has not answered). Navigations beyond the list load normally. The next Navigate or Reload
    // after a failure logs how long after the failure it came.
    std::vector<std::wstring> exits;
    std::size_t exits_used = 0;
    ULONGLONG failed_at = 0;
    bool exits_read = false;
    int fail_after_load = -1;  // the kind to report once this load finished
    bool hang_after_load = false;
    std::uint64_t hang_run = 0;  // the hang the reports are for; 0: none
    ULONGLONG hanging_since = 0;
    void report_hang(std::uint64_t run);
    std::wstring next_exit();
    void raise_failure(int kind);
    void note_recovery();
};

struct controller : object<wv::ICoreWebView2Controller4> {
    webview* view = nullptr;
    int index = 0;
    HWND parent = nullptr;
    std::string tag() const { return "controller " + std::to_string(index) + " "; }
    // The colour behind the page (A,R,G,B), and whether a frame was shown:
    // the first is logged with the colour it shows before any page paints.
    std::string background;
    bool painted = false;

    // What the view shows, logged as "view blank", "view hidden" or "view
    // shown" at each change. A controller is visible when it is created.
    // A view that becomes visible while its parent window is hidden renders
    // nothing and takes no input once the window is shown, and stays so
    // until it is made visible again with the window shown: a blank window
    // on the stable runtime, Win32, reported as WebView2Feedback #4763 (its
    // workaround: invisible, then visible after the window is shown).
    enum class shown_state { blank, hidden, shown };
    bool visible = true;
    shown_state state = shown_state::hidden;
    void set_state(shown_state next) {
        if (next == state) return;
        state = next;
        if (next == shown_state::shown && !painted) {
            painted = true;
            log(tag() + "first frame " + background);
        }
        log(tag() + (next == shown_state::blank    ? "view blank"
                     : next == shown_state::hidden ? "view hidden"
                                                   : "view shown"));
    }
    void became_visible() { set_state(IsWindowVisible(parent) ? shown_state::shown : shown_state::blank); }

    SLOT(get_IsVisible)
    // A closed view's controller refuses what changes it (no log line: a
    // host may resize or colour a window whose view has just gone).
    bool refuses() const { return view != nullptr && view->closed; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        if (refuses()) return closed_state;
        log(tag() + "put_IsVisible " + std::to_string(v));
        visible = v != FALSE;
        if (!visible) {
            set_state(shown_state::hidden);
        } else {
            became_visible();
        }
        return S_OK;
    }
    SLOT(get_Bounds)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        if (refuses()) return closed_state;
        log(tag() + "put_Bounds " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
        return S_OK;
    }
    SLOT(get_ZoomFactor)
    SLOT(put_ZoomFactor)
    SLOT(add_ZoomFactorChanged)
    SLOT(remove_ZoomFactorChanged)
    SLOT(SetBoundsAndZoomFactor)
    HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
        if (refuses()) return closed_state;
        log(tag() + "MoveFocus " + std::to_string(reason));
        return S_OK;
    }
    SLOT(add_MoveFocusRequested)
    SLOT(remove_MoveFocusRequested)
    SLOT(add_GotFocus)
    SLOT(remove_GotFocus)
    SLOT(add_LostFocus)
    SLOT(remove_LostFocus)
    SLOT(add_AcceleratorKeyPressed)
    SLOT(remove_AcceleratorKeyPressed)
    SLOT(get_ParentWindow)
    SLOT(put_ParentWindow)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        log(tag() + "Close");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv::ICoreWebView2** out) override {
        *out = add_ref(view);
        return S_OK;
    }
    SLOT(get_DefaultBackgroundColor)
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv::colour c) override {
        // MISTLANE_FAKE_BACKGROUND_FAILS=1: the runtime refuses every colour,
        // as it refuses (E_INVALIDARG) a translucent one, or a transparent one
        // on Windows 7 (Microsoft's reference for DefaultBackgroundColor).
        if (refuses()) return closed_state;
        if (env(L"MISTLANE_FAKE_BACKGROUND_FAILS") == L"1") {
            log(tag() + "put_DefaultBackgroundColor refused");
            return E_INVALIDARG;
        }
        background = std::to_string(c.a) + "," + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                     std::to_string(c.b);
        log(tag() + "put_DefaultBackgroundColor " + background);
        return S_OK;
    }
    SLOT(get_RasterizationScale)
    SLOT(put_RasterizationScale)
    SLOT(get_ShouldDetectMonitorScaleChanges)
    SLOT(put_ShouldDetectMonitorScaleChanges)
    SLOT(add_RasterizationScaleChanged)
    SLOT(remove_RasterizationScaleChanged)
    SLOT(get_BoundsMode)
    SLOT(put_BoundsMode)
    SLOT(get_AllowExternalDrop)
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL v) override {
        log(tag() + "put_AllowExternalDrop " + std::to_string(v));
        return S_OK;
    }
};

// Controller options (ICoreWebView2Environment10): the colour behind the
// page from the view's creation on (ICoreWebView2ControllerOptions3); a view
// created without it starts with the runtime's default, opaque white.
struct controller_options : object<wv::ICoreWebView2ControllerOptions3> {
    std::string background = "255,255,255,255";
    SLOT(get_ProfileName)
    SLOT(put_ProfileName)
    SLOT(get_IsInPrivateModeEnabled)
    SLOT(put_IsInPrivateModeEnabled)
    SLOT(get_ScriptLocale)
    SLOT(put_ScriptLocale)
    SLOT(get_DefaultBackgroundColor)
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv::colour c) override {
        if (env(L"MISTLANE_FAKE_BACKGROUND_FAILS") == L"1") {
            log("controller options put_DefaultBackgroundColor refused");
            return E_INVALIDARG;
        }
        background = std::to_string(c.a) + "," + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                     std::to_string(c.b);
        return S_OK;
    }
};

struct environment : object<wv::ICoreWebView2Environment10> {
    static inline int created = 0;  // across environments: each view has its own number
    bool dead = false;
    // Older than Environment10 with MISTLANE_FAKE_RUNTIME_BEFORE_18=1 (it
    // came with 1.0.1185 and ControllerOptions3 later still).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        static const GUID* const later[] = {&wv::iid_environment2, &wv::iid_environment3, &wv::iid_environment4,
                                            &wv::iid_environment5, &wv::iid_environment6, &wv::iid_environment7,
                                            &wv::iid_environment8, &wv::iid_environment9, &wv::iid_environment10};
        if (out != nullptr && env(L"MISTLANE_FAKE_RUNTIME_BEFORE_18") == L"1") {
            for (const GUID* iid : later) {
                if (IsEqualIID(riid, *iid)) {
                    *out = nullptr;
                    return E_NOINTERFACE;
                }
            }
        }
        return object<wv::ICoreWebView2Environment10>::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
        return create_controller(parent, "255,255,255,255", h);
    }
    SLOT(get_BrowserVersionString)
    SLOT(add_NewBrowserVersionAvailable)
    SLOT(remove_NewBrowserVersionAvailable)
    SLOT(CreateWebResourceRequest)
    SLOT(CreateCoreWebView2CompositionController)
    SLOT(CreateCoreWebView2PointerInfo)
    SLOT(GetAutomationProviderForWindow)
    SLOT(add_BrowserProcessExited)
    SLOT(remove_BrowserProcessExited)
    SLOT(CreatePrintSettings)
    SLOT(get_UserDataFolder)
    SLOT(add_ProcessInfosChanged)
    SLOT(remove_ProcessInfosChanged)
    SLOT(GetProcessInfos)
    SLOT(CreateContextMenuItem)
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(wv::ICoreWebView2ControllerOptions** out) override {
        *out = new controller_options;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2ControllerWithOptions(HWND parent, wv::ICoreWebView2ControllerOptions* options,
                                            wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
        const std::string background = static_cast<controller_options*>(options)->background;
        log("environment CreateCoreWebView2ControllerWithOptions DefaultBackgroundColor " + background);
        return create_controller(parent, background, h);
    }
    SLOT(CreateCoreWebView2CompositionControllerWithOptions)

    HRESULT create_controller(HWND parent, const std::string& background,
                              wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) {
        if (dead) {
            log("unexpected CreateCoreWebView2Controller on the environment of a browser process that exited");
            return closed_state;
        }
        const std::wstring exit_mode = env(L"MISTLANE_FAKE_BROWSER_EXIT");
        const bool exits_now = !browser_exit_done && exit_mode == L"creating:" + std::to_wstring(created);
        if (exits_now || (browser_exit_done && rebuild_failures_left > 0)) {
            // No controller and no view: the creation fails at its completion.
            if (exits_now) {
                browser_exit_done = true;
            } else {
                --rebuild_failures_left;
            }
            log(std::string("environment CreateCoreWebView2Controller fails: ") +
                (exits_now ? "the browser process exits meanwhile" : "failed after the exit"));
            auto* handler = add_ref(h);
            add_ref(this);
            later([this, handler, exits_now] {
                if (exits_now) exit_browser_of(this);
                handler->Invoke(E_FAIL, nullptr);
                handler->Release();
                Release();
            });
            return S_OK;
        }
        auto* c = new controller;
        c->background = background;
        c->index = created;
        c->parent = parent;
        c->view = new webview;
        c->view->index = created;
        c->view->owner_env = this;
        live_views.push_back(c->view);
        ++created;
        wchar_t title[256] = {};
        GetWindowTextW(parent, title, 256);
        log("environment CreateCoreWebView2Controller " + std::to_string(c->index) + " " + narrow(title));
        c->became_visible();
        auto* handler = add_ref(h);
        later([handler, c] {
            handler->Invoke(S_OK, c);
            handler->Release();
            c->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        wv::ICoreWebView2WebResourceResponse** out) override {
        auto* r = new resource_response;
        r->status = status;
        r->reason = reason ? reason : L"";
        r->headers = headers ? headers : L"";
        if (content != nullptr) {
            char buffer[4096];
            ULONG got = 0;
            while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) r->body.append(buffer, got);
        }
        *out = r;
        return S_OK;
    }
};

void mark_environment_dead(environment* e) {
    if (e != nullptr) e->dead = true;
}

HRESULT webview::Navigate(LPCWSTR uri) {
    if (closed) {
        log("unexpected " + tag() + "Navigate on a closed view");
        return closed_state;
    }
    log(tag() + "Navigate " + narrow(uri));
    note_recovery();
    hang_run = 0;
    add_ref(this);
    const std::wstring target = uri;
    later([this, target] {
        play_navigation(target);
        Release();
    });
    return S_OK;
}

// Reloads the current page: a navigation to its address, as the runtime
// raises every navigation event for a reload.
HRESULT webview::Reload() {
    if (closed) {
        log("unexpected " + tag() + "Reload on a closed view");
        return closed_state;
    }
    log(tag() + "Reload");
    note_recovery();
    hang_run = 0;
    add_ref(this);
    const std::wstring target = source;
    later([this, target] {
        play_navigation(target);
        Release();
    });
    return S_OK;
}

void webview::report_hang(std::uint64_t run) {
    if (hang_run != run) return;  // answered since: a new renderer
    log(tag() + "unresponsive for_ms=" + std::to_string(GetTickCount64() - hanging_since));
    raise_failure(wv::process_failed_kind::render_process_unresponsive);
    add_ref(this);
    later_after(2000, [this, run] {
        report_hang(run);
        Release();
    });
}

void webview::exit_browser() { exit_browser_of(owner_env); }

void exit_browser_of(environment* gone) {
    log("browser process exited");
    rebuild_failures_left = _wtoi(env(L"MISTLANE_FAKE_REBUILD_FAILS").c_str());
    std::vector<webview*> views;
    for (webview* v : live_views) {
        if (v->owner_env == gone && !v->closed) views.push_back(add_ref(v));
    }
    mark_environment_dead(gone);
    for (webview* v : views) {
        v->closed = true;
        v->raise_failure(wv::process_failed_kind::browser_process_exited);
    }
    for (webview* v : views) v->Release();
}

void webview::note_recovery() {
    if (failed_at == 0) return;
    log(tag() + "recovered after_ms=" + std::to_string(GetTickCount64() - failed_at));
    failed_at = 0;
}

std::wstring webview::next_exit() {
    if (index != 1) return {};
    if (!exits_read) {
        exits_read = true;
        const std::wstring list = env(L"MISTLANE_FAKE_RENDER_EXITS");
        std::size_t from = 0;
        while (!list.empty() && from <= list.size()) {
            const std::size_t comma = list.find(L',', from);
            exits.push_back(list.substr(from, comma == std::wstring::npos ? std::wstring::npos : comma - from));
            if (comma == std::wstring::npos) break;
            from = comma + 1;
        }
    }
    return exits_used < exits.size() ? exits[exits_used++] : std::wstring();
}

void webview::raise_failure(int kind) {
    log(tag() + "process_failed kind=" + std::to_string(kind));
    failed_at = GetTickCount64();
    if (failed_at == 0) failed_at = 1;
    if (on_failed) {
        auto* args = new process_failed_args;
        args->kind = kind;
        on_failed->Invoke(this, args);
        args->Release();
    }
}

void webview::play_navigation(const std::wstring& uri) {
    const UINT64 id = ++navigations;
    if (on_starting) {
        auto* args = new navigation_args;
        args->uri = uri;
        args->id = id;
        on_starting->Invoke(this, args);
        const BOOL cancelled = args->cancel;
        args->Release();
        log(tag() + "navigation_starting cancel=" + std::to_string(cancelled));
        if (cancelled) return;
    }
    const std::wstring exit = next_exit();
    const std::size_t colon = exit.find(L':');
    const std::wstring when = exit.substr(0, colon);
    const int kind = colon == std::wstring::npos ? wv::process_failed_kind::render_process_exited
                                                 : _wtoi(exit.c_str() + colon + 1);
    if (when == L"start") {
        // Nothing commits: the view keeps its old address.
        add_ref(this);
        later([this, uri, kind, id] {
            raise_failure(kind);
            if (on_completed) {
                auto* args = new completed_args;
                args->id = id;
                args->success = FALSE;
                on_completed->Invoke(this, args);
                args->Release();
            }
            log(tag() + "navigation_failed " + narrow(uri));
            Release();
        });
        return;
    }
    if (when == L"loaded") fail_after_load = kind;
    if (when == L"hang") hang_after_load = true;
    bool local = false;
    for (const auto& f : filters) {
        const std::wstring prefix = f.substr(0, f.size() - 1);  // "<origin>/*" without the "*"
        if (f.size() > 1 && f.back() == L'*' && uri.compare(0, prefix.size(), prefix) == 0) local = true;
    }
    if (local && on_resource) {
        auto* args = new resource_args;
        args->request = new resource_request;
        args->request->uri = uri;
        on_resource->Invoke(this, args);
        if (args->response) {
            log(tag() + "resource " + narrow(uri) + " status=" + std::to_string(args->response->status) +
                " reason=" + narrow(args->response->reason) + " headers=" + narrow(args->response->headers) +
                " body_bytes=" + std::to_string(args->response->body.size()));
            const std::wstring path = env(L"MISTLANE_FAKE_WEBVIEW_LOG") + L".body" + std::to_wstring(index);
            if (FILE* f = _wfopen(path.c_str(), L"wb")) {
                std::fwrite(args->response->body.data(), 1, args->response->body.size(), f);
                std::fclose(f);
            }
        } else {
            log(tag() + "resource " + narrow(uri) + " unanswered");
        }
        args->Release();
    }
    // Source names the new document only from here: the runtime raises
    // SourceChanged, which comes before ContentLoading for a navigation to a
    // new document (Microsoft's reference for ICoreWebView2::add_SourceChanged),
    // so while the document's own request is raised Source is still the
    // address before it (about:blank for a view's first navigation).
    source = uri;
    if (on_loading) {
        auto* args = new loading_args;
        args->id = id;
        on_loading->Invoke(this, args);
        args->Release();
    }
    // The second web view (main) may take a while to load, so the splash
    // window can be seen on its own first.
    const std::wstring delay = env(L"MISTLANE_FAKE_MAIN_LOAD_MS");
    if (index == 1 && !delay.empty() && !delayed) {
        delayed = true;
        add_ref(this);
        later_after(static_cast<DWORD>(_wtoi(delay.c_str())), [this, uri, id] {
            finish_navigation(uri, id);
            Release();
        });
        return;
    }
    finish_navigation(uri, id);
}

// A plain click on a link whose address has a scheme registered with the
// system (mailto:, tel:), as ICoreWebView2_18::add_LaunchingExternalUriScheme
// documents it: NavigationStarting, then LaunchingExternalUriScheme, then
// NavigationCompleted with IsSuccess FALSE (WebErrorStatus ConnectionAborted)
// whether or not the host cancelled the launch; no SourceChanged,
// ContentLoading or HistoryChanged, and the view keeps its page. Without a
// host's cancel the runtime launches the program itself, behind its own
// prompt.
void webview::play_plain_click(const std::wstring& uri) {
    log(tag() + "plain click " + narrow(uri));
    const UINT64 id = ++navigations;
    if (on_starting) {
        auto* args = new navigation_args;
        args->uri = uri;
        args->id = id;
        on_starting->Invoke(this, args);
        const BOOL cancelled = args->cancel;
        args->Release();
        log(tag() + "navigation_starting cancel=" + std::to_string(cancelled));
        if (cancelled) return;
    }
    BOOL launch_cancelled = FALSE;
    if (on_launching) {
        auto* args = new launching_args;
        args->uri = uri;
        args->user_initiated = TRUE;
        on_launching->Invoke(this, args);
        launch_cancelled = args->cancel;
        args->Release();
        log(tag() + "launching_external_uri_scheme " + narrow(uri) + " cancel=" + std::to_string(launch_cancelled));
    }
    if (!launch_cancelled) log(tag() + "runtime launches " + narrow(uri) + " behind its own prompt");
    if (on_completed) {
        auto* args = new completed_args;
        args->id = id;
        args->success = FALSE;
        on_completed->Invoke(this, args);
        args->Release();
    }
    log(tag() + "navigation_failed " + narrow(uri));
}

void webview::finish_navigation(const std::wstring& uri, UINT64 id) {
    if (on_completed) {
        auto* args = new completed_args;
        args->id = id;
        on_completed->Invoke(this, args);
        args->Release();
    }
    log(tag() + "navigation_completed " + narrow(uri));
    if (index == 1 && !browser_exit_done && env(L"MISTLANE_FAKE_BROWSER_EXIT") == L"1") {
        browser_exit_done = true;
        add_ref(this);
        later_after(1000, [this] {
            exit_browser();
            Release();
        });
    }
    if (std::exchange(hang_after_load, false)) {
        static std::uint64_t runs = 0;
        hang_run = ++runs;
        hanging_since = GetTickCount64();
        add_ref(this);
        const std::uint64_t run = hang_run;
        later([this, run] {
            report_hang(run);
            Release();
        });
    }
    if (fail_after_load >= 0) {
        const int kind = std::exchange(fail_after_load, -1);
        add_ref(this);
        later([this, kind] {
            raise_failure(kind);
            Release();
        });
    }
    const std::wstring bridge = env(L"MISTLANE_FAKE_BRIDGE_MESSAGE");
    if (!bridge.empty() && on_message) {
        auto* args = new message_args;
        args->source = uri;
        args->text = L"1\n" + bridge;
        on_message->Invoke(this, args);
        args->Release();
    }
    // Main's page sends the messages of a file (UTF-8, one a line), numbered
    // from 1, as the transport script would.
    const std::wstring messages = env(L"MISTLANE_FAKE_BRIDGE_FILE");
    if (index == 1 && !messages.empty() && on_message) {
        std::string text;
        if (FILE* f = _wfopen(messages.c_str(), L"rb")) {
            char buffer[4096];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            std::fclose(f);
        } else {
            log(tag() + "unexpected: cannot read " + narrow(messages));
        }
        std::size_t number = 0, start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            auto* args = new message_args;
            args->source = uri;
            args->text = widen_utf8(std::to_string(++number) + "\n" + text.substr(start, end - start));
            on_message->Invoke(this, args);
            args->Release();
            start = end + 1;
        }
    }
    // Main's first page loaded: the user clicks a link to an outside address.
    const std::wstring click = env(L"MISTLANE_FAKE_PLAIN_CLICK");
    if (index == 1 && !click.empty() && !clicked) {
        clicked = true;
        add_ref(this);
        later([this, click] {
            play_plain_click(click);
            Release();
        });
    }
    // A page of main starts a download; the runtime proposes its path.
    if (index == 1 && !env(L"MISTLANE_FAKE_DOWNLOAD").empty() && on_download) {
        auto* args = new download_args;
        on_download->Invoke(this, args);
        log(tag() + "download handled=" + std::to_string(args->handled));
        args->Release();
    }
    // MISTLANE_FAKE_NEW_WINDOWS=N asks N times, the address numbered
    // ("<address>0", "<address>1", ...); MISTLANE_FAKE_NEW_WINDOW_GESTURE=1
    // says each comes from a user gesture.
    const std::wstring popup = env(L"MISTLANE_FAKE_NEW_WINDOW");
    const std::wstring count_text = env(L"MISTLANE_FAKE_NEW_WINDOWS");
    const int count = count_text.empty() ? 0 : std::stoi(count_text);
    const BOOL gesture = env(L"MISTLANE_FAKE_NEW_WINDOW_GESTURE") == L"1" ? TRUE : FALSE;
    for (int i = 0; index == 1 && !popup.empty() && on_new_window && i < std::max(count, 1); ++i) {
        const std::wstring uri = count > 0 ? popup + std::to_wstring(i) : popup;
        add_ref(this);
        later([this, uri, gesture] {
            auto* args = new new_window_args;
            args->uri = uri;
            args->user_initiated = gesture;
            on_new_window->Invoke(this, args);
            args->in_event = false;
            log(tag() + "new_window returned handled=" + std::to_string(args->handled));
            args->Release();
            Release();
        });
    }
}

}  // namespace

#pragma GCC diagnostic pop

namespace {

// What the options object answers, one line each.
void log_options(IUnknown* unknown) {
    if (unknown == nullptr) return;
    void* raw = nullptr;
    if (FAILED(unknown->QueryInterface(wv::iid_environment_options, &raw)) || raw == nullptr) {
        log("options without ICoreWebView2EnvironmentOptions");
        return;
    }
    auto* options = static_cast<wv::ICoreWebView2EnvironmentOptions*>(raw);
    LPWSTR text = nullptr;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text)) && text) {
        log("options AdditionalBrowserArguments " + narrow(text));
        CoTaskMemFree(text);
    }
    if (SUCCEEDED(options->get_Language(&text)) && text) {
        log("options Language " + narrow(text));
        CoTaskMemFree(text);
    }
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text)) && text) {
        log("options TargetCompatibleBrowserVersion " + narrow(text));
        CoTaskMemFree(text);
    }
    void* six = nullptr;
    if (SUCCEEDED(options->QueryInterface(wv::iid_environment_options6, &six)) && six) {
        BOOL on = TRUE;
        static_cast<wv::ICoreWebView2EnvironmentOptions6*>(six)->get_AreBrowserExtensionsEnabled(&on);
        log("options AreBrowserExtensionsEnabled " + std::to_string(on));
        static_cast<IUnknown*>(six)->Release();
    }
    options->Release();
}

// The environment arrives later, on the UI thread, as the runtime's does.
void create_environment(wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    handler->AddRef();
    later([handler] {
        auto* e = new environment;
        handler->Invoke(S_OK, e);
        handler->Release();
        e->Release();
    });
}

#ifndef MISTLANE_FAKE_LOADER
HMODULE this_module() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&this_module), &self);
    return self;
}

// This DLL's own path, so a test can tell which registered copy was loaded.
std::string module_path() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(this_module(), path, MAX_PATH);
    return narrow(std::wstring_view(path, n));
}
#endif

}  // namespace

#ifdef MISTLANE_FAKE_LOADER

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    log("GetAvailableCoreWebView2BrowserVersionString");
    // MISTLANE_FAKE_LOADER_FINDS_NONE=1: a loader that finds no runtime, as
    // Microsoft's answers on a machine without one.
    if (env(L"MISTLANE_FAKE_LOADER_FINDS_NONE") == L"1") {
        *version = nullptr;
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    *version = co_string(L"143.0.3650.58 fake");
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             wv::ICoreWebView2EnvironmentOptions* options,
                                             wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    log(std::string("CreateCoreWebView2EnvironmentWithOptions browser_folder=") +
        (browser_folder ? narrow(browser_folder) : "(none)") +
        " user_data_folder=" + (user_data_folder ? narrow(user_data_folder) : "(none)"));
    log_options(options);
    create_environment(handler);
    return S_OK;
}

#else

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    log("CreateWebViewEnvironmentWithOptionsInternal module=" + module_path() + " check_running_instance=" +
        std::to_string(check_running_instance) + " runtime_type=" + std::to_string(runtime_type) +
        " user_data_folder=" + (user_data_folder ? narrow(user_data_folder) : "(none)"));
    log_options(options);
    create_environment(handler);
    return S_OK;
}

#endif
