// The content compiled into the executable at build time: the embedded
// content table (the splash page, Brotli-compressed) and the default window
// icon (32 x 32 straight RGBA). Both live in read-only data.
#pragma once

#include "mistlane/manifest/manifest.hpp"

namespace mistlane::content {

const manifest::content_table& embedded_table() noexcept;
manifest::rgba_image default_window_icon() noexcept;

}  // namespace mistlane::content
