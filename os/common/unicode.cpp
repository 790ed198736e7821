#include "unicode.hpp"

#include "mistlane/utf8.hpp"

namespace mistlane::os::detail {

bool is_valid_utf8(std::string_view bytes) noexcept { return utf8::is_valid(bytes); }

void append_utf8(std::string& out, char32_t cp) { utf8::append(out, cp); }

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const utf8::decoded d = utf8::decode(text, i);
        char32_t cp = d.code_point;  // U+FFFD for an ill-formed subpart
        i += d.length;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace mistlane::os::detail
