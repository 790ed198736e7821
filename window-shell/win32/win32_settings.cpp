/*
 * Puts one fixed set of switches on a web view's settings object, first through the base interface
 * and then through each newer interface the runtime offers.
 */
#include "win32_settings.hpp"

#include "webview2_iids.hpp"
#include "win32_com.hpp"

namespace mistlane::shell::win32 {

void apply_settings(webview2::ICoreWebView2Settings* raw) {
    if (raw == nullptr) return;
    auto settings = com_ptr<webview2::ICoreWebView2Settings>::ref(raw);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);  // the page bridge's transport
    // Each newer interface is queried on its own, so one that is absent skips only its own switch
    // and the later ones are still tried.
    if (auto s3 = settings.query<webview2::ICoreWebView2Settings3>()) {
        s3->put_AreBrowserAcceleratorKeysEnabled(TRUE);
    }
    if (auto s4 = settings.query<webview2::ICoreWebView2Settings4>()) {
        s4->put_IsGeneralAutofillEnabled(TRUE);
    }
    if (auto s5 = settings.query<webview2::ICoreWebView2Settings5>()) {
        // Pinch zoom is separate from the zoom control turned off above, so both are disabled.
        s5->put_IsPinchZoomEnabled(FALSE);
    }
    if (auto s6 = settings.query<webview2::ICoreWebView2Settings6>()) {
        s6->put_IsSwipeNavigationEnabled(FALSE);
    }
    if (auto s9 = settings.query<webview2::ICoreWebView2Settings9>()) {
        s9->put_IsNonClientRegionSupportEnabled(TRUE);
    }
}

}  // namespace mistlane::shell::win32
