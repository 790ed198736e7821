// Our own declarations of the part of the WebView2 COM interface that the
// Win32 back end calls, written from Microsoft's published WebView2 reference
// (the Win32 C++ reference pages and the API review documents that Microsoft
// publishes with the IDL of each interface). No SDK header is used.
//
// Vtable order is everything: every interface lists all of its methods up to
// the last one we call, in the order of the published IDL, and derives from
// the interface it continues (ICoreWebView2_4 : ICoreWebView2_3 : ... :
// ICoreWebView2). Methods we never call keep their slot with a placeholder
// signature of the right kind (every slot is one pointer in the vtable, so
// only the slot count and the signatures of the methods we call matter).
//
// How to check against a given SDK (e.g. WebView2.h of SDK 1.0.3650.58):
//   1. for every interface below, compare the IID with the uuid() of the
//      interface in WebView2.idl / the IID_* constant in WebView2.h;
//   2. compare the method names, in order, with the interface's methods in
//      the header's C vtable struct (the `...Vtbl` struct under
//      `#if defined(__cplusplus) && !defined(CINTERFACE)` lists them in
//      slot order), including the inherited interfaces;
//   3. compare the parameter lists of the methods marked "called".
// tests/unit/win32 checks the slot numbers of the methods we call against the
// numbers written here (a method inserted or dropped by mistake moves them).
//
// The IIDs are needed only where we QueryInterface for a later version
// (ICoreWebView2Controller2/4, ICoreWebView2_4/18, ICoreWebView2Settings2..9) or
// answer QueryInterface on our own objects (environment options, handlers).
// A wrong IID there degrades to "not supported by this runtime", never to a
// wrong call: the back end treats a failed QueryInterface as a missing feature.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

// COM objects end through Release, never through delete on an interface
// pointer, and a virtual destructor would add vtable slots; so these
// interfaces (like IUnknown itself) have none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace mistlane::shell::webview2 {

// EventRegistrationToken: one 64-bit value.
struct event_token {
    std::int64_t value = 0;
};

// COREWEBVIEW2_COLOR: A, R, G, B bytes in this order.
struct colour {
    BYTE a = 0, r = 0, g = 0, b = 0;
};

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, ..._DOCUMENT
inline constexpr int web_resource_context_all = 0;
inline constexpr int web_resource_context_document = 1;
// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
inline constexpr int move_focus_programmatic = 0;

// COREWEBVIEW2_PROCESS_FAILED_KIND, in the published order (the first three
// are the original ones, the rest came with ...ProcessFailedEventArgs2). What
// get_ProcessFailedKind reports; a later runtime may add kinds, so any other
// value is possible too.
namespace process_failed_kind {
inline constexpr int browser_process_exited = 0;       // the whole runtime is gone
inline constexpr int render_process_exited = 1;        // the main frame's renderer ended
inline constexpr int render_process_unresponsive = 2;  // the main frame's renderer hangs
inline constexpr int frame_render_process_exited = 3;  // a sub-frame-only renderer ended
inline constexpr int utility_process_exited = 4;
inline constexpr int sandbox_helper_process_exited = 5;
inline constexpr int gpu_process_exited = 6;
inline constexpr int ppapi_plugin_process_exited = 7;
inline constexpr int ppapi_broker_process_exited = 8;
inline constexpr int unknown_process_exited = 9;
}  // namespace process_failed_kind

// A slot we do not call. Its arguments are never used, so a generic pointer
// pair keeps the slot without pretending to know more.
#define MISTLANE_WV2_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name(void*, void*) = 0

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2Deferral;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequest;

// ---- Completion and event handlers (implemented by us) ----------------------
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* env) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2LaunchingExternalUriSchemeEventArgs;

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};
struct ICoreWebView2LaunchingExternalUriSchemeEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) = 0;
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// ---- Environment options (implemented by us) --------------------------------
struct ICoreWebView2EnvironmentOptions : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};
// Continues IUnknown directly, like every later options interface.
struct ICoreWebView2EnvironmentOptions6 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL enabled) = 0;
};

// ---- Environment -------------------------------------------------------------
// A response we build and hand back; none of its methods is called.
struct ICoreWebView2WebResourceResponse : IUnknown {};

