// WHATWG URL Standard (https://url.spec.whatwg.org/), section 4.4 "URL
// parsing" (the basic URL parser without state override), 4.5 "URL
// serializing", 3.5 "host parsing", 3.4 "host serializing" and 4.7 "origin".
//
// The parser writes the serialisation straight into one string while it
// walks the input, and records where each component starts; no component
// is held in a string of its own. Path segments are appended as "/" +
// segment and removed again for "." and "..".
#include "mistlane/url/url.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "idna.hpp"
#include "mistlane/utf8.hpp"

namespace mistlane::url {

std::string_view describe(failure f) noexcept {
    switch (f) {
    case failure::relative_url_without_base: return "relative URL without a base";
    case failure::empty_host: return "empty host";
    case failure::invalid_international_domain: return "invalid international domain name";
    case failure::invalid_port: return "invalid port number";
    case failure::invalid_ipv4: return "invalid IPv4 address";
    case failure::invalid_ipv6: return "invalid IPv6 address";
    case failure::invalid_domain_character: return "invalid domain character";
    case failure::invalid_base: return "invalid base URL";
    case failure::relative_url_with_cannot_be_a_base_base: return "relative URL with a base that cannot be a base";
    // A forbidden code point in an opaque host and a user name with no host
    // after it are the same failures as in a special URL's host (the
    // standard's host-invalid-code-point and host-missing); they read the same.
    case failure::invalid_opaque_host: return "invalid domain character";
    case failure::invalid_credentials: return "empty host";
    case failure::other: return "invalid URL";
    }
    return "invalid URL";
}

namespace {

using o_t = url::offsets;

// Special schemes and their default ports (section 4.1).
enum class scheme_kind : std::uint8_t { other, http, https, ws, wss, ftp, file };

scheme_kind classify(std::string_view s) noexcept {
    switch (s.size()) {
    case 2: return s == "ws" ? scheme_kind::ws : scheme_kind::other;
    case 3:
        if (s == "wss") return scheme_kind::wss;
        if (s == "ftp") return scheme_kind::ftp;
        return scheme_kind::other;
    case 4:
        if (s == "http") return scheme_kind::http;
        if (s == "file") return scheme_kind::file;
        return scheme_kind::other;
    case 5: return s == "https" ? scheme_kind::https : scheme_kind::other;
    default: return scheme_kind::other;
    }
}

int default_port(scheme_kind k) noexcept {
    switch (k) {
    case scheme_kind::http:
    case scheme_kind::ws: return 80;
    case scheme_kind::https:
    case scheme_kind::wss: return 443;
    case scheme_kind::ftp: return 21;
    default: return -1;
    }
}

constexpr bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_hex(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr char to_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr int hex_value(char c) noexcept {
    return is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

// Percent-encode sets (section 1.3), one bit per set for each ASCII byte;
// every byte from 0x7F up is in all of them.
enum encode_set : std::uint8_t {
    c0_control = 1,
    fragment_set = 2,
    query_set = 4,
    special_query_set = 8,
    path_set = 16,
    userinfo_set = 32,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t bits = 0;
        const bool c0 = c < 0x20 || c > 0x7E;
        if (c0) bits |= c0_control;
        const bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        if (fragment) bits |= fragment_set;
        const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        if (query) bits |= query_set;
        if (query || c == '\'') bits |= special_query_set;
        const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
        if (path) bits |= path_set;
        const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
                              c == '\\' || c == ']' || c == '|';
        if (userinfo) bits |= userinfo_set;
        t[static_cast<std::size_t>(c)] = bits;
    }
    return t;
}
constexpr auto encode_table = make_encode_table();

// First index from `i` whose byte has a bit of `mask` in `table`, or the
// end; eight bytes per step while none has.
inline std::size_t clean_run(std::string_view s, std::size_t i, const std::array<std::uint8_t, 256>& table,
                             std::uint8_t mask) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    while (i + 8 <= n) {
        const std::uint8_t m = table[p[i]] | table[p[i + 1]] | table[p[i + 2]] | table[p[i + 3]] | table[p[i + 4]] |
                               table[p[i + 5]] | table[p[i + 6]] | table[p[i + 7]];
        if (m & mask) break;
        i += 8;
    }
    while (i < n && (table[p[i]] & mask) == 0) ++i;
    return i;
}

void append_encoded(std::string& out, std::string_view s, encode_set set) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::size_t i = 0;
    while (i < s.size()) {
        // Copy the run that needs no encoding in one go.
        std::size_t j = clean_run(s, i, encode_table, set);
        out.append(s.data() + i, j - i);
        if (j == s.size()) break;
        const auto b = static_cast<unsigned char>(s[j]);
        const char esc[3] = {'%', hex[b >> 4], hex[b & 0xF]};
        out.append(esc, 3);
        i = j + 1;
    }
}

// Forbidden host code points (section 3.2); forbidden domain code points add
// the C0 controls, "%" and DEL.
constexpr bool is_forbidden_host(char c) noexcept {
    switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
    }
}
constexpr bool is_forbidden_domain(char c) noexcept {
    const auto u = static_cast<unsigned char>(c);
    return is_forbidden_host(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// What the host parser's fast path needs to know about each byte.
enum host_byte : std::uint8_t { host_forbidden = 1, host_non_ascii = 2, host_upper = 4 };
constexpr std::array<std::uint8_t, 256> make_host_byte_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t bits = 0;
        if (c >= 0x80) bits |= host_non_ascii;
        else if (is_forbidden_domain(static_cast<char>(c))) bits |= host_forbidden;
        if (c >= 'A' && c <= 'Z') bits |= host_upper;
        t[static_cast<std::size_t>(c)] = bits;
    }
    return t;
}
constexpr auto host_byte_table = make_host_byte_table();

