// The fixed values and the options object of the shared web view environment.
#pragma once

#include <string>

#include "webview2_abi.hpp"
#include "webview2_iids.hpp"
#include "win32_com.hpp"

namespace mistlane::shell::win32 {

inline constexpr const wchar_t* browser_arguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
inline constexpr const wchar_t* target_browser_version = L"143.0.3650.58";
// The locale name of the user's display language, e.g. "en-US" or "de".
std::wstring user_ui_language();
// Our ICoreWebView2EnvironmentOptions (and ...Options6: extensions off), with
// the fixed browser arguments unless others are given.
com_ptr<webview2::ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring language,
                                                                            std::wstring arguments = browser_arguments);

}  // namespace mistlane::shell::win32
