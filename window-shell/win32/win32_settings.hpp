// The settings every web view gets.
#pragma once

#include "webview2_abi.hpp"

namespace mistlane::shell::win32 {

// Features the runtime lacks are skipped.
void apply_settings(webview2::ICoreWebView2Settings* settings);

}  // namespace mistlane::shell::win32