// Delimiters that end the authority, host, port and path segments: "/",
// "?" and "#" always, "\\" for special URLs; the host also stops at ":" and
// watches "[" and "]".
enum delimiter : std::uint8_t { delim_any = 1, delim_special = 2, delim_host = 4 };
constexpr std::array<std::uint8_t, 256> make_delimiter_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c : {'/', '?', '#'}) t[static_cast<std::size_t>(c)] = delim_any | delim_special;
    t['\\'] = delim_special;
    for (int c : {':', '[', ']'}) t[static_cast<std::size_t>(c)] = delim_host;
    return t;
}
constexpr auto delimiter_table = make_delimiter_table();

// Windows drive letters (section 4.3).
bool is_drive_letter(std::string_view s) noexcept {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) noexcept { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }
bool starts_with_drive_letter(std::string_view s) noexcept {
    if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Appends `s` ASCII-lower-cased: one copy, then lower-casing in place.
void append_lower(std::string& out, std::string_view s) {
    const std::size_t start = out.size();
    out.append(s);
    for (char *p = out.data() + start, *end = out.data() + out.size(); p != end; ++p) *p = to_lower(*p);
}

bool is_single_dot(std::string_view s) noexcept {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'));
}
bool is_double_dot(std::string_view s) noexcept {
    auto dot_at = [&](std::size_t& i) {
        if (i < s.size() && s[i] == '.') {
            ++i;
            return true;
        }
        if (i + 3 <= s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] == 'e' || s[i + 2] == 'E')) {
            i += 3;
            return true;
        }
        return false;
    };
    if (s.size() < 2 || s.size() > 6) return false;
    std::size_t i = 0;
    return dot_at(i) && dot_at(i) && i == s.size();
}

// ---------------------------------------------------------------------------
// Input clean-up: the parser sees UTF-8 without leading or trailing C0
// controls and spaces, without tabs and newlines, and with invalid
// sequences replaced with U+FFFD.

bool is_c0_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

// Returns the cleaned input, in `storage` only when it had to change.
std::string_view clean_input(std::string_view input, std::string& storage) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    // Eight bytes at a time: is any byte below 0x0E (tab, newline and
    // carriage return are among those) or at 0x80 and above?
    bool needs_copy = false;
    std::size_t i = 0;
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    for (; i + 8 <= input.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, input.data() + i, 8);
        if (((w - ones * 0x0E) & ~w & highs) | (w & highs)) break;
    }
    for (; i < input.size(); ++i) {
        const char c = input[i];
        if (c == '\t' || c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x80) {
            needs_copy = true;
            break;
        }
    }
    if (!needs_copy) return input;
    // Non-ASCII input that is valid UTF-8 and has no tab or newline is used
    // as it is; check before copying.
    bool changed = false;
    for (std::size_t i = 0; i < input.size();) {
        const char c = input[i];
        if (c == '\t' || c == '\n' || c == '\r') {
            changed = true;
            break;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            ++i;
            continue;
        }
        const utf8::decoded d = utf8::decode(input, i);
        if (!d.valid) {
            changed = true;
            break;
        }
        i += d.length;
    }
    if (!changed) return input;
    storage.clear();
    storage.reserve(input.size() + 8);
    for (std::size_t i = 0; i < input.size();) {
        const char c = input[i];
        if (c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            storage.push_back(c);
            ++i;
            continue;
        }
        const utf8::decoded d = utf8::decode(input, i);
        if (d.valid) {
            storage.append(input.data() + i, d.length);
        } else {
            storage += utf8::replacement_bytes;
        }
        i += d.length;
    }
    return storage;
}

// ---------------------------------------------------------------------------
// Host parsing (section 3.5).

// IPv4 number parser: decimal, octal with a leading 0, hexadecimal with
// 0x. Values above 2^32 saturate; the caller rejects them.
bool parse_ipv4_number(std::string_view s, std::uint64_t& value) noexcept {
    if (s.empty()) return false;
    unsigned radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    value = 0;
    for (char c : s) {
        unsigned d;
        if (radix == 16) {
            if (!is_hex(c)) return false;
            d = static_cast<unsigned>(hex_value(c));
        } else {
            if (!is_digit(c)) return false;
            d = static_cast<unsigned>(c - '0');
            if (d >= radix) return false;
        }
        if (value <= (std::uint64_t{1} << 33)) value = value * radix + d;
    }
    return true;
}

// "ends in a number": the last label (ignoring one trailing dot) is all
// digits or parses as an IPv4 number.
bool ends_in_number(std::string_view s) noexcept {
    if (!s.empty() && s.back() == '.') {
        s.remove_suffix(1);
        if (s.empty()) return false;
    }
    const auto dot = s.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
    if (last.empty()) return false;
    if (std::all_of(last.begin(), last.end(), is_digit)) return true;
    std::uint64_t v;
    return parse_ipv4_number(last, v);
}

