// UTF-8 decoding and encoding shared by the JSON reader and writer, the URL
// parser, the local-content responder and the OS text conversions.
// Well-formedness follows Table 3-7 of the Unicode Standard (the Encoding
// Standard's UTF-8 decoder agrees): the second byte's range depends on the
// lead byte, which rules out overlong forms, encoded surrogates and values
// above U+10FFFF. An ill-formed sequence counts as its maximal ill-formed
// subpart, so one U+FFFD replaces each such subpart.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mistlane::utf8 {

inline constexpr char32_t replacement = 0xFFFD;
// U+FFFD encoded.
inline constexpr std::string_view replacement_bytes = "\xEF\xBF\xBD";

struct decoded {
    char32_t code_point;  // U+FFFD when `valid` is false
    std::size_t length;   // bytes taken: the sequence, or its maximal ill-formed subpart (at least 1)
    bool valid;
};

// Decodes the sequence that starts at s[i]; `i` must be below s.size().
constexpr decoded decode(std::string_view s, std::size_t i) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        needed = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        needed = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lower = 0xA0;  // overlong below U+0800
        if (b0 == 0xED) upper = 0x9F;  // U+D800..U+DFFF
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        needed = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lower = 0x90;  // overlong below U+10000
        if (b0 == 0xF4) upper = 0x8F;  // above U+10FFFF
    } else {
        return {replacement, 1, false};
    }
    std::size_t n = 1;
    for (; n <= needed; ++n) {
        if (i + n >= s.size()) return {replacement, n, false};
        const auto b = static_cast<unsigned char>(s[i + n]);
        if (b < lower || b > upper) return {replacement, n, false};
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, n, true};
}

// Appends the UTF-8 form of `cp` (a scalar value) to `out`.
inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// True when every byte of `s` belongs to a well-formed sequence.
constexpr bool is_valid(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        const decoded d = decode(s, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

// `s` with each maximal ill-formed subpart replaced with U+FFFD; well-formed
// text comes back unchanged.
inline std::string to_valid(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const decoded d = decode(s, i);
        if (d.valid) {
            out.append(s.data() + i, d.length);
        } else {
            out.append(replacement_bytes);
        }
        i += d.length;
    }
    return out;
}

}  // namespace mistlane::utf8
