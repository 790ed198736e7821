// Reference bodies and their Brotli streams, generated into the test
// executable at build time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace mistlane::fixtures {

#define MISTLANE_FIXTURE(name)                                                                                         \
    std::span<const std::uint8_t> name##_stream() noexcept;                                                            \
    std::span<const std::uint8_t> name##_body() noexcept;
MISTLANE_FIXTURE(plain)   // "plain text body\n"
MISTLANE_FIXTURE(doc)     // an HTML document with an upper-case doctype
MISTLANE_FIXTURE(folder)  // another HTML document
MISTLANE_FIXTURE(empty)   // no bytes
MISTLANE_FIXTURE(png)     // icons/16x16.png
#undef MISTLANE_FIXTURE
std::span<const std::uint8_t> page_body() noexcept;  // the splash page as packed

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace mistlane::fixtures