bool parse_ipv4(std::string_view s, std::uint32_t& address) noexcept {
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    std::uint64_t numbers[4];
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const auto dot = s.find('.', start);
        const auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 4) return false;
        if (!parse_ipv4_number(part, numbers[count])) return false;
        ++count;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (std::size_t k = 0; k + 1 < count; ++k) {
        if (numbers[k] > 255) return false;
    }
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
    if (numbers[count - 1] >= limit) return false;
    std::uint64_t v = numbers[count - 1];
    for (std::size_t k = 0; k + 1 < count; ++k) v += numbers[k] << (8 * (3 - k));
    address = static_cast<std::uint32_t>(v);
    return true;
}

void serialize_ipv4(std::string& out, std::uint32_t a) {
    for (int k = 3; k >= 0; --k) {
        const unsigned n = (a >> (8 * k)) & 0xFF;
        char buf[3];
        int len = 0;
        if (n >= 100) buf[len++] = static_cast<char>('0' + n / 100);
        if (n >= 10) buf[len++] = static_cast<char>('0' + (n / 10) % 10);
        buf[len++] = static_cast<char>('0' + n % 10);
        out.append(buf, static_cast<std::size_t>(len));
        if (k) out.push_back('.');
    }
}

// IPv6 parser, step by step as in section 3.5.
bool parse_ipv6(std::string_view input, std::array<std::uint16_t, 8>& address) noexcept {
    address.fill(0);
    std::size_t piece = 0;
    int compress = -1;
    std::size_t p = 0;
    const std::size_t n = input.size();
    auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
    // Starts with ":": must be "::".
    if (at(p) == ':') {
        if (at(p + 1) != ':') return false;
        p += 2;
        ++piece;
        compress = static_cast<int>(piece);
    }
    while (at(p) != -1) {
        if (piece == 8) return false;
        if (at(p) == ':') {
            if (compress != -1) return false;
            ++p;
            ++piece;
            compress = static_cast<int>(piece);
            continue;
        }
        unsigned value = 0, length = 0;
        while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) return false;
            p -= length;
            if (piece > 6) return false;
            unsigned numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return false;
                    }
                }
                if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return false;
                while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
                    const int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return false;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return false;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return false;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return false;
        } else if (at(p) != -1) {
            return false;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        std::size_t swaps = piece - static_cast<std::size_t>(compress);
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[static_cast<std::size_t>(compress) + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return false;
    }
    return true;
}

void serialize_ipv6(std::string& out, const std::array<std::uint16_t, 8>& a) {
    static constexpr char hex[] = "0123456789abcdef";
    // The first longest run of two or more zero pieces is compressed.
    int compress = -1, best = 1;
    for (int i = 0; i < 8;) {
        if (a[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    out.push_back('[');
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && a[static_cast<std::size_t>(i)] == 0) continue;
        ignore0 = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        const unsigned v = a[static_cast<std::size_t>(i)];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned d = (v >> shift) & 0xF;
            if (d || started || shift == 0) {
                out.push_back(hex[d]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
}

// Percent-decoding (section 1.3) of bytes, appended to `out`.
void append_percent_decoded(std::string_view s, std::string& out) {
    out.reserve(out.size() + s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
            out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
}

}  // namespace

std::string percent_decode(std::string_view input) {
    std::string out;
    append_percent_decoded(input, out);
    return out;
}

// Domain to ASCII (section 3.5). With beStrict false an ASCII domain is only
// lower-cased: the Standard does not validate ASCII labels, "xn--" ones
// included, so ASCII hosts never reach the IDNA tables. Everything else goes
// through UTS #46 ToASCII (idna.cpp).
// Appends the result to `out`; on failure `out` is as it was.
static result<void, failure> domain_to_ascii_impl(std::string_view domain, bool be_strict, std::string& out) {
    const std::size_t start = out.size();
    bool ascii = true;
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii && !be_strict) {
        append_lower(out, domain);
    } else {
        detail::note_idna_use();
        if (!detail::idna_to_ascii(domain, be_strict, out)) {
            out.resize(start);
            return unexpected{failure::invalid_international_domain};
        }
    }
    const std::string_view result(out.data() + start, out.size() - start);
    if (result.empty()) {
        out.resize(start);
        return unexpected{failure::invalid_international_domain};
    }
    for (char c : result) {
        if (is_forbidden_domain(c)) {
            out.resize(start);
            return unexpected{failure::invalid_domain_character};
        }
    }
    return {};
}

result<std::string, failure> domain_to_ascii(std::string_view domain, bool be_strict) {
    std::string out;
    // Invalid UTF-8 stands for U+FFFD, which IDNA rejects.
    if (!utf8::is_valid(domain)) return unexpected{failure::invalid_international_domain};
    if (auto r = domain_to_ascii_impl(domain, be_strict, out); !r) return unexpected{r.error()};
    return out;
}

namespace {

// Host parser (section 3.5), appending the serialised host to `out`.
result<void, failure> parse_host(std::string_view input, bool special, std::string& out) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return unexpected{failure::invalid_ipv6};
        std::array<std::uint16_t, 8> a;
        if (!parse_ipv6(input.substr(1, input.size() - 2), a)) return unexpected{failure::invalid_ipv6};
        serialize_ipv6(out, a);
        return {};
    }
    if (!special) {
        // Opaque host: no forbidden host code point, then C0-control
        // percent-encoding.
        for (char c : input) {
            if (is_forbidden_host(c)) return unexpected{failure::invalid_opaque_host};
        }
        append_encoded(out, input, c0_control);
        return {};
    }
    // Domain: percent-decode, then domain to ASCII. The common case, ASCII
    // without "%" or any other forbidden domain code point, is one pass to
    // classify the bytes, one copy and lower-casing in place.
    {
        std::uint8_t seen = 0;
        for (char c : input) seen |= host_byte_table[static_cast<unsigned char>(c)];
        if ((seen & (host_forbidden | host_non_ascii)) == 0) {
            const std::size_t start = out.size();
            if (seen & host_upper) {
                append_lower(out, input);
            } else {
                out.append(input);
            }
            const std::string_view ascii_domain(out.data() + start, out.size() - start);
            if (ends_in_number(ascii_domain)) {
                std::uint32_t address;
                const bool ok = parse_ipv4(ascii_domain, address);
                out.resize(start);
                if (!ok) return unexpected{failure::invalid_ipv4};
                serialize_ipv4(out, address);
            }
            return {};
        }
    }
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
        append_percent_decoded(input, decoded);
        domain = decoded;
    }
    bool ascii = true;
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii) {
        // Percent-decoding may have produced invalid UTF-8: decode it
        // without BOM, that is with U+FFFD for each bad sequence.
        if (!utf8::is_valid(domain)) {
            detail::note_idna_use();
            return unexpected{failure::invalid_international_domain};
        }
    }
    const std::size_t start = out.size();
    auto r = domain_to_ascii_impl(domain, false, out);
    if (!r) return unexpected{r.error()};
    const std::string_view ascii_domain(out.data() + start, out.size() - start);
    if (ends_in_number(ascii_domain)) {
        std::uint32_t address;
        if (!parse_ipv4(ascii_domain, address)) {
            out.resize(start);
            return unexpected{failure::invalid_ipv4};
        }
        out.resize(start);
        serialize_ipv4(out, address);
    }
    return {};
}