struct ICoreWebView2Environment : IUnknown {
    // called
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // called
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code,
                                                                LPCWSTR reason_phrase, LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    MISTLANE_WV2_SLOT(get_BrowserVersionString);
    MISTLANE_WV2_SLOT(add_NewBrowserVersionAvailable);
    MISTLANE_WV2_SLOT(remove_NewBrowserVersionAvailable);
};
// Environment2 to 9 only continue the chain up to Environment10, whose
// controller options carry a background colour from the start.
struct ICoreWebView2ControllerOptions;
struct ICoreWebView2Environment2 : ICoreWebView2Environment {
    MISTLANE_WV2_SLOT(CreateWebResourceRequest);
};
struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
    MISTLANE_WV2_SLOT(CreateCoreWebView2CompositionController);
    MISTLANE_WV2_SLOT(CreateCoreWebView2PointerInfo);
};
struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
    MISTLANE_WV2_SLOT(GetAutomationProviderForWindow);
};
struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
    MISTLANE_WV2_SLOT(add_BrowserProcessExited);
    MISTLANE_WV2_SLOT(remove_BrowserProcessExited);
};
struct ICoreWebView2Environment6 : ICoreWebView2Environment5 {
    MISTLANE_WV2_SLOT(CreatePrintSettings);
};
struct ICoreWebView2Environment7 : ICoreWebView2Environment6 {
    MISTLANE_WV2_SLOT(get_UserDataFolder);
};
struct ICoreWebView2Environment8 : ICoreWebView2Environment7 {
    MISTLANE_WV2_SLOT(add_ProcessInfosChanged);
    MISTLANE_WV2_SLOT(remove_ProcessInfosChanged);
    MISTLANE_WV2_SLOT(GetProcessInfos);
};
struct ICoreWebView2Environment9 : ICoreWebView2Environment8 {
    MISTLANE_WV2_SLOT(CreateContextMenuItem);
};
struct ICoreWebView2Environment10 : ICoreWebView2Environment9 {
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) = 0;  // called
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
        HWND parent, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // called
    MISTLANE_WV2_SLOT(CreateCoreWebView2CompositionControllerWithOptions);
};

// Options of one controller, made by the environment (Environment10).
struct ICoreWebView2ControllerOptions : IUnknown {
    MISTLANE_WV2_SLOT(get_ProfileName);
    MISTLANE_WV2_SLOT(put_ProfileName);
    MISTLANE_WV2_SLOT(get_IsInPrivateModeEnabled);
    MISTLANE_WV2_SLOT(put_IsInPrivateModeEnabled);
};
struct ICoreWebView2ControllerOptions2 : ICoreWebView2ControllerOptions {
    MISTLANE_WV2_SLOT(get_ScriptLocale);
    MISTLANE_WV2_SLOT(put_ScriptLocale);
};
struct ICoreWebView2ControllerOptions3 : ICoreWebView2ControllerOptions2 {
    MISTLANE_WV2_SLOT(get_DefaultBackgroundColor);
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(colour value) = 0;  // called
};

// ---- Controller ---------------------------------------------------------------
struct ICoreWebView2Controller : IUnknown {
    MISTLANE_WV2_SLOT(get_IsVisible);
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;  // called
    MISTLANE_WV2_SLOT(get_Bounds);
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;  // called
    MISTLANE_WV2_SLOT(get_ZoomFactor);
    MISTLANE_WV2_SLOT(put_ZoomFactor);
    MISTLANE_WV2_SLOT(add_ZoomFactorChanged);
    MISTLANE_WV2_SLOT(remove_ZoomFactorChanged);
    MISTLANE_WV2_SLOT(SetBoundsAndZoomFactor);
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;  // called
    MISTLANE_WV2_SLOT(add_MoveFocusRequested);
    MISTLANE_WV2_SLOT(remove_MoveFocusRequested);
    MISTLANE_WV2_SLOT(add_GotFocus);
    MISTLANE_WV2_SLOT(remove_GotFocus);
    MISTLANE_WV2_SLOT(add_LostFocus);
    MISTLANE_WV2_SLOT(remove_LostFocus);
    MISTLANE_WV2_SLOT(add_AcceleratorKeyPressed);
    MISTLANE_WV2_SLOT(remove_AcceleratorKeyPressed);
    MISTLANE_WV2_SLOT(get_ParentWindow);
    MISTLANE_WV2_SLOT(put_ParentWindow);
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;        // called
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                    // called
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;  // called
};
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    MISTLANE_WV2_SLOT(get_DefaultBackgroundColor);
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(colour value) = 0;  // called
};
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
    MISTLANE_WV2_SLOT(get_RasterizationScale);
    MISTLANE_WV2_SLOT(put_RasterizationScale);
    MISTLANE_WV2_SLOT(get_ShouldDetectMonitorScaleChanges);
    MISTLANE_WV2_SLOT(put_ShouldDetectMonitorScaleChanges);
    MISTLANE_WV2_SLOT(add_RasterizationScaleChanged);
    MISTLANE_WV2_SLOT(remove_RasterizationScaleChanged);
    MISTLANE_WV2_SLOT(get_BoundsMode);
    MISTLANE_WV2_SLOT(put_BoundsMode);
};
struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
    MISTLANE_WV2_SLOT(get_AllowExternalDrop);
    virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) = 0;  // called
};

