// Domain to ASCII: UTS #46 ToASCII (mapping, NFC, the validity criteria with
// the Bidi rule and the ContextJ rules, Punycode) with the options of the
// URL Standard's "domain to ASCII": CheckHyphens false, CheckBidi true,
// CheckJoiners true, UseSTD3ASCIIRules false, Transitional_Processing
// false, IgnoreInvalidPunycode false, VerifyDnsLength = beStrict. The data
// comes from the generated tables in idna_data.hpp (Unicode 17.0), so every
// target gives the same answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mistlane::url::detail {

// UTS #46 ToASCII of `domain` (valid UTF-8). Appends the result to `out` and
// returns true, or returns false (out may then hold a partial result; the
// caller restores it).
bool idna_to_ascii(std::string_view domain, bool be_strict, std::string& out);

// Unicode Normalization Form C of `s`, in place.
void nfc(std::u32string& s);

// RFC 3492 Punycode. Decoding appends the code points of `in` (without the
// "xn--" prefix) to `out`; it fails on a character that is not a Punycode
// digit, on overflow and on a code point above U+10FFFF. Encoding appends
// the ASCII form of `in` (without prefix); it fails only on overflow.
bool punycode_decode(std::string_view in, std::u32string& out);
bool punycode_encode(std::u32string_view in, std::string& out);

// How many times, on this thread, domain to ASCII went through IDNA (input
// that is not ASCII, or ASCII checked strictly). Tests read it to tell the
// conformance cases that exercise IDNA.
std::uint64_t idna_uses() noexcept;
void note_idna_use() noexcept;

}  // namespace mistlane::url::detail
