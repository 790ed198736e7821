#include "idna.hpp"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#endif

namespace mistlane::url::detail {
namespace {

thread_local std::uint64_t t_idna_uses = 0;

#ifdef _WIN32
// The system ICU of Windows 10 1903 and later (icu.dll) exports the C API
// without version suffixes. Only the few declarations used here.
struct UIDNA;
using UErrorCode = int;
using UBool = std::int8_t;
struct UIDNAInfo {
    std::int16_t size;
    UBool isTransitionalDifferent;
    UBool reservedB3;
    std::uint32_t errors;
    std::int16_t reservedS2;
    std::int16_t reservedS3;
};
constexpr UErrorCode U_ZERO_ERROR = 0;
constexpr UErrorCode U_BUFFER_OVERFLOW_ERROR = 15;
constexpr std::uint32_t UIDNA_CHECK_BIDI = 4;
constexpr std::uint32_t UIDNA_CHECK_CONTEXTJ = 8;
constexpr std::uint32_t UIDNA_NONTRANSITIONAL_TO_ASCII = 0x10;
constexpr std::uint32_t UIDNA_NONTRANSITIONAL_TO_UNICODE = 0x20;
constexpr std::uint32_t UIDNA_ERROR_EMPTY_LABEL = 1;
constexpr std::uint32_t UIDNA_ERROR_LABEL_TOO_LONG = 2;
constexpr std::uint32_t UIDNA_ERROR_DOMAIN_NAME_TOO_LONG = 4;
constexpr std::uint32_t UIDNA_ERROR_LEADING_HYPHEN = 8;
constexpr std::uint32_t UIDNA_ERROR_TRAILING_HYPHEN = 0x10;
constexpr std::uint32_t UIDNA_ERROR_HYPHEN_3_4 = 0x20;

using open_fn = UIDNA* (*)(std::uint32_t, UErrorCode*);
using to_ascii_fn = std::int32_t (*)(const UIDNA*, const char*, std::int32_t, char*, std::int32_t,
                                     UIDNAInfo*, UErrorCode*);

using version_fn = void (*)(std::uint8_t*);

struct icu_api {
    to_ascii_fn to_ascii = nullptr;
    UIDNA* idna = nullptr;
    int unicode_major = 0;
    int unicode_version = 0;  // major * 100 + minor
};

// Loaded once and kept for the life of the process (the UIDNA object is
// immutable and may be used from several threads at once).
const icu_api& icu() {
    static const icu_api api = [] {
        icu_api a;
        HMODULE m = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!m) return a;
        auto open = reinterpret_cast<open_fn>(reinterpret_cast<void*>(GetProcAddress(m, "uidna_openUTS46")));
        auto to_ascii =
            reinterpret_cast<to_ascii_fn>(reinterpret_cast<void*>(GetProcAddress(m, "uidna_nameToASCII_UTF8")));
        if (!open || !to_ascii) return a;
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = open(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                               UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
        if (status > U_ZERO_ERROR || !idna) return a;
        a.to_ascii = to_ascii;
        a.idna = idna;
        if (auto version = reinterpret_cast<version_fn>(
                reinterpret_cast<void*>(GetProcAddress(m, "u_getUnicodeVersion")))) {
            std::uint8_t v[4] = {};
            version(v);
            a.unicode_major = v[0];
            a.unicode_version = v[0] * 100 + v[1];
        }
        return a;
    }();
    return api;
}
#define MISTLANE_ICU_TO_ASCII icu().to_ascii
#else
struct icu_api {
    UIDNA* idna = nullptr;
    int unicode_major = 0;
    int unicode_version = 0;  // major * 100 + minor
};

const icu_api& icu() {
    static const icu_api api = [] {
        icu_api a;
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status);
        if (U_SUCCESS(status)) {
            a.idna = idna;
            UVersionInfo v{};
            u_getUnicodeVersion(v);
            a.unicode_major = v[0];
            a.unicode_version = v[0] * 100 + v[1];
        }
        return a;
    }();
    return api;
}
#define MISTLANE_ICU_TO_ASCII uidna_nameToASCII_UTF8
#endif

// Existing code points whose UTS #46 mapping changed, sorted by code point.
// U+1E9E changed in Unicode 15.1, the others in 16.0, when the mapping table
// came to be derived from NFKC_Casefold: the five CJK compatibility
// ideographs whose decompositions were corrected in Unicode 4.0 are now
// mapped like every other one, to their Decomposition_Mapping.
constexpr uts46_update k_updates[] = {
    {0x04C0, 1600, "\xD3\x80", "\xD3\x8F"},              // CYRILLIC LETTER PALOCHKA -> U+04CF
    {0x180E, 1600, "\xE1\xA0\x8E", ""},                  // MONGOLIAN VOWEL SEPARATOR, ignored
    {0x1E9E, 1501, "\xE1\xBA\x9E", "\xC3\x9F"},          // LATIN CAPITAL LETTER SHARP S -> U+00DF
    {0x206B, 1600, "\xE2\x81\xAB", ""},                  // ACTIVATE SYMMETRIC SWAPPING, ignored
    {0x2183, 1600, "\xE2\x86\x83", "\xE2\x86\x84"},      // ROMAN NUMERAL REVERSED ONE HUNDRED -> U+2184
    {0x2F868, 1600, "\xF0\xAF\xA1\xA8", "\xE3\x9B\xBC"},  // -> U+36FC
    {0x2F874, 1600, "\xF0\xAF\xA1\xB4", "\xE5\xBD\x93"},  // -> U+5F53
    {0x2F91F, 1600, "\xF0\xAF\xA4\x9F", "\xF0\xA4\x8E\xAB"},  // -> U+243AB
    {0x2F95F, 1600, "\xF0\xAF\xA5\x9F", "\xE7\xAB\xAE"},  // -> U+7AEE
    {0x2F9BF, 1600, "\xF0\xAF\xA6\xBF", "\xE4\x97\x97"},  // -> U+45D7
};

constexpr bool utf8_matches(char32_t cp, std::string_view s) {
    unsigned char b[4] = {};
    std::size_t n = 0;
    if (cp < 0x80) {
        b[n++] = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        b[n++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        b[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        b[n++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        b[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        b[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        b[n++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        b[n++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        b[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        b[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    if (s.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(s[i]) != b[i]) return false;
    }
    return true;
}

// The rewrite never grows the input: a buffer of the input's size holds it.
constexpr bool updates_are_well_formed() {
    for (const auto& u : k_updates) {
        if (!utf8_matches(u.code_point, u.utf8) || u.replacement.size() > u.utf8.size()) return false;
    }
    return true;
}
static_assert(updates_are_well_formed());

// Whether any update is missing from ICU's data, that is input may need
// rewriting at all.
bool updates_pending(int icu_version) {
    for (const auto& u : k_updates) {
        if (u.since > icu_version) return true;
    }
    return false;
}

// The update ICU's data lacks whose UTF-8 starts at domain[i], or nullptr.
// A complete UTF-8 sequence matched byte for byte is always at a code point
// boundary of valid UTF-8.
const uts46_update* pending_update_at(std::string_view domain, std::size_t i, int icu_version) {
    const auto lead = static_cast<unsigned char>(domain[i]);
    if (lead < 0xC0) return nullptr;
    for (const auto& u : k_updates) {
        if (u.since > icu_version && domain.compare(i, u.utf8.size(), u.utf8) == 0) return &u;
    }
    return nullptr;
}

}  // namespace

std::span<const uts46_update> uts46_updates() noexcept { return k_updates; }

bool uts46_update_covers(char32_t cp) noexcept {
    for (const auto& u : k_updates) {
        if (u.code_point == cp) return true;
    }
    return false;
}

std::uint64_t idna_uses() noexcept { return t_idna_uses; }
void note_idna_use() noexcept { ++t_idna_uses; }
int icu_unicode_major() noexcept { return icu().unicode_major; }
int icu_unicode_version() noexcept { return icu().unicode_version; }

idna_status icu_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
    const auto& api = icu();
    if (!api.idna) return idna_status::unavailable;
    if (domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return idna_status::invalid;

    // CheckHyphens=false: hyphen placement is never an error. VerifyDnsLength
    // is beStrict: without it, empty and over-long labels are not errors.
    std::uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (!be_strict) {
        ignored |= UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    }

    // Apply the UTS #46 changes ICU's data predates: the first match is
    // searched without copying, so input without any (nearly all of it) is
    // handed to ICU as it is. The rewrite fits in the input's size.
    std::string_view input = domain;
    char input_stack[256];
    std::unique_ptr<char[]> input_heap;
    if (updates_pending(api.unicode_version)) {
        std::size_t i = 0;
        const uts46_update* u = nullptr;
        for (; i < domain.size(); ++i) {
            if ((u = pending_update_at(domain, i, api.unicode_version)) != nullptr) break;
        }
        if (u) {
            char* buf = input_stack;
            if (domain.size() > sizeof input_stack) {
                input_heap = std::make_unique<char[]>(domain.size());
                buf = input_heap.get();
            }
            std::memcpy(buf, domain.data(), i);
            std::size_t n = i;
            while (i < domain.size()) {
                if (u) {
                    std::memcpy(buf + n, u->replacement.data(), u->replacement.size());
                    n += u->replacement.size();
                    i += u->utf8.size();
                } else {
                    buf[n++] = domain[i++];
                }
                u = i < domain.size() ? pending_update_at(domain, i, api.unicode_version) : nullptr;
            }
            input = std::string_view(buf, n);
        }
    }

    char stack_buf[256];
    std::unique_ptr<char[]> heap_buf;
    char* dest = stack_buf;
    std::int32_t capacity = sizeof stack_buf;
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info{};
        info.size = sizeof info;
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t n = MISTLANE_ICU_TO_ASCII(api.idna, input.data(), static_cast<std::int32_t>(input.size()),
                                                     dest, capacity, &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            heap_buf = std::make_unique<char[]>(static_cast<std::size_t>(n) + 1);
            dest = heap_buf.get();
            capacity = n + 1;
            continue;
        }
        if (status > U_ZERO_ERROR) return idna_status::invalid;
        if ((info.errors & ~ignored) != 0) return idna_status::invalid;
        out.append(dest, static_cast<std::size_t>(n));
        return idna_status::ok;
    }
    return idna_status::invalid;
}

bool punycode_label_is_valid(std::string_view label) {
    // RFC 3492 section 6.2, decoding procedure.
    constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    constexpr std::uint32_t max_value = UINT32_MAX;

    std::size_t basic = 0;
    const auto delim = label.rfind('-');
    std::size_t in = 0;
    if (delim != std::string_view::npos) {
        basic = delim;
        in = delim + 1;
    }
    // Room for every code point the label could hold (each takes one byte at least).
    std::vector<char32_t> output;
    output.reserve(label.size());
    for (std::size_t k = 0; k < basic; ++k) {
        const auto c = static_cast<unsigned char>(label[k]);
        if (c >= 0x80) return false;
        output.push_back(c);
    }
    auto adapt = [&](std::uint32_t delta, std::uint32_t numpoints, bool firsttime) {
        delta = firsttime ? delta / damp : delta / 2;
        delta += delta / numpoints;
        std::uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return k + (base - tmin + 1) * delta / (delta + skew);
    };
    std::uint32_t n = 128, i = 0, bias = 72;
    while (in < label.size()) {
        const std::uint32_t oldi = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = base;; k += base) {
            if (in >= label.size()) return false;
            const char c = label[in++];
            std::uint32_t digit;
            if (c >= 'a' && c <= 'z') {
                digit = static_cast<std::uint32_t>(c - 'a');
            } else if (c >= 'A' && c <= 'Z') {
                digit = static_cast<std::uint32_t>(c - 'A');
            } else if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0') + 26;
            } else {
                return false;
            }
            if (digit > (max_value - i) / w) return false;
            i += digit * w;
            const std::uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
            if (digit < t) break;
            if (w > max_value / (base - t)) return false;
            w *= base - t;
        }
        const auto count = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - oldi, count, oldi == 0);
        if (i / count > max_value - n) return false;
        n += i / count;
        i %= count;
        if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
        output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), n);
        ++i;
    }
    if (output.empty()) return false;
    bool any_non_ascii = false;
    for (char32_t cp : output) {
        if (cp >= 0x80) any_non_ascii = true;
        // A dot would split the label; C1 controls are disallowed in UTS #46.
        if (cp == '.' || (cp >= 0x80 && cp <= 0x9F)) return false;
    }
    return any_non_ascii;
}

}  // namespace mistlane::url::detail