// ---- Settings -------------------------------------------------------------------
struct ICoreWebView2Settings : IUnknown {
    MISTLANE_WV2_SLOT(get_IsScriptEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;  // called
    MISTLANE_WV2_SLOT(get_IsWebMessageEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;  // called
    MISTLANE_WV2_SLOT(get_AreDefaultScriptDialogsEnabled);
    MISTLANE_WV2_SLOT(put_AreDefaultScriptDialogsEnabled);
    MISTLANE_WV2_SLOT(get_IsStatusBarEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;  // called
    MISTLANE_WV2_SLOT(get_AreDevToolsEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;  // called
    MISTLANE_WV2_SLOT(get_AreDefaultContextMenusEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;  // called
    MISTLANE_WV2_SLOT(get_AreHostObjectsAllowed);
    MISTLANE_WV2_SLOT(put_AreHostObjectsAllowed);
    MISTLANE_WV2_SLOT(get_IsZoomControlEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;  // called
    MISTLANE_WV2_SLOT(get_IsBuiltInErrorPageEnabled);
    MISTLANE_WV2_SLOT(put_IsBuiltInErrorPageEnabled);
};
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    MISTLANE_WV2_SLOT(get_UserAgent);
    MISTLANE_WV2_SLOT(put_UserAgent);
};
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    MISTLANE_WV2_SLOT(get_AreBrowserAcceleratorKeysEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;  // called
};
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
    MISTLANE_WV2_SLOT(get_IsPasswordAutosaveEnabled);
    MISTLANE_WV2_SLOT(put_IsPasswordAutosaveEnabled);
    MISTLANE_WV2_SLOT(get_IsGeneralAutofillEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;  // called
};
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
    MISTLANE_WV2_SLOT(get_IsPinchZoomEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;  // called
};
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
    MISTLANE_WV2_SLOT(get_IsSwipeNavigationEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) = 0;  // called
};
struct ICoreWebView2Settings7 : ICoreWebView2Settings6 {
    MISTLANE_WV2_SLOT(get_HiddenPdfToolbarItems);
    MISTLANE_WV2_SLOT(put_HiddenPdfToolbarItems);
};
struct ICoreWebView2Settings8 : ICoreWebView2Settings7 {
    MISTLANE_WV2_SLOT(get_IsReputationCheckingRequired);
    MISTLANE_WV2_SLOT(put_IsReputationCheckingRequired);
};
struct ICoreWebView2Settings9 : ICoreWebView2Settings8 {
    MISTLANE_WV2_SLOT(get_IsNonClientRegionSupportEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL value) = 0;  // called
};

// ---- Event arguments -------------------------------------------------------------
struct ICoreWebView2Deferral : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;  // called
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // called
    MISTLANE_WV2_SLOT(get_IsUserInitiated);
    MISTLANE_WV2_SLOT(get_IsRedirected);
    MISTLANE_WV2_SLOT(get_RequestHeaders);
    MISTLANE_WV2_SLOT(get_Cancel);
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;                  // called
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) = 0;  // called
};

// The navigation ids of these three name the same navigation.
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
    MISTLANE_WV2_SLOT(get_IsErrorPage);
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) = 0;  // called
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;  // called
    MISTLANE_WV2_SLOT(get_WebErrorStatus);
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) = 0;  // called
};

