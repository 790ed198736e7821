// The content compiled into the executable at build time: the embedded
// content table (the splash page, Brotli-compressed), the default window
// icon (32 x 32 straight RGBA) and the window icon set (the same artwork at
// 16, 24, 32, 48, 64, 128 and 256 pixels, smallest first). All live in
// read-only data.
#pragma once

#include <span>

#include "mistlane/manifest/manifest.hpp"

namespace mistlane::content {

const manifest::content_table& embedded_table() noexcept;
manifest::rgba_image default_window_icon() noexcept;
std::span<const manifest::rgba_image> window_icon_set() noexcept;

}  // namespace mistlane::content
