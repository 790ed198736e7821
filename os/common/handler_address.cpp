/*
 * Rewrites an address so that spaces, control characters and delimiters such as quotes become
 * percent-encoded bytes. handler_address() refuses a NUL first, then finds the authority and
 * copies byte by byte, failing instead of encoding when such a character lies inside the
 * authority. A '%' is copied as it is, so existing escapes are not encoded twice.
 */
#include "mistlane/os/handler_address.hpp"

#include <cstddef>

#include "nul_check.hpp"

namespace mistlane::os {
namespace {

bool is_split_character(unsigned char c) noexcept {
    if (c <= 0x20 || c == 0x7F) return true;  // C0 controls, space, DEL
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}': return true;
    default: return false;
    }
}

// The C1 controls U+0080..U+009F are C2 80..C2 9F in UTF-8; their length
// in bytes at `i`, or 0.
std::size_t c1_control_at(std::string_view s, std::size_t i) noexcept {
    if (i + 1 < s.size() && static_cast<unsigned char>(s[i]) == 0xC2) {
        const auto next = static_cast<unsigned char>(s[i + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

// Where the authority of "scheme://authority..." ends, or 0 when the address
// has none (an opaque path such as mailto: or tel:).
struct authority_span {
    std::size_t begin = 0, end = 0;
};
authority_span find_authority(std::string_view s) noexcept {
    const auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || s.substr(colon + 1, 2) != "//") return {};
    const std::size_t begin = colon + 3;
    const auto end = s.find_first_of("/?#", begin);
    return {begin, end == std::string_view::npos ? s.size() : end};
}

void append_percent_encoded(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0xF]);
}

}  // namespace

result<std::string, open_error> handler_address(std::string_view address) {
    if (detail::has_nul(address)) return unexpected{open_error{std::string(detail::nul_refusal), 0}};
    const authority_span authority = find_authority(address);
    std::string out;
    out.reserve(address.size());
    for (std::size_t i = 0; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        const std::size_t c1 = c1_control_at(address, i);
        if (!is_split_character(c) && c1 == 0) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // An address without an authority has the span 0 to 0, so this never holds and "mailto:a
        // b" becomes "mailto:a%20b".
        if (i >= authority.begin && i < authority.end) {
            return unexpected{open_error{std::string(unsafe_host_refusal), 0}};
        }
        append_percent_encoded(out, c);
        // Takes the second byte in the same step, giving "%C2%85" for U+0085; looked at alone,
        // that byte would be copied unencoded.
        if (c1 != 0) append_percent_encoded(out, static_cast<unsigned char>(address[++i]));
    }
    return out;
}

}  // namespace mistlane::os
