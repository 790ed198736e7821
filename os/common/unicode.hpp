// UTF-8 and UTF-16 checks and conversions used by the environment reader,
// the opener and the Windows wrappers. Platform-neutral so both builds test
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mistlane::os::detail {

// True when `bytes` is well-formed UTF-8 (RFC 3629): no overlong forms, no
// encoded surrogates, nothing above U+10FFFF, no truncated sequences.
bool is_valid_utf8(std::string_view bytes) noexcept;

// Appends the UTF-8 form of `cp` (a scalar value) to `out`.
void append_utf8(std::string& out, char32_t cp);

// UTF-16 to UTF-8; nothing when the text holds an unpaired surrogate.
// Templated on the code unit so Windows can pass wchar_t text without a copy.
template <class Unit>
std::optional<std::string> utf16_to_utf8(std::basic_string_view<Unit> text) {
    static_assert(sizeof(Unit) == 2, "UTF-16 code units");
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<std::uint16_t>(text[i]);
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size()) return std::nullopt;
            const auto low = static_cast<std::uint16_t>(text[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
        append_utf8(out, cp);
    }
    return out;
}

// UTF-8 to UTF-16. Ill-formed sequences become U+FFFD (one per maximal
// ill-formed subpart, as the Unicode Standard recommends).
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace mistlane::os::detail
