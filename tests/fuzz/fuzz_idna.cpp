// Differential fuzzing of domain to ASCII: our IDNA against ICU's UTS #46
// (the system library, Unicode 15 data, a test-only dependency). For input
// that is valid UTF-8 and holds only code points that Unicode 15.0 had
// assigned and whose UTS #46 answer did not change since (the list the
// code point test checks), both must agree on success and on the result,
// except where UTS #46 itself changed after 15.0 (rule_changed_since_15()).
// Any other difference traps.
#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "idna.hpp"
#include "idna_data.hpp"
#include "mistlane/utf8.hpp"

namespace detail = mistlane::url::detail;

namespace {

constexpr char32_t changed[] = {
#define MISTLANE_CHANGE(cp, alone) cp,
#include "icu_diff_changes.inc"
#undef MISTLANE_CHANGE
};

// ICU's UTS #46 with the URL Standard's options.
const UIDNA* icu() {
    static UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &status);
    }();
    return idna;
}

std::optional<std::string> icu_to_ascii(std::string_view in) {
    const UIDNA* idna = icu();
    std::string out(in.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = uidna_nameToASCII_UTF8(idna, in.data(), static_cast<int32_t>(in.size()), out.data(),
                                             static_cast<int32_t>(out.size()), &info, &status);
    const uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                             UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool known_in_15(char32_t cp) {
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(cp), age);
    return age[0] != 0 && std::find(std::begin(changed), std::end(changed), cp) == std::end(changed);
}

// Whether every code point, those of decoded "xn--" labels included, was
// assigned in Unicode 15.0 and kept its answer. The labels are looked at as
// the mapping step leaves them: an ignored code point inside "xn--...", or
// "xn--" written in full-width letters, still makes a Punycode label.
bool comparable(std::string_view in) {
    std::string mapped;
    for (std::size_t i = 0; i < in.size();) {
        const auto d = mistlane::utf8::decode(in, i);
        if (!d.valid || !known_in_15(d.code_point)) return false;
        i += d.length;
        if (d.code_point < 0x80) {
            const char c = static_cast<char>(d.code_point);
            mapped.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
            continue;
        }
        const auto& e = detail::idna_data::lookup(d.code_point);
        switch (detail::idna_data::status_of(e)) {
        case detail::idna_data::ignored: break;
        case detail::idna_data::mapped:
            for (std::uint32_t k = 0; k < detail::idna_data::seq_size(e); ++k) {
                mistlane::utf8::append(mapped, detail::idna_data::seq_of(e)[k]);
            }
            break;
        default: mistlane::utf8::append(mapped, d.code_point); break;
        }
    }
    std::size_t start = 0;
    while (start <= mapped.size()) {
        std::size_t end = mapped.find('.', start);
        if (end == std::string::npos) end = mapped.size();
        const std::string_view label(mapped.data() + start, end - start);
        std::u32string decoded;
        if (label.substr(0, 4) == "xn--" && detail::punycode_decode(label.substr(4), decoded)) {
            for (char32_t cp : decoded) {
                if (!known_in_15(cp)) return false;
            }
        }
        start = end + 1;
    }
    return true;
}

// UTS #46 for 15.1 added to the validity criteria: with CheckHyphens false,
// a label must not begin with "xn--", which a decoded "xn--" label can (ICU
// with 15.0 rules accepts it). ICU's ToUnicode shows the decoded labels.
bool rule_changed_since_15(std::string_view in) {
    std::string out(in.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = uidna_nameToUnicodeUTF8(icu(), in.data(), static_cast<int32_t>(in.size()), out.data(),
                                              static_cast<int32_t>(out.size()), &info, &status);
    if (U_FAILURE(status)) return false;
    const std::string_view text(out.data(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(start, end - start).substr(0, 4) == "xn--") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (size > 512 || !comparable(in)) return 0;
    std::string ours_out;
    const bool ours_ok = detail::idna_to_ascii(in, false, ours_out);
    const auto icu = icu_to_ascii(in);
    if (ours_ok == icu.has_value() && (!ours_ok || ours_out == *icu)) return 0;
    if (!ours_ok && rule_changed_since_15(in)) return 0;
    __builtin_trap();
    return 0;
}