// Raised, on runtimes that have ICoreWebView2_18, when a navigation is about
// to give its address to the program registered with the system for the
// scheme; Cancel stops that launch (and the runtime's own prompt).
struct ICoreWebView2LaunchingExternalUriSchemeEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // called
    MISTLANE_WV2_SLOT(get_InitiatingOrigin);
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;  // called
    MISTLANE_WV2_SLOT(get_Cancel);
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;  // called
};

struct ICoreWebView2WindowFeatures : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) = 0;  // called
    virtual HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) = 0;      // called
    virtual HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) = 0;       // called
    virtual HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) = 0;        // called
    virtual HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) = 0;     // called
    virtual HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) = 0;      // called
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // called
    MISTLANE_WV2_SLOT(put_NewWindow);
    MISTLANE_WV2_SLOT(get_NewWindow);
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;  // called
    MISTLANE_WV2_SLOT(get_Handled);
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;                            // called
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;               // called
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) = 0;  // called
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // called
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;  // called
    MISTLANE_WV2_SLOT(get_Response);
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;  // called
    MISTLANE_WV2_SLOT(GetDeferral);
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(int* context) = 0;  // called
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;  // called
    MISTLANE_WV2_SLOT(get_WebMessageAsJson);
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;  // called
};

// Later versions (...EventArgs2: reason, exit code, frames) continue it; we
// need the kind only.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;  // called
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
    MISTLANE_WV2_SLOT(get_DownloadOperation);
    MISTLANE_WV2_SLOT(get_Cancel);
    MISTLANE_WV2_SLOT(put_Cancel);
    MISTLANE_WV2_SLOT(get_ResultFilePath);
    MISTLANE_WV2_SLOT(put_ResultFilePath);
    MISTLANE_WV2_SLOT(get_Handled);
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;  // called
};

