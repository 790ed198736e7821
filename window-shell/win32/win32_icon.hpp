// The window icon from the manifest's RGBA pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mistlane/manifest/manifest.hpp"
#include "win32_com.hpp"

namespace mistlane::shell::win32 {

// Straight RGBA, rows from the top, to the BGRA order of a 32-bit DIB.
std::vector<std::uint8_t> rgba_to_bgra(std::span<const std::uint8_t> rgba);
// A system icon from the manifest's default window icon; empty on failure.
unique_icon make_window_icon(const manifest::rgba_image& image);

}  // namespace mistlane::shell::win32
