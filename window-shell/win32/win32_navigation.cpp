#include "win32_navigation.hpp"

#include "webview2_iids.hpp"
#include "win32_com.hpp"
#include "win32_text.hpp"

namespace mistlane::shell::win32 {

std::uint64_t input_activations::number(std::uint32_t last_input_tick) noexcept {
    if (!m_tick || *m_tick != last_input_tick) {
        m_tick = last_input_tick;
        ++m_number;
    }
    return m_number;
}

std::uint64_t last_input_activation() {
    // The runtime's events all come on the window thread.
    static input_activations numbers;
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!GetLastInputInfo(&info)) return 0;
    return numbers.number(info.dwTime);
}

HRESULT on_navigation_starting(backend_events& events, window_id id,
                               webview2::ICoreWebView2NavigationStartingEventArgs* args, started_navigation* started) {
    if (args == nullptr) return E_POINTER;
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return S_OK;
    std::string address = take_co_string(raw);
    const navigation_answer answer = events.navigation_starting(id, address);
    if (answer == navigation_answer::cancel) args->put_Cancel(TRUE);
    if (started != nullptr) {
        started->address = std::move(address);
        started->answer = answer;
        UINT64 navigation = 0;
        if (SUCCEEDED(args->get_NavigationId(&navigation))) started->id = navigation;
    }
    return S_OK;
}

HRESULT on_launching_external_uri_scheme(backend_events& events, window_id id,
                                         webview2::ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
    if (args == nullptr) return E_POINTER;
    // Set while the event runs: the runtime launches nothing and shows no
    // prompt of its own. It then ends the navigation as failed, with no
    // document (ICoreWebView2_18::add_LaunchingExternalUriScheme).
    args->put_Cancel(TRUE);
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return S_OK;
    const std::string address = take_co_string(raw);
    window_features features;
    // Unknown counts as without, as for other new-window requests.
    BOOL user_initiated = FALSE;
    features.user_gesture = SUCCEEDED(args->get_IsUserInitiated(&user_initiated)) && user_initiated;
    features.activation = last_input_activation();
    // Nothing waits for the answer: no window can open from it.
    events.new_window_requested(id, address, features, [](new_window_response) {});
    return S_OK;
}

HRESULT on_new_window_requested(backend_events& events, window_id id,
                                webview2::ICoreWebView2NewWindowRequestedEventArgs* raw_args) {
    if (raw_args == nullptr) return E_POINTER;
    auto args = com_ptr<webview2::ICoreWebView2NewWindowRequestedEventArgs>::ref(raw_args);
    LPWSTR raw_uri = nullptr;
    const std::string address = SUCCEEDED(args->get_Uri(&raw_uri)) ? take_co_string(raw_uri) : std::string();

    window_features features;
    com_ptr<webview2::ICoreWebView2WindowFeatures> wf;
    if (SUCCEEDED(args->get_WindowFeatures(wf.put())) && wf) {
        BOOL has = FALSE;
        UINT32 a = 0, b = 0;
        if (SUCCEEDED(wf->get_HasPosition(&has)) && has && SUCCEEDED(wf->get_Left(&a)) && SUCCEEDED(wf->get_Top(&b))) {
            features.left = static_cast<std::int32_t>(a);
            features.top = static_cast<std::int32_t>(b);
        }
        has = FALSE;
        if (SUCCEEDED(wf->get_HasSize(&has)) && has && SUCCEEDED(wf->get_Width(&a)) && SUCCEEDED(wf->get_Height(&b))) {
            features.width = static_cast<std::int32_t>(a);
            features.height = static_cast<std::int32_t>(b);
        }
    }

    // Whether a user gesture started it: requests without one are limited
    // by the window shell. Unknown counts as without.
    BOOL user_initiated = FALSE;
    features.user_gesture = SUCCEEDED(args->get_IsUserInitiated(&user_initiated)) && user_initiated;
    // Which input it comes from: only the first request of one input counts
    // as a gesture.
    features.activation = last_input_activation();

    // Handled with no NewWindow: the runtime opens nothing. Set now, while the
    // event runs; the deferral holds the request open until the hook answered.
    args->put_Handled(TRUE);
    com_ptr<webview2::ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put()))) deferral.reset();

    // The answer is always deny: the runtime opens nothing.
    events.new_window_requested(id, address, features, [deferral](new_window_response) {
        if (deferral) deferral->Complete();
    });
    return S_OK;
}

}  // namespace mistlane::shell::win32