// ---------------------------------------------------------------------------
// The basic URL parser.

class parser {
public:
    parser(std::string_view input, const url* base) : m_in(input), m_base(base) {}

    result<url, failure> run();

private:
    enum class state : std::uint8_t {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        // The authority state runs the host and port states to completion.
        authority,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
    };

    bool special() const noexcept { return m_kind != scheme_kind::other; }
    int c() const noexcept { return m_p < m_in.size() ? static_cast<unsigned char>(m_in[m_p]) : -1; }
    std::string_view remaining() const noexcept {
        return m_p + 1 <= m_in.size() ? m_in.substr(m_p + 1) : std::string_view();
    }
    bool is_slash(int ch) const noexcept { return ch == '/' || (special() && ch == '\\'); }
    // The delimiter bit that ends a component in this URL.
    std::uint8_t end_mask() const noexcept { return special() ? delim_special : delim_any; }
    // First index from `i` at which a byte in `mask` stands, or the end.
    std::size_t scan(std::size_t i, std::uint8_t mask) const noexcept {
        return clean_run(m_in, i, delimiter_table, mask);
    }

    // Start of the path, i.e. end of the authority, in m_out.
    void begin_path() noexcept { m_o.pathname_start = static_cast<std::uint32_t>(m_out.size()); }
    // "?" starts the query and "#" the fragment: each records where its
    // component begins and moves to its state.
    void begin_query() {
        m_o.search_start = static_cast<std::uint32_t>(m_out.size());
        m_o.has_search = true;
        m_out.push_back('?');
        m_state = state::query;
    }
    void begin_fragment() {
        m_o.hash_start = static_cast<std::uint32_t>(m_out.size());
        m_o.has_hash = true;
        m_out.push_back('#');
        m_state = state::fragment;
    }

    // Copies from the base: scheme only; scheme and authority; scheme,
    // authority and path; and the base's query.
    void copy_base_scheme();
    void copy_base_authority();
    void copy_base_path();
    void copy_base_query();

    // "shorten url's path".
    void shorten_path();
    // Ends the segment that starts at m_seg_start ("/" + buffer) at a path
    // delimiter or the end (path state, first branch).
    void end_segment(int ch);

    void write_authority_prefix() {
        m_out += "//";
        m_o.username_start = m_o.username_end = m_o.password_end = static_cast<std::uint32_t>(m_out.size());
        m_o.host_start = m_o.host_end = m_o.username_start;
    }

    result<void, failure> authority();
    result<void, failure> host_and_port();
    result<void, failure> file_host();
    result<url, failure> finish();

    std::string_view m_in;
    const url* m_base;
    std::string m_out;
    o_t m_o{};
    scheme_kind m_kind = scheme_kind::other;
    std::size_t m_p = 0;
    std::size_t m_seg_start = 0;
    state m_state = state::scheme_start;
};

void parser::copy_base_scheme() {
    const auto& b = m_base->component_offsets();
    m_out.assign(m_base->href().substr(0, b.scheme_end + 1));
    m_o.scheme_end = b.scheme_end;
    m_kind = classify(m_base->scheme());
    m_o.username_start = m_o.username_end = m_o.password_end = m_o.host_start = m_o.host_end =
        static_cast<std::uint32_t>(m_out.size());
}

