// The parts of the Win32 back end that do not need a window or a runtime:
// text conversion, geometry, the icon pixels, the theme value, the web view
// environment's fixed values and options object, the missing-runtime dialog,
// and the translation of WebView2 events into backend_events calls. Kept
// apart so tests/unit/win32 can drive them with fakes under wine.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mistlane/manifest/manifest.hpp"
#include "mistlane/result.hpp"
#include "mistlane/shell/backend.hpp"
#include "webview2_abi.hpp"
#include "win32_com.hpp"

namespace mistlane::shell::win32 {

// ---- Text -----------------------------------------------------------------
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// Takes over a string the runtime allocated with CoTaskMemAlloc.
std::string take_co_string(LPWSTR s);
// "<system description> (HRESULT 0x80070005)".
std::string hresult_text(HRESULT hr);

// ---- Geometry ----------------------------------------------------------------
// Logical pixels to physical pixels at `dpi` (96 is 100 %), rounded.
int to_physical(std::uint32_t logical, UINT dpi);
// Top-left corner that centres a w x h rectangle on `area`.
POINT centre_in(const RECT& area, int w, int h);

// ---- Window icon -------------------------------------------------------------
// Straight RGBA, rows from the top, to the BGRA order of a 32-bit DIB.
std::vector<std::uint8_t> rgba_to_bgra(std::span<const std::uint8_t> rgba);
// A system icon from the manifest's default window icon; empty on failure.
unique_icon make_window_icon(const manifest::rgba_image& image);

// ---- Theme -------------------------------------------------------------------
inline constexpr const wchar_t* personalize_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// AppsUseLightTheme: 0 is dark, any other value light; no value is no answer.
result<theme> theme_from_apps_use_light_theme(std::optional<DWORD> value);
// Reads the value under HKEY_CURRENT_USER.
result<theme> read_system_theme();
// WM_SETTINGCHANGE's lParam names the changed setting; the light/dark switch
// arrives as "ImmersiveColorSet".
bool is_colour_set_change(LPARAM lparam);

// ---- Web view environment ----------------------------------------------------
inline constexpr const wchar_t* browser_arguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
inline constexpr const wchar_t* target_browser_version = L"143.0.3650.58";
// The locale name of the user's display language, e.g. "en-US" or "de".
std::wstring user_ui_language();
// Our ICoreWebView2EnvironmentOptions (and ...Options6: extensions off).
com_ptr<webview2::ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring language);

// ---- Missing runtime -----------------------------------------------------------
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

// ---- Local-content origin --------------------------------------------------------
// The host label of the local-content origin, the same for every window.
inline constexpr std::string_view local_host = "mistlane.localhost";
// "name: value" lines joined by CRLF, as CreateWebResourceResponse takes them.
std::wstring response_header_block(const local_response& response);
// The origin ("scheme://host[:port]") of a page address; "null" when it has none.
std::string origin_of(std::string_view address);

// ---- Page bridge transport --------------------------------------------------------
// The page sends "<id>\n<message>" with chrome.webview.postMessage; the reply
// goes back as "\x01mistlane-bridge\x01<id>\x01<reply JSON text>".
std::string bridge_transport_source();
struct bridge_envelope {
    std::uint64_t id = 0;
    std::string message;
};
std::optional<bridge_envelope> parse_bridge_envelope(std::string_view text);
std::string bridge_reply(std::uint64_t id, const bridge_answer& answer);

// ---- WebView2 events into backend_events ---------------------------------------------
// NavigationStarting: cancels only when the core says no. A navigation that
// goes ahead leaves its address in `*proceeding` (when given).
HRESULT on_navigation_starting(backend_events& events, window_id id,
                               webview2::ICoreWebView2NavigationStartingEventArgs* args,
                               std::string* proceeding = nullptr);
// NewWindowRequested: marks the request handled (no NewWindow is ever set),
// takes a deferral and completes it once the core's deferred hook answered.
HRESULT on_new_window_requested(backend_events& events, window_id id,
                                webview2::ICoreWebView2NewWindowRequestedEventArgs* args);
// ---- A web view whose page process failed --------------------------------------------
// Whether a ProcessFailed of this COREWEBVIEW2_PROCESS_FAILED_KIND makes the
// view reload its page: only when the main frame's renderer is gone (the
// runtime then shows its error page until something navigates). The runtime
// recovers from the others itself (utility, GPU, ... processes are restarted;
// a hanging renderer may come back; a sub-frame's renderer leaves the page
// in place), except the browser process, after which the whole environment
// would have to be built again.
bool reloads_after_process_failure(int kind);

// What the reload after a renderer's exit does: load again the address of a
// top-level navigation that was under way (the runtime drops it, and a
// reload would repeat the page it was leaving); else repeat the page the
// view has committed; or, when nothing has committed yet (the first load
// died on its way, so there is no page to repeat), load again the address
// that was loading; nothing when that is unknown too.
struct crash_recovery {
    enum class step { reload, navigate, nothing };
    step what = step::nothing;
    std::string address;  // for navigate
};
crash_recovery recovery_after_crash(bool committed, bool under_way, std::string_view loading_address);

// Settings of every web view; features the runtime lacks are skipped.
void apply_settings(webview2::ICoreWebView2Settings* settings);

}  // namespace mistlane::shell::win32
