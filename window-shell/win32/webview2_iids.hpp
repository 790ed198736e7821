// Which IID names which WebView2 interface: iid_of<I> for every interface of
// webview2_abi.hpp, with the interface it continues, so com_ptr::query<I>(),
// com_object<...> and make_handler<I> take the IID from the type.
#pragma once

#include "webview2_abi.hpp"
#include "win32_com.hpp"

namespace mistlane::shell::win32 {

// Compile-time lookup table from a WebView2 interface type to its GUID, built from explicit
// specializations of iid_of, with no run-time code or state. Each one exposes value, a reference
// to the matching constant in the webview2 namespace. Where an interface extends an earlier
// version of itself, base names that direct predecessor, so a template can follow base from type
// to type and collect the older IIDs as well; a specialization without base ends such a walk. A
// specialization has to be visible before iid_of is first instantiated for its interface, so code
// that relies on one should include this header first.
template <>
struct iid_of<webview2::ICoreWebView2> {
    // A constexpr reference can bind only to an object with static storage duration, so
    // iid_webview has to remain such a constant. No second GUID is made: the address of value is
    // the address of iid_webview.
    static constexpr const GUID& value = webview2::iid_webview;
};
// This and the next two are completion callbacks: the host implements them and WebView2 invokes
// them with the outcome of one asynchronous call. The pairing is written by hand, and the
// constants share the type GUID, so a swapped pair still compiles and shows up only at run time as
// a failed or wrong QueryInterface.
template <>
struct iid_of<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> {
    static constexpr const GUID& value = webview2::iid_environment_completed_handler;
};
template <>
struct iid_of<webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> {
    static constexpr const GUID& value = webview2::iid_controller_completed_handler;
};
template <>
struct iid_of<webview2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> {
    static constexpr const GUID& value = webview2::iid_add_script_completed_handler;
};
// From here to ProcessFailed come event handlers, also implemented by the host but invoked each
// time the event fires. The IID here belongs to the handler; the args object passed to it has its
// own IID further down, so the _handler and _args constants must not be exchanged.
template <>
struct iid_of<webview2::ICoreWebView2NavigationStartingEventHandler> {
    static constexpr const GUID& value = webview2::iid_navigation_starting_handler;
};
template <>
struct iid_of<webview2::ICoreWebView2ContentLoadingEventHandler> {
    static constexpr const GUID& value = webview2::iid_content_loading_handler;
};
template <>
struct iid_of<webview2::ICoreWebView2NavigationCompletedEventHandler> {
    static constexpr const GUID& value = webview2::iid_navigation_completed_handler;
};
template <>
struct iid_of<webview2::ICoreWebView2NewWindowRequestedEventHandler> {
    static constexpr const GUID& value = webview2::iid_new_window_requested_handler;
};
template <>
struct iid_of<webview2::ICoreWebView2WebResourceRequestedEventHandler> {
    static constexpr const GUID& value = webview2::iid_web_resource_requested_handler;
};
template <>
struct iid_of<webview2::ICoreWebView2WebMessageReceivedEventHandler> {
    static constexpr const GUID& value = webview2::iid_web_message_received_handler;
};
template <>
struct iid_of<webview2::ICoreWebView2DownloadStartingEventHandler> {
    static constexpr const GUID& value = webview2::iid_download_starting_handler;
};
template <>
struct iid_of<webview2::ICoreWebView2LaunchingExternalUriSchemeEventHandler> {
    static constexpr const GUID& value = webview2::iid_launching_external_uri_scheme_handler;
};
template <>
struct iid_of<webview2::ICoreWebView2ProcessFailedEventHandler> {
    static constexpr const GUID& value = webview2::iid_process_failed_handler;
};
// The options object is one the host supplies when it creates the environment, so here WebView2 is
// the side that asks for interfaces by IID.
template <>
struct iid_of<webview2::ICoreWebView2EnvironmentOptions> {
    static constexpr const GUID& value = webview2::iid_environment_options;
};
// Unlike the numbered versions of the environment, controller or settings, this has no base: it
// does not extend ICoreWebView2EnvironmentOptions. Nothing leads from one IID to the other, so an
// object offering both has to name both.
template <>
struct iid_of<webview2::ICoreWebView2EnvironmentOptions6> {
    static constexpr const GUID& value = webview2::iid_environment_options6;
};
template <>
struct iid_of<webview2::ICoreWebView2WebResourceResponse> {
    static constexpr const GUID& value = webview2::iid_web_resource_response;
};
// Root of the environment chain. It has no base, so a walk that started at a later version stops
// after this IID.
template <>
struct iid_of<webview2::ICoreWebView2Environment> {
    static constexpr const GUID& value = webview2::iid_environment;
};
// base is the direct predecessor. In COM a derived interface's method table begins with its base's
// methods, so one pointer serves for both, and an object that answers for this IID must answer for
// the base IID too.
template <>
struct iid_of<webview2::ICoreWebView2Environment2> {
    static constexpr const GUID& value = webview2::iid_environment2;
    using base = webview2::ICoreWebView2Environment;
};
template <>
struct iid_of<webview2::ICoreWebView2Environment3> {
    static constexpr const GUID& value = webview2::iid_environment3;
    using base = webview2::ICoreWebView2Environment2;
};
template <>
struct iid_of<webview2::ICoreWebView2Environment4> {
    static constexpr const GUID& value = webview2::iid_environment4;
    using base = webview2::ICoreWebView2Environment3;
};
template <>
struct iid_of<webview2::ICoreWebView2Environment5> {
    static constexpr const GUID& value = webview2::iid_environment5;
    using base = webview2::ICoreWebView2Environment4;
};
// Each version has an IID of its own because a published COM interface never changes. An installed
// runtime may support one version and not the next, so a query for a later one can fail while an
// earlier one succeeds.
template <>
struct iid_of<webview2::ICoreWebView2Environment6> {
    static constexpr const GUID& value = webview2::iid_environment6;
    using base = webview2::ICoreWebView2Environment5;
};
template <>
struct iid_of<webview2::ICoreWebView2Environment7> {
    static constexpr const GUID& value = webview2::iid_environment7;
    using base = webview2::ICoreWebView2Environment6;
};
template <>
struct iid_of<webview2::ICoreWebView2Environment8> {
    static constexpr const GUID& value = webview2::iid_environment8;
    using base = webview2::ICoreWebView2Environment7;
};
template <>
struct iid_of<webview2::ICoreWebView2Environment9> {
    static constexpr const GUID& value = webview2::iid_environment9;
    using base = webview2::ICoreWebView2Environment8;
};
// Newest environment version listed. Following base from here takes nine steps, 10 to 9 and so on
// down to 2 and then the unnumbered root, and yields ten IIDs. A further version would need just
// its own specialization with this interface as base.
template <>
struct iid_of<webview2::ICoreWebView2Environment10> {
    static constexpr const GUID& value = webview2::iid_environment10;
    using base = webview2::ICoreWebView2Environment9;
};
template <>
struct iid_of<webview2::ICoreWebView2ControllerOptions> {
    static constexpr const GUID& value = webview2::iid_controller_options;
};
template <>
struct iid_of<webview2::ICoreWebView2ControllerOptions2> {
    static constexpr const GUID& value = webview2::iid_controller_options2;
    using base = webview2::ICoreWebView2ControllerOptions;
};
// Two steps to the root: ControllerOptions3, ControllerOptions2, ControllerOptions.
template <>
struct iid_of<webview2::ICoreWebView2ControllerOptions3> {
    static constexpr const GUID& value = webview2::iid_controller_options3;
    using base = webview2::ICoreWebView2ControllerOptions2;
};
// The controller chain is separate from the controller options chain above, despite the similar
// constant names: iid_controller2 and iid_controller_options2 identify unrelated interfaces.
template <>
struct iid_of<webview2::ICoreWebView2Controller> {
    static constexpr const GUID& value = webview2::iid_controller;
};
template <>
struct iid_of<webview2::ICoreWebView2Controller2> {
    static constexpr const GUID& value = webview2::iid_controller2;
    using base = webview2::ICoreWebView2Controller;
};
template <>
struct iid_of<webview2::ICoreWebView2Controller3> {
    static constexpr const GUID& value = webview2::iid_controller3;
    using base = webview2::ICoreWebView2Controller2;
};
// Three steps to the root, so four IIDs in this chain.
template <>
struct iid_of<webview2::ICoreWebView2Controller4> {
    static constexpr const GUID& value = webview2::iid_controller4;
    using base = webview2::ICoreWebView2Controller3;
};
// Root of the settings chain, which runs without a gap up to ICoreWebView2Settings9.
template <>
struct iid_of<webview2::ICoreWebView2Settings> {
    static constexpr const GUID& value = webview2::iid_settings;
};
template <>
struct iid_of<webview2::ICoreWebView2Settings2> {
    static constexpr const GUID& value = webview2::iid_settings2;
    using base = webview2::ICoreWebView2Settings;
};
template <>
struct iid_of<webview2::ICoreWebView2Settings3> {
    static constexpr const GUID& value = webview2::iid_settings3;
    using base = webview2::ICoreWebView2Settings2;
};
template <>
struct iid_of<webview2::ICoreWebView2Settings4> {
    static constexpr const GUID& value = webview2::iid_settings4;
    using base = webview2::ICoreWebView2Settings3;
};
template <>
struct iid_of<webview2::ICoreWebView2Settings5> {
    static constexpr const GUID& value = webview2::iid_settings5;
    using base = webview2::ICoreWebView2Settings4;
};
template <>
struct iid_of<webview2::ICoreWebView2Settings6> {
    static constexpr const GUID& value = webview2::iid_settings6;
    using base = webview2::ICoreWebView2Settings5;
};
template <>
struct iid_of<webview2::ICoreWebView2Settings7> {
    static constexpr const GUID& value = webview2::iid_settings7;
    using base = webview2::ICoreWebView2Settings6;
};
template <>
struct iid_of<webview2::ICoreWebView2Settings8> {
    static constexpr const GUID& value = webview2::iid_settings8;
    using base = webview2::ICoreWebView2Settings7;
};
// Eight steps lead back to ICoreWebView2Settings, giving nine IIDs.
template <>
struct iid_of<webview2::ICoreWebView2Settings9> {
    static constexpr const GUID& value = webview2::iid_settings9;
    using base = webview2::ICoreWebView2Settings8;
};
template <>
struct iid_of<webview2::ICoreWebView2Deferral> {
    static constexpr const GUID& value = webview2::iid_deferral;
};
// The event args from here on are objects that WebView2 creates and passes to the matching
// handler. They have no base in this table, so each stands for a single IID.
template <>
struct iid_of<webview2::ICoreWebView2NavigationStartingEventArgs> {
    static constexpr const GUID& value = webview2::iid_navigation_starting_args;
};
template <>
struct iid_of<webview2::ICoreWebView2ContentLoadingEventArgs> {
    static constexpr const GUID& value = webview2::iid_content_loading_args;
};
template <>
struct iid_of<webview2::ICoreWebView2NavigationCompletedEventArgs> {
    static constexpr const GUID& value = webview2::iid_navigation_completed_args;
};
template <>
struct iid_of<webview2::ICoreWebView2WindowFeatures> {
    static constexpr const GUID& value = webview2::iid_window_features;
};
template <>
struct iid_of<webview2::ICoreWebView2NewWindowRequestedEventArgs> {
    static constexpr const GUID& value = webview2::iid_new_window_requested_args;
};
// The request and the response are separate interfaces with no link in this table; the response
// has its specialization near the top, before the environment.
template <>
struct iid_of<webview2::ICoreWebView2WebResourceRequest> {
    static constexpr const GUID& value = webview2::iid_web_resource_request;
};
template <>
struct iid_of<webview2::ICoreWebView2WebResourceRequestedEventArgs> {
    static constexpr const GUID& value = webview2::iid_web_resource_requested_args;
};
template <>
struct iid_of<webview2::ICoreWebView2WebMessageReceivedEventArgs> {
    static constexpr const GUID& value = webview2::iid_web_message_received_args;
};
template <>
struct iid_of<webview2::ICoreWebView2ProcessFailedEventArgs> {
    static constexpr const GUID& value = webview2::iid_process_failed_args;
};
template <>
struct iid_of<webview2::ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
    static constexpr const GUID& value = webview2::iid_launching_external_uri_scheme_args;
};
template <>
struct iid_of<webview2::ICoreWebView2DownloadStartingEventArgs> {
    static constexpr const GUID& value = webview2::iid_download_starting_args;
};
// Continues from ICoreWebView2, whose specialization is the first in the file. The order between
// them does not matter, since base only names the interface type and does not instantiate iid_of
// for it.
template <>
struct iid_of<webview2::ICoreWebView2_2> {
    static constexpr const GUID& value = webview2::iid_webview_2;
    using base = webview2::ICoreWebView2;
};
template <>
struct iid_of<webview2::ICoreWebView2_3> {
    static constexpr const GUID& value = webview2::iid_webview_3;
    using base = webview2::ICoreWebView2_2;
};
template <>
struct iid_of<webview2::ICoreWebView2_4> {
    static constexpr const GUID& value = webview2::iid_webview_4;
    using base = webview2::ICoreWebView2_3;
};
template <>
struct iid_of<webview2::ICoreWebView2_5> {
    static constexpr const GUID& value = webview2::iid_webview_5;
    using base = webview2::ICoreWebView2_4;
};
template <>
struct iid_of<webview2::ICoreWebView2_6> {
    static constexpr const GUID& value = webview2::iid_webview_6;
    using base = webview2::ICoreWebView2_5;
};
template <>
struct iid_of<webview2::ICoreWebView2_7> {
    static constexpr const GUID& value = webview2::iid_webview_7;
    using base = webview2::ICoreWebView2_6;
};
template <>
struct iid_of<webview2::ICoreWebView2_8> {
    static constexpr const GUID& value = webview2::iid_webview_8;
    using base = webview2::ICoreWebView2_7;
};
template <>
struct iid_of<webview2::ICoreWebView2_9> {
    static constexpr const GUID& value = webview2::iid_webview_9;
    using base = webview2::ICoreWebView2_8;
};
// The chain must not skip a version. If base here were ICoreWebView2_8, the code would still
// compile, but a walk from version 10 or later would miss the IID of ICoreWebView2_9.
template <>
struct iid_of<webview2::ICoreWebView2_10> {
    static constexpr const GUID& value = webview2::iid_webview_10;
    using base = webview2::ICoreWebView2_9;
};
template <>
struct iid_of<webview2::ICoreWebView2_11> {
    static constexpr const GUID& value = webview2::iid_webview_11;
    using base = webview2::ICoreWebView2_10;
};
template <>
struct iid_of<webview2::ICoreWebView2_12> {
    static constexpr const GUID& value = webview2::iid_webview_12;
    using base = webview2::ICoreWebView2_11;
};
template <>
struct iid_of<webview2::ICoreWebView2_13> {
    static constexpr const GUID& value = webview2::iid_webview_13;
    using base = webview2::ICoreWebView2_12;
};
template <>
struct iid_of<webview2::ICoreWebView2_14> {
    static constexpr const GUID& value = webview2::iid_webview_14;
    using base = webview2::ICoreWebView2_13;
};
template <>
struct iid_of<webview2::ICoreWebView2_15> {
    static constexpr const GUID& value = webview2::iid_webview_15;
    using base = webview2::ICoreWebView2_14;
};
template <>
struct iid_of<webview2::ICoreWebView2_16> {
    static constexpr const GUID& value = webview2::iid_webview_16;
    using base = webview2::ICoreWebView2_15;
};
template <>
struct iid_of<webview2::ICoreWebView2_17> {
    static constexpr const GUID& value = webview2::iid_webview_17;
    using base = webview2::ICoreWebView2_16;
};
// Longest chain in the table: seventeen steps from here to ICoreWebView2, eighteen IIDs in all.
template <>
struct iid_of<webview2::ICoreWebView2_18> {
    static constexpr const GUID& value = webview2::iid_webview_18;
    using base = webview2::ICoreWebView2_17;
};

}  // namespace mistlane::shell::win32