void parser::copy_base_authority() {
    const auto& b = m_base->component_offsets();
    if (b.has_host) {
        m_out.append(m_base->href().substr(b.scheme_end + 1, b.pathname_start - b.scheme_end - 1));
        m_o.username_start = b.username_start;
        m_o.username_end = b.username_end;
        m_o.password_end = b.password_end;
        m_o.host_start = b.host_start;
        m_o.host_end = b.host_end;
        m_o.port = b.port;
        m_o.has_host = true;
    }
    begin_path();
}

void parser::copy_base_path() {
    // The base's path without a "/." that its serialisation may carry.
    const auto path = m_base->pathname();
    m_out.append(path);
    m_o.opaque_path = m_base->has_opaque_path();
}

void parser::copy_base_query() {
    const auto& b = m_base->component_offsets();
    if (b.has_search) {
        m_o.search_start = static_cast<std::uint32_t>(m_out.size());
        m_o.has_search = true;
        m_out.append(m_base->href().substr(b.search_start, b.hash_start - b.search_start));
    }
}

void parser::shorten_path() {
    const std::string_view path(m_out.data() + m_o.pathname_start, m_out.size() - m_o.pathname_start);
    if (path.empty()) return;
    const auto last = path.rfind('/');
    if (m_kind == scheme_kind::file && last == 0 && is_normalized_drive_letter(path.substr(1))) return;
    m_out.resize(m_o.pathname_start + last);
}

void parser::end_segment(int ch) {
    const std::string_view seg(m_out.data() + m_seg_start + 1, m_out.size() - m_seg_start - 1);
    const bool slash = is_slash(ch);
    if (is_double_dot(seg)) {
        m_out.resize(m_seg_start);
        shorten_path();
        if (!slash) m_out.push_back('/');
    } else if (is_single_dot(seg)) {
        m_out.resize(m_seg_start);
        if (!slash) m_out.push_back('/');
    } else if (m_kind == scheme_kind::file && m_seg_start == m_o.pathname_start && is_drive_letter(seg)) {
        m_out[m_seg_start + 2] = ':';
    }
}

// Authority state: user name and password up to the last "@", then the
// host state. The authority ends at "/", "?", "#" (and "\" for special
// URLs) or at the end.
result<void, failure> parser::authority() {
    const std::size_t end = scan(m_p, end_mask());
    const std::string_view auth = m_in.substr(m_p, end - m_p);
    const auto at = auth.rfind('@');
    write_authority_prefix();
    m_o.has_host = true;
    if (at != std::string_view::npos) {
        const auto creds = auth.substr(0, at);
        const auto colon = creds.find(':');
        const auto user = creds.substr(0, colon);
        append_encoded(m_out, user, userinfo_set);
        m_o.username_end = m_o.password_end = static_cast<std::uint32_t>(m_out.size());
        if (colon != std::string_view::npos && colon + 1 < creds.size()) {
            m_out.push_back(':');
            append_encoded(m_out, creds.substr(colon + 1), userinfo_set);
            m_o.password_end = static_cast<std::uint32_t>(m_out.size());
        }
        if (m_o.password_end != m_o.username_start) {
            m_out.push_back('@');
        }
        m_o.host_start = m_o.host_end = static_cast<std::uint32_t>(m_out.size());
        if (at + 1 == auth.size()) return unexpected{failure::invalid_credentials};
        m_p += at + 1;
    }
    return host_and_port();
}

// Host state and port state.
result<void, failure> parser::host_and_port() {
    // Up to a ":" outside brackets (the port follows) or the end of the
    // authority.
    const std::uint8_t mask = end_mask() | delim_host;
    bool inside_brackets = false;
    bool port_follows = false;
    std::size_t end = m_p;
    for (;; ++end) {
        end = scan(end, mask);
        if (end == m_in.size()) break;
        const char ch = m_in[end];
        if (ch == '[') {
            inside_brackets = true;
        } else if (ch == ']') {
            inside_brackets = false;
        } else if (ch == ':') {
            if (!inside_brackets) {
                port_follows = true;
                break;
            }
        } else {
            break;
        }
    }
    const std::string_view host = m_in.substr(m_p, end - m_p);
    if (host.empty() && (port_follows || special())) return unexpected{failure::empty_host};
    m_o.host_start = static_cast<std::uint32_t>(m_out.size());
    auto r = parse_host(host, special(), m_out);
    if (!r) return r;
    m_o.host_end = static_cast<std::uint32_t>(m_out.size());
    m_p = end;
    if (port_follows) {
        ++m_p;
        std::size_t pend = m_p;
        std::uint32_t value = 0;
        bool any = false;
        while (pend < m_in.size()) {
            const char ch = m_in[pend];
            if (ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) break;
            if (!is_digit(ch)) return unexpected{failure::invalid_port};
            value = value * 10 + static_cast<std::uint32_t>(ch - '0');
            if (value > 65535) return unexpected{failure::invalid_port};
            any = true;
            ++pend;
        }
        m_p = pend;
        if (any && static_cast<int>(value) != default_port(m_kind)) {
            m_o.port = static_cast<std::int32_t>(value);
            m_out.push_back(':');
            m_out += std::to_string(value);
        }
    }
    begin_path();
    return {};
}