// ---- The web view -------------------------------------------------------------------
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // called
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                         // called
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                           // called
    MISTLANE_WV2_SLOT(NavigateToString);
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             event_token* token) = 0;    // called
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(event_token token) = 0;  // called
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                         event_token* token) = 0;    // called
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(event_token token) = 0;  // called
    MISTLANE_WV2_SLOT(add_SourceChanged);
    MISTLANE_WV2_SLOT(remove_SourceChanged);
    MISTLANE_WV2_SLOT(add_HistoryChanged);
    MISTLANE_WV2_SLOT(remove_HistoryChanged);
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                              event_token* token) = 0;    // called
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(event_token token) = 0;  // called
    MISTLANE_WV2_SLOT(add_FrameNavigationStarting);
    MISTLANE_WV2_SLOT(remove_FrameNavigationStarting);
    MISTLANE_WV2_SLOT(add_FrameNavigationCompleted);
    MISTLANE_WV2_SLOT(remove_FrameNavigationCompleted);
    MISTLANE_WV2_SLOT(add_ScriptDialogOpening);
    MISTLANE_WV2_SLOT(remove_ScriptDialogOpening);
    MISTLANE_WV2_SLOT(add_PermissionRequested);
    MISTLANE_WV2_SLOT(remove_PermissionRequested);
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        event_token* token) = 0;    // called
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(event_token token) = 0;  // called
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // called
    MISTLANE_WV2_SLOT(RemoveScriptToExecuteOnDocumentCreated);
    MISTLANE_WV2_SLOT(ExecuteScript);
    MISTLANE_WV2_SLOT(CapturePreview);
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;  // called
    MISTLANE_WV2_SLOT(PostWebMessageAsJson);
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) = 0;  // called
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             event_token* token) = 0;    // called
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(event_token token) = 0;  // called
    MISTLANE_WV2_SLOT(CallDevToolsProtocolMethod);
    MISTLANE_WV2_SLOT(get_BrowserProcessId);
    MISTLANE_WV2_SLOT(get_CanGoBack);
    MISTLANE_WV2_SLOT(get_CanGoForward);
    MISTLANE_WV2_SLOT(GoBack);
    MISTLANE_WV2_SLOT(GoForward);
    MISTLANE_WV2_SLOT(GetDevToolsProtocolEventReceiver);
    MISTLANE_WV2_SLOT(Stop);
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             event_token* token) = 0;    // called
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(event_token token) = 0;  // called
    MISTLANE_WV2_SLOT(add_DocumentTitleChanged);
    MISTLANE_WV2_SLOT(remove_DocumentTitleChanged);
    MISTLANE_WV2_SLOT(get_DocumentTitle);
    MISTLANE_WV2_SLOT(AddHostObjectToScript);
    MISTLANE_WV2_SLOT(RemoveHostObjectFromScript);
    MISTLANE_WV2_SLOT(OpenDevToolsWindow);
    MISTLANE_WV2_SLOT(add_ContainsFullScreenElementChanged);
    MISTLANE_WV2_SLOT(remove_ContainsFullScreenElementChanged);
    MISTLANE_WV2_SLOT(get_ContainsFullScreenElement);
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               event_token* token) = 0;                      // called
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(event_token token) = 0;                    // called
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int resource_context) = 0;  // called
    MISTLANE_WV2_SLOT(RemoveWebResourceRequestedFilter);
    MISTLANE_WV2_SLOT(add_WindowCloseRequested);
    MISTLANE_WV2_SLOT(remove_WindowCloseRequested);
};
struct ICoreWebView2_2 : ICoreWebView2 {
    MISTLANE_WV2_SLOT(add_WebResourceResponseReceived);
    MISTLANE_WV2_SLOT(remove_WebResourceResponseReceived);
    MISTLANE_WV2_SLOT(NavigateWithWebResourceRequest);
    MISTLANE_WV2_SLOT(add_DOMContentLoaded);
    MISTLANE_WV2_SLOT(remove_DOMContentLoaded);
    MISTLANE_WV2_SLOT(get_CookieManager);
    MISTLANE_WV2_SLOT(get_Environment);
};
struct ICoreWebView2_3 : ICoreWebView2_2 {
    MISTLANE_WV2_SLOT(TrySuspend);
    MISTLANE_WV2_SLOT(Resume);
    MISTLANE_WV2_SLOT(get_IsSuspended);
    MISTLANE_WV2_SLOT(SetVirtualHostNameToFolderMapping);
    MISTLANE_WV2_SLOT(ClearVirtualHostNameToFolderMapping);
};
struct ICoreWebView2_4 : ICoreWebView2_3 {
    MISTLANE_WV2_SLOT(add_FrameCreated);
    MISTLANE_WV2_SLOT(remove_FrameCreated);
    virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                           event_token* token) = 0;    // called
    virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(event_token token) = 0;  // called
};
// ICoreWebView2_5 ... _17 only lead up to _18.
struct ICoreWebView2_5 : ICoreWebView2_4 {
    MISTLANE_WV2_SLOT(add_ClientCertificateRequested);
    MISTLANE_WV2_SLOT(remove_ClientCertificateRequested);
};
struct ICoreWebView2_6 : ICoreWebView2_5 {
    MISTLANE_WV2_SLOT(OpenTaskManagerWindow);
};
struct ICoreWebView2_7 : ICoreWebView2_6 {
    MISTLANE_WV2_SLOT(PrintToPdf);
};
struct ICoreWebView2_8 : ICoreWebView2_7 {
    MISTLANE_WV2_SLOT(add_IsMutedChanged);
    MISTLANE_WV2_SLOT(remove_IsMutedChanged);
    MISTLANE_WV2_SLOT(get_IsMuted);
    MISTLANE_WV2_SLOT(put_IsMuted);
    MISTLANE_WV2_SLOT(add_IsDocumentPlayingAudioChanged);
    MISTLANE_WV2_SLOT(remove_IsDocumentPlayingAudioChanged);
    MISTLANE_WV2_SLOT(get_IsDocumentPlayingAudio);
};
struct ICoreWebView2_9 : ICoreWebView2_8 {
    MISTLANE_WV2_SLOT(add_IsDefaultDownloadDialogOpenChanged);
    MISTLANE_WV2_SLOT(remove_IsDefaultDownloadDialogOpenChanged);
    MISTLANE_WV2_SLOT(get_IsDefaultDownloadDialogOpen);
    MISTLANE_WV2_SLOT(OpenDefaultDownloadDialog);
    MISTLANE_WV2_SLOT(CloseDefaultDownloadDialog);
    MISTLANE_WV2_SLOT(get_DefaultDownloadDialogCornerAlignment);
    MISTLANE_WV2_SLOT(put_DefaultDownloadDialogCornerAlignment);
    MISTLANE_WV2_SLOT(get_DefaultDownloadDialogMargin);
    MISTLANE_WV2_SLOT(put_DefaultDownloadDialogMargin);
};
struct ICoreWebView2_10 : ICoreWebView2_9 {
    MISTLANE_WV2_SLOT(add_BasicAuthenticationRequested);
    MISTLANE_WV2_SLOT(remove_BasicAuthenticationRequested);
};
struct ICoreWebView2_11 : ICoreWebView2_10 {
    MISTLANE_WV2_SLOT(CallDevToolsProtocolMethodForSession);
    MISTLANE_WV2_SLOT(add_ContextMenuRequested);
    MISTLANE_WV2_SLOT(remove_ContextMenuRequested);
};
struct ICoreWebView2_12 : ICoreWebView2_11 {
    MISTLANE_WV2_SLOT(add_StatusBarTextChanged);
    MISTLANE_WV2_SLOT(remove_StatusBarTextChanged);
    MISTLANE_WV2_SLOT(get_StatusBarText);
};
struct ICoreWebView2_13 : ICoreWebView2_12 {
    MISTLANE_WV2_SLOT(get_Profile);
};
struct ICoreWebView2_14 : ICoreWebView2_13 {
    MISTLANE_WV2_SLOT(add_ServerCertificateErrorDetected);
    MISTLANE_WV2_SLOT(remove_ServerCertificateErrorDetected);
    MISTLANE_WV2_SLOT(ClearServerCertificateErrorActions);
};
struct ICoreWebView2_15 : ICoreWebView2_14 {
    MISTLANE_WV2_SLOT(add_FaviconChanged);
    MISTLANE_WV2_SLOT(remove_FaviconChanged);
    MISTLANE_WV2_SLOT(get_FaviconUri);
    MISTLANE_WV2_SLOT(GetFavicon);
};
struct ICoreWebView2_16 : ICoreWebView2_15 {
    MISTLANE_WV2_SLOT(Print);
    MISTLANE_WV2_SLOT(ShowPrintUI);
    MISTLANE_WV2_SLOT(PrintToPdfStream);
};
struct ICoreWebView2_17 : ICoreWebView2_16 {
    MISTLANE_WV2_SLOT(PostSharedBufferToScript);
};
// Runtime 1.0.1823.32 and later.
struct ICoreWebView2_18 : ICoreWebView2_17 {
    virtual HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(
        ICoreWebView2LaunchingExternalUriSchemeEventHandler* handler, event_token* token) = 0;   // called
    virtual HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(event_token token) = 0;  // called
};

