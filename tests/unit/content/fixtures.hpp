// Reference data generated into the test executable at build time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace mistlane::fixtures {

std::span<const std::uint8_t> splash_page() noexcept;   // the page as packed
std::span<const std::uint8_t> icon_32_rgba() noexcept;  // icons/32x32.png via ImageMagick

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace mistlane::fixtures