// File host state: the text after "file://" up to the path.
result<void, failure> parser::file_host() {
    std::size_t end = m_p;
    while (end < m_in.size()) {
        const char ch = m_in[end];
        if (ch == '/' || ch == '\\' || ch == '?' || ch == '#') break;
        ++end;
    }
    const std::string_view buffer = m_in.substr(m_p, end - m_p);
    write_authority_prefix();
    m_o.has_host = true;
    if (is_drive_letter(buffer)) {
        // "file://C|/..." : the drive letter starts the path, the host stays empty.
        begin_path();
        m_state = state::path;
        return {};
    }
    m_p = end;
    if (!buffer.empty()) {
        auto r = parse_host(buffer, true, m_out);
        if (!r) return r;
        if (std::string_view(m_out.data() + m_o.host_start, m_out.size() - m_o.host_start) == "localhost") {
            m_out.resize(m_o.host_start);
        }
    }
    m_o.host_end = static_cast<std::uint32_t>(m_out.size());
    begin_path();
    m_state = state::path_start;
    return {};
}

result<url, failure> parser::run() {
    m_out.reserve(m_in.size() + (m_base ? m_base->href().size() : 0) + 8);
    for (;;) {
        const int ch = c();
        switch (m_state) {
        // Scheme start state: an ASCII letter begins a scheme; anything else
        // means the input has none.
        case state::scheme_start:
            if (ch != -1 && is_alpha(static_cast<char>(ch))) {
                m_state = state::scheme;
                --m_p;
            } else {
                m_state = state::no_scheme;
                --m_p;
            }
            break;

        // Scheme state: letters, digits, "+", "-" and "." up to a ":" make
        // the scheme (lower-cased); then the scheme decides the next state:
        // file, special relative to a base of the same scheme, special,
        // "//" authority, or an opaque path. Without a ":" the input is
        // read again from its start in the no-scheme state.
        case state::scheme: {
            // Scan the whole scheme at once.
            std::size_t e = m_p;
            while (e < m_in.size() &&
                   (is_alpha(m_in[e]) || is_digit(m_in[e]) || m_in[e] == '+' || m_in[e] == '-' || m_in[e] == '.')) {
                ++e;
            }
            if (e < m_in.size() && m_in[e] == ':') {
                append_lower(m_out, m_in.substr(m_p, e - m_p));
                m_kind = classify(m_out);
                m_o.scheme_end = static_cast<std::uint32_t>(m_out.size());
                m_out.push_back(':');
                m_p = e;
                m_o.username_start = m_o.username_end = m_o.password_end = m_o.host_start = m_o.host_end =
                    static_cast<std::uint32_t>(m_out.size());
                const auto rest = remaining();
                if (m_kind == scheme_kind::file) {
                    m_state = state::file;
                } else if (special() && m_base && m_base->scheme() == m_out.substr(0, m_o.scheme_end)) {
                    m_state = state::special_relative_or_authority;
                } else if (special()) {
                    m_state = state::special_authority_slashes;
                } else if (!rest.empty() && rest[0] == '/') {
                    m_state = state::path_or_authority;
                    ++m_p;
                } else {
                    begin_path();
                    m_o.opaque_path = true;
                    m_state = state::opaque_path;
                }
            } else {
                m_out.clear();
                m_state = state::no_scheme;
                m_p = static_cast<std::size_t>(-1);
            }
            break;
        }

        // No scheme state: needs a base. Against a base with an opaque path
        // only a fragment is allowed; otherwise resolve relative to the base
        // (the file state for file bases).
        case state::no_scheme:
            if (!m_base) return unexpected{failure::relative_url_without_base};
            if (m_base->has_opaque_path() && ch != '#') {
                return unexpected{failure::relative_url_with_cannot_be_a_base_base};
            }
            if (m_base->has_opaque_path()) {
                copy_base_scheme();
                copy_base_authority();
                copy_base_path();
                copy_base_query();
                begin_fragment();
            } else if (m_base->scheme() != "file") {
                m_state = state::relative;
                --m_p;
            } else {
                m_state = state::file;
                copy_base_scheme();
                --m_p;
            }
            break;

        // Special relative or authority state: "//" starts an authority,
        // anything else is relative to the base.
        case state::special_relative_or_authority:
            if (ch == '/' && remaining().substr(0, 1) == "/") {
                m_state = state::special_authority_ignore_slashes;
                ++m_p;
            } else {
                m_state = state::relative;
                --m_p;
            }
            break;

        // Path or authority state: a second "/" starts an authority.
        case state::path_or_authority:
            if (ch == '/') {
                m_state = state::authority;
            } else {
                begin_path();
                m_state = state::path;
                --m_p;
            }
            break;

        // Relative state: take the base's scheme; a slash leads to the
        // relative slash state; otherwise take the base's authority and
        // path, then a "?" replaces the query, a "#" keeps the base's query
        // and starts the fragment, and anything else drops the base's last
        // path segment and continues in the path state.
        case state::relative:
            if (m_out.empty()) copy_base_scheme();
            if (ch == '/' || (special() && ch == '\\')) {
                m_state = state::relative_slash;
            } else {
                copy_base_authority();
                copy_base_path();
                if (ch == '?') {
                    begin_query();
                } else if (ch == '#') {
                    copy_base_query();
                    begin_fragment();
                } else if (ch != -1) {
                    shorten_path();
                    m_state = state::path;
                    --m_p;
                } else {
                    copy_base_query();
                }
            }
            break;

        // Relative slash state: "//" (or "\\" for special) starts an
        // authority; a single slash keeps the base's authority and starts
        // an absolute path.
        case state::relative_slash:
            if (special() && (ch == '/' || ch == '\\')) {
                m_state = state::special_authority_ignore_slashes;
            } else if (ch == '/') {
                m_state = state::authority;
            } else {
                copy_base_authority();
                m_state = state::path;
                --m_p;
            }
            break;

        // Special authority slashes state: expects "//" (a validation error
        // otherwise, but parsing goes on).
        case state::special_authority_slashes:
            if (ch == '/' && remaining().substr(0, 1) == "/") {
                m_state = state::special_authority_ignore_slashes;
                ++m_p;
            } else {
                m_state = state::special_authority_ignore_slashes;
                --m_p;
            }
            break;

        // Special authority ignore slashes state: skips any further slashes
        // and backslashes.
        case state::special_authority_ignore_slashes:
            if (ch != '/' && ch != '\\') {
                m_state = state::authority;
                --m_p;
            }
            break;

        // Authority state, then the host and port states (see authority()).
        case state::authority: {
            auto r = authority();
            if (!r) return unexpected{r.error()};
            m_state = state::path_start;
            --m_p;
            break;
        }

        // File state: the host is empty. A slash leads to the file slash
        // state; against a file base, take its host, path and query as in
        // the relative state, except that an input starting with a Windows
        // drive letter replaces the whole path.
        case state::file:
            if (ch == '/' || ch == '\\') {
                m_state = state::file_slash;
            } else if (m_base && m_base->scheme() == "file") {
                copy_base_authority();
                copy_base_path();
                if (ch == '?') {
                    begin_query();
                } else if (ch == '#') {
                    copy_base_query();
                    begin_fragment();
                } else if (ch != -1) {
                    if (!starts_with_drive_letter(m_in.substr(m_p))) {
                        shorten_path();
                    } else {
                        m_out.resize(m_o.pathname_start);
                    }
                    m_state = state::path;
                    --m_p;
                } else {
                    copy_base_query();
                }
            } else {
                write_authority_prefix();
                m_o.has_host = true;
                begin_path();
                m_state = state::path;
                --m_p;
            }
            break;

        // File slash state: a second slash starts the file host; otherwise
        // take the base's host, and its drive letter unless the input
        // brings its own.
        case state::file_slash:
            if (ch == '/' || ch == '\\') {
                m_state = state::file_host;
            } else {
                if (m_base && m_base->scheme() == "file") {
                    copy_base_authority();
                    if (!starts_with_drive_letter(m_in.substr(m_p))) {
                        // Keep the base's drive letter.
                        const auto bp = m_base->pathname();
                        if (bp.size() >= 3 && bp[0] == '/' && is_normalized_drive_letter(bp.substr(1, 2)) &&
                            (bp.size() == 3 || bp[3] == '/')) {
                            m_out.append(bp.substr(0, 3));
                        }
                    }
                } else {
                    write_authority_prefix();
                    m_o.has_host = true;
                    begin_path();
                }
                m_state = state::path;
                --m_p;
            }
            break;

        // File host state (see file_host()).
        case state::file_host: {
            auto r = file_host();
            if (!r) return unexpected{r.error()};
            --m_p;
            break;
        }

        // Path start state: special URLs always have a path; others may go
        // straight to the query or fragment.
        case state::path_start:
            if (special()) {
                m_state = state::path;
                if (ch != '/' && ch != '\\') --m_p;
            } else if (ch == '?') {
                begin_query();
            } else if (ch == '#') {
                begin_fragment();
            } else if (ch != -1) {
                m_state = state::path;
                if (ch != '/') --m_p;
            }
            break;

        // Path state: each segment is percent-encoded with the path set;
        // "." and ".." segments (also as %2e) are resolved at once; a
        // Windows drive letter as the first segment of a file URL is
        // normalised to "X:".
        case state::path: {
            // One segment: "/" + the encoded buffer up to a delimiter.
            m_seg_start = m_out.size();
            m_out.push_back('/');
            const std::size_t e = scan(m_p, end_mask());
            append_encoded(m_out, m_in.substr(m_p, e - m_p), path_set);
            m_p = e;
            const int d = c();
            end_segment(d);
            if (d == '?') {
                begin_query();
            } else if (d == '#') {
                begin_fragment();
            }
            // A slash starts the next segment in the path state again.
            break;
        }

        // Opaque path state: everything up to "?" or "#", C0-control
        // percent-encoded.
        case state::opaque_path: {
            std::size_t e = m_p;
            while (e < m_in.size() && m_in[e] != '?' && m_in[e] != '#') ++e;
            std::string_view text = m_in.substr(m_p, e - m_p);
            // A space right before "?" or "#" is written as "%20" so that it
            // survives a later removal of the query or fragment.
            bool trailing_space = e < m_in.size() && !text.empty() && text.back() == ' ';
            if (trailing_space) text.remove_suffix(1);
            append_encoded(m_out, text, c0_control);
            if (trailing_space) m_out += "%20";
            m_p = e;
            if (c() == '?') {
                begin_query();
            } else if (c() == '#') {
                begin_fragment();
            }
            break;
        }

        // Query state: up to "#", percent-encoded with the special-query
        // set for special URLs and the query set for the others.
        case state::query: {
            std::size_t e = m_in.find('#', m_p);
            if (e == std::string_view::npos) e = m_in.size();
            append_encoded(m_out, m_in.substr(m_p, e - m_p), special() ? special_query_set : query_set);
            m_p = e;
            if (c() == '#') {
                begin_fragment();
            }
            break;
        }

        // Fragment state: the rest, percent-encoded with the fragment set.
        case state::fragment:
            append_encoded(m_out, m_in.substr(m_p), fragment_set);
            m_p = m_in.size();
            break;
        }
        // Past the end of input: done. Otherwise move on to the next code point.
        if (m_p == m_in.size()) break;
        ++m_p;
    }
    return finish();
}