#undef MISTLANE_WV2_SLOT

// ---- Interface identifiers ---------------------------------------------------------
// The uuid of each released interface. Note that the API review documents
// show the uuid an interface had while it was in preview (often under a
// different number, e.g. ICoreWebView2Settings12 for what shipped as
// ICoreWebView2Settings9); the released value is the one that counts, so
// check these with step 1 above before relying on a new runtime feature.
inline constexpr GUID iid_environment_options = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr GUID iid_environment_options6 = {
    0x57d29cc3, 0xc84f, 0x42a0, {0xb0, 0xe2, 0xef, 0xfb, 0xd5, 0xe1, 0x79, 0xde}};
inline constexpr GUID iid_controller2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID iid_controller4 = {0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
inline constexpr GUID iid_webview_4 = {0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
inline constexpr GUID iid_webview_18 = {0x7a626017, 0x28be, 0x49b2, {0xb8, 0x65, 0x3b, 0xa2, 0xb3, 0x52, 0x2d, 0x90}};
inline constexpr GUID iid_settings3 = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
inline constexpr GUID iid_settings4 = {0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
inline constexpr GUID iid_settings5 = {0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
inline constexpr GUID iid_settings6 = {0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
inline constexpr GUID iid_settings9 = {0x0528a73b, 0xe92d, 0x49f4, {0x92, 0x7a, 0xe5, 0x47, 0xdd, 0xda, 0xa3, 0x7d}};
// Handlers we implement; the runtime may ask for them.
inline constexpr GUID iid_environment_completed_handler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID iid_controller_completed_handler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID iid_add_script_completed_handler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr GUID iid_navigation_starting_handler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID iid_content_loading_handler = {
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
inline constexpr GUID iid_navigation_completed_handler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr GUID iid_new_window_requested_handler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID iid_web_resource_requested_handler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID iid_web_message_received_handler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID iid_launching_external_uri_scheme_handler = {
    0x74f712e0, 0x8165, 0x43a9, {0xa1, 0x3f, 0x0c, 0xce, 0x59, 0x7e, 0x75, 0xdf}};
inline constexpr GUID iid_download_starting_handler = {
    0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
// Not on Microsoft's reference pages (they give no uuid for the handlers of
// the 0.9.430 interfaces, and no API review covers this one): check it with
// step 1 above. Wrong, the runtime's QueryInterface for it fails and a view
// whose renderer died stays on the runtime's error page, as without the
// handler.
inline constexpr GUID iid_process_failed_handler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

// The other interfaces the back end receives or queries and the stand-in
// runtime implements (an object answers QueryInterface for each interface it
// continues, so every base needs its uuid too).
inline constexpr GUID iid_webview = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr GUID iid_webview_2 = {0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
inline constexpr GUID iid_webview_3 = {0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
inline constexpr GUID iid_webview_5 = {0xbedb11b8, 0xd63c, 0x11eb, {0xb8, 0xbc, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
inline constexpr GUID iid_webview_6 = {0x499aadac, 0xd92c, 0x4589, {0x8a, 0x75, 0x11, 0x1b, 0xfc, 0x16, 0x77, 0x95}};
inline constexpr GUID iid_webview_7 = {0x79c24d83, 0x09a3, 0x45ae, {0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5, 0x87, 0x40}};
inline constexpr GUID iid_webview_8 = {0xe9632730, 0x6e1e, 0x43ab, {0xb7, 0xb8, 0x7b, 0x2c, 0x9e, 0x62, 0xe0, 0x94}};
inline constexpr GUID iid_webview_9 = {0x4d7b2eab, 0x9fdc, 0x468d, {0xb9, 0x98, 0xa9, 0x26, 0x0b, 0x5e, 0xd6, 0x51}};
inline constexpr GUID iid_webview_10 = {0xb1690564, 0x6f5a, 0x4983, {0x8e, 0x48, 0x31, 0xd1, 0x14, 0x3f, 0xec, 0xdb}};
inline constexpr GUID iid_webview_11 = {0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
inline constexpr GUID iid_webview_12 = {0x35d69927, 0xbcfa, 0x4566, {0x93, 0x49, 0x6b, 0x3e, 0x0d, 0x15, 0x4c, 0xac}};
inline constexpr GUID iid_webview_13 = {0xf75f09a8, 0x667e, 0x4983, {0x88, 0xd6, 0xc8, 0x77, 0x3f, 0x31, 0x5e, 0x84}};
inline constexpr GUID iid_webview_14 = {0x6daa4f10, 0x4a90, 0x4753, {0x88, 0x98, 0x77, 0xc5, 0xdf, 0x53, 0x41, 0x65}};
inline constexpr GUID iid_webview_15 = {0x517b2d1d, 0x7dae, 0x4a66, {0xa4, 0xf4, 0x10, 0x35, 0x2f, 0xfb, 0x95, 0x18}};
inline constexpr GUID iid_webview_16 = {0x0eb34dc9, 0x9f91, 0x41e1, {0x86, 0x39, 0x95, 0xcd, 0x59, 0x43, 0x90, 0x6b}};
inline constexpr GUID iid_webview_17 = {0x702e75d4, 0xfd44, 0x434d, {0x9d, 0x70, 0x1a, 0x68, 0xa6, 0xb1, 0x19, 0x2a}};
inline constexpr GUID iid_environment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr GUID iid_environment2 = {0x41f3632b, 0x5ef4, 0x404f, {0xad, 0x82, 0x2d, 0x60, 0x6c, 0x5a, 0x9a, 0x21}};
inline constexpr GUID iid_environment3 = {0x80a22ae3, 0xbe7c, 0x4ce2, {0xaf, 0xe1, 0x5a, 0x50, 0x05, 0x6c, 0xde, 0xeb}};
inline constexpr GUID iid_environment4 = {0x20944379, 0x6dcf, 0x41d6, {0xa0, 0xa0, 0xab, 0xc0, 0xfc, 0x50, 0xde, 0x0d}};
inline constexpr GUID iid_environment5 = {0x319e423d, 0xe0d7, 0x4b8d, {0x92, 0x54, 0xae, 0x94, 0x75, 0xde, 0x9b, 0x17}};
inline constexpr GUID iid_environment6 = {0xe59ee362, 0xacbd, 0x4857, {0x9a, 0x8e, 0xd3, 0x64, 0x4d, 0x94, 0x59, 0xa9}};
inline constexpr GUID iid_environment7 = {0x43c22296, 0x3bbd, 0x43a4, {0x9c, 0x00, 0x5c, 0x0d, 0xf6, 0xdd, 0x29, 0xa2}};
inline constexpr GUID iid_environment8 = {0xd6eb91dd, 0xc3d2, 0x45e5, {0xbd, 0x29, 0x6d, 0xc2, 0xbc, 0x4d, 0xe9, 0xcf}};
inline constexpr GUID iid_environment9 = {0xf06f41bf, 0x4b5a, 0x49d8, {0xb9, 0xf6, 0xfa, 0x16, 0xcd, 0x29, 0xf2, 0x74}};
inline constexpr GUID iid_environment10 = {
    0xee0eb9df, 0x6f12, 0x46ce, {0xb5, 0x3f, 0x3f, 0x47, 0xb9, 0xc9, 0x28, 0xe0}};
inline constexpr GUID iid_controller_options = {
    0x12aae616, 0x8ccb, 0x44ec, {0xbc, 0xb3, 0xeb, 0x18, 0x31, 0x88, 0x16, 0x35}};
inline constexpr GUID iid_controller_options2 = {
    0x06c991d8, 0x9e7e, 0x11ed, {0xa8, 0xfc, 0x02, 0x42, 0xac, 0x12, 0x00, 0x02}};
inline constexpr GUID iid_controller_options3 = {
    0xb32b191a, 0x8998, 0x57ca, {0xb7, 0xcb, 0xe0, 0x46, 0x17, 0xe4, 0xce, 0x4a}};
inline constexpr GUID iid_controller = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr GUID iid_controller3 = {0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
inline constexpr GUID iid_settings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr GUID iid_settings2 = {0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
inline constexpr GUID iid_settings7 = {0x488dc902, 0x35ef, 0x42d2, {0xbc, 0x7d, 0x94, 0xb6, 0x5c, 0x4b, 0xc4, 0x9c}};
inline constexpr GUID iid_settings8 = {0x9e6b0e8f, 0x86ad, 0x4e81, {0x81, 0x47, 0xa9, 0xb5, 0xed, 0xb6, 0x86, 0x50}};
inline constexpr GUID iid_deferral = {0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
inline constexpr GUID iid_navigation_starting_args = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr GUID iid_content_loading_args = {
    0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};
inline constexpr GUID iid_navigation_completed_args = {
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
inline constexpr GUID iid_new_window_requested_args = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr GUID iid_window_features = {
    0x5eaf559f, 0xb46e, 0x4397, {0x88, 0x60, 0xe4, 0x22, 0xf2, 0x87, 0xff, 0x1e}};
inline constexpr GUID iid_web_resource_request = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr GUID iid_web_resource_response = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr GUID iid_web_resource_requested_args = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr GUID iid_web_message_received_args = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr GUID iid_download_starting_args = {
    0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};
inline constexpr GUID iid_launching_external_uri_scheme_args = {
    0x07d1a6c3, 0x7175, 0x4ba1, {0x93, 0x06, 0xe5, 0x93, 0xca, 0x07, 0xe4, 0x6c}};
inline constexpr GUID iid_process_failed_args = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};

// ---- The loader's exports (WebView2Loader.dll) -----------------------------------------
using create_environment_with_options_fn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using get_available_browser_version_fn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

// ---- The runtime's client DLL (<version folder>\EBWebView\x64\EmbeddedBrowserWebView.dll) ----
// CreateWebViewEnvironmentWithOptionsInternal: an environment from the runtime
// of that DLL. runtime_type: 0 an installed (evergreen) runtime, 1 a
// fixed-version folder, -1 unknown. With check_running_instance set, the call
// goes to another runtime that already runs for the user data folder. That
// flag is a C++ bool (one byte), not a BOOL; tests/fixtures/webview2 holds
// the signature the test checks this against.
using create_environment_internal_fn =
    HRESULT(STDAPICALLTYPE*)(bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace mistlane::shell::webview2

#pragma GCC diagnostic pop
