// Domain to ASCII (URL Standard 3.5 "domain to ASCII", UTS #46 ToASCII)
// and the punycode decoder used for ASCII labels when ICU is absent.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mistlane::url::detail {

enum class idna_status : std::uint8_t { ok, invalid, unavailable };

// UTS #46 ToASCII of `domain` (UTF-8) with the URL Standard's flags through
// ICU. Appends the result to `out` on success.
idna_status icu_to_ascii(std::string_view domain, bool be_strict, std::string& out);

// Whether `label` (ASCII, lower case, without the "xn--" prefix) is valid
// punycode (RFC 3492) that decodes to a non-empty label with at least one
// non-ASCII code point, none of them a surrogate, a C1 control, a dot or
// above U+10FFFF.
bool punycode_label_is_valid(std::string_view label);

// How many times, on this thread, domain to ASCII took a path that needs
// ICU for a complete answer (non-ASCII input, or an ASCII "xn--" label).
// Tests read it to tell the cases that depend on ICU.
std::uint64_t idna_uses() noexcept;

// Major Unicode version of the ICU in use (UTS #46 data follows it), 0 when
// ICU is not available.
int icu_unicode_major() noexcept;

// Unicode version of the ICU in use as major * 100 + minor (1501 for 15.1),
// 0 when ICU is not available.
int icu_unicode_version() noexcept;

// A code point already in Unicode before `since` whose UTS #46 mapping
// changed in that version (the mapping table is now derived from
// NFKC_Casefold). When ICU's data is older, domain to ASCII replaces the code
// point with `replacement` (UTF-8, empty when it is now ignored) before ICU
// sees the input, so the answer is that of the current UTS #46.
struct uts46_update {
    char32_t code_point;
    int since;              // Unicode version, major * 100 + minor
    std::string_view utf8;  // code_point in UTF-8
    std::string_view replacement;
};
std::span<const uts46_update> uts46_updates() noexcept;

// Whether domain to ASCII answers `cp` per the current UTS #46 even when
// ICU's data predates its change: it is one of uts46_updates().
bool uts46_update_covers(char32_t cp) noexcept;
void note_idna_use() noexcept;

}  // namespace mistlane::url::detail