result<url, failure> parser::finish() {
    // A URL without a host whose path starts with an empty segment would
    // read back as having a host: the serialiser puts "/." before the path.
    if (!m_o.has_host && !m_o.opaque_path && m_out.size() >= m_o.pathname_start + 2 &&
        m_out[m_o.pathname_start] == '/' && m_out[m_o.pathname_start + 1] == '/') {
        m_out.insert(m_o.pathname_start, "/.");
        m_o.pathname_start += 2;
        if (m_o.has_search) m_o.search_start += 2;
        if (m_o.has_hash) m_o.hash_start += 2;
    }
    if (m_out.size() > UINT32_MAX) return unexpected{failure::other};
    if (!m_o.has_hash) m_o.hash_start = static_cast<std::uint32_t>(m_out.size());
    if (!m_o.has_search) m_o.search_start = m_o.hash_start;
    return url(std::move(m_out), m_o);
}

}  // namespace

result<url, failure> parse(std::string_view input, const url* base) {
    std::string storage;
    const std::string_view clean = clean_input(input, storage);
    return parser(clean, base).run();
}

result<url, failure> parse(std::string_view input, std::string_view base) {
    auto b = parse(base, nullptr);
    if (!b) return unexpected{failure::invalid_base};
    return parse(input, &*b);
}

// Getters.

std::string_view url::protocol() const noexcept { return std::string_view(m_href).substr(0, m_offsets.scheme_end + 1); }
std::string_view url::scheme() const noexcept { return std::string_view(m_href).substr(0, m_offsets.scheme_end); }
std::string_view url::username() const noexcept {
    return std::string_view(m_href).substr(m_offsets.username_start, m_offsets.username_end - m_offsets.username_start);
}
std::string_view url::password() const noexcept {
    if (m_offsets.password_end == m_offsets.username_end) return {};
    return std::string_view(m_href).substr(m_offsets.username_end + 1,
                                           m_offsets.password_end - m_offsets.username_end - 1);
}
std::string_view url::hostname() const noexcept {
    return std::string_view(m_href).substr(m_offsets.host_start, m_offsets.host_end - m_offsets.host_start);
}
std::string_view url::host() const noexcept {
    if (!m_offsets.has_host) return {};
    if (m_offsets.port < 0) return hostname();
    return std::string_view(m_href).substr(m_offsets.host_start, m_offsets.pathname_start - m_offsets.host_start);
}
std::string_view url::port() const noexcept {
    if (m_offsets.port < 0) return {};
    return std::string_view(m_href).substr(m_offsets.host_end + 1, m_offsets.pathname_start - m_offsets.host_end - 1);
}
std::string_view url::pathname() const noexcept {
    return std::string_view(m_href).substr(m_offsets.pathname_start, m_offsets.search_start - m_offsets.pathname_start);
}
std::string_view url::search() const noexcept {
    if (!m_offsets.has_search || m_offsets.hash_start - m_offsets.search_start <= 1) return {};
    return std::string_view(m_href).substr(m_offsets.search_start, m_offsets.hash_start - m_offsets.search_start);
}
std::string_view url::hash() const noexcept {
    if (!m_offsets.has_hash || m_href.size() - m_offsets.hash_start <= 1) return {};
    return std::string_view(m_href).substr(m_offsets.hash_start);
}
std::optional<std::string_view> url::host_text() const noexcept {
    if (!m_offsets.has_host) return std::nullopt;
    return hostname();
}
std::optional<std::uint16_t> url::port_number() const noexcept {
    if (m_offsets.port < 0) return std::nullopt;
    return static_cast<std::uint16_t>(m_offsets.port);
}
bool url::has_opaque_path() const noexcept { return m_offsets.opaque_path; }
bool url::is_special() const noexcept { return classify(scheme()) != scheme_kind::other; }

// Origin (section 4.7) in its ASCII serialisation.
std::string url::origin() const {
    const auto kind = classify(scheme());
    switch (kind) {
    case scheme_kind::http:
    case scheme_kind::https:
    case scheme_kind::ws:
    case scheme_kind::wss:
    case scheme_kind::ftp: {
        std::string o;
        o.reserve(m_offsets.pathname_start);
        o.append(protocol());
        o += "//";
        o.append(host());
        return o;
    }
    case scheme_kind::file: return "null";
    case scheme_kind::other: break;
    }
    if (scheme() == "blob") {
        // The origin of the URL in the path, when that is an http(s) URL.
        auto inner = parse(pathname(), nullptr);
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    }
    return "null";
}

}  // namespace mistlane::url
