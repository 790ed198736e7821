#include "mistlane/json/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <system_error>

#include "mistlane/utf8.hpp"

namespace mistlane::json {
namespace {

constexpr char32_t replacement = utf8::replacement;

// Up to this many members an object's names are compared one by one (the
// usual object is small); past it they go into an ordered set, so that
// finding duplicates costs O(n log n) name comparisons whatever the names.
// Not a hash set: a page can choose names that all hash alike (the standard
// library's string hash is fixed and invertible), which made each insertion
// compare with every earlier name again.
constexpr std::size_t linear_member_scan = 16;

class reader {
public:
    reader(std::string_view text, const parse_limits& limits) : m_text(text), m_limits(limits) {}

    result<value> run() {
        if (m_text.size() > m_limits.max_bytes) return fail(std::string("text too long"));
        skip_space();
        value v;
        if (!parse_value(v, 0)) return fail(m_error);
        skip_space();
        if (m_pos != m_text.size()) return fail(at("unexpected text after the value"));
        return v;
    }

private:
    std::string at(std::string_view what) const {
        std::string s(what);
        s += " at offset ";
        s += std::to_string(m_pos);
        return s;
    }
    bool error(std::string_view what) {
        m_error = at(what);
        return false;
    }

    void skip_space() noexcept {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++m_pos;
        }
    }

    bool literal(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) != word) return error("unexpected character");
        m_pos += word.size();
        return true;
    }

    bool parse_value(value& out, std::size_t depth) {
        if (m_pos >= m_text.size()) return error("unexpected end of text");
        if (++m_values > m_limits.max_values) return error("too many values");
        switch (m_text[m_pos]) {
        case 'n':
            if (!literal("null")) return false;
            out = value(nullptr);
            return true;
        case 't':
            if (!literal("true")) return false;
            out = value(true);
            return true;
        case 'f':
            if (!literal("false")) return false;
            out = value(false);
            return true;
        case '"': {
            std::string s;
            if (!parse_string(s)) return false;
            out = value(std::move(s));
            return true;
        }
        case '[': return parse_array(out, depth + 1);
        case '{': return parse_object(out, depth + 1);
        default: return parse_number(out);
        }
    }

    bool parse_array(value& out, std::size_t depth) {
        if (depth > max_depth) return error("nesting too deep");
        ++m_pos;  // '['
        json::array items;
        skip_space();
        if (m_pos < m_text.size() && m_text[m_pos] == ']') {
            ++m_pos;
            out = value(std::move(items));
            return true;
        }
        for (;;) {
            skip_space();
            value item;
            if (!parse_value(item, depth)) return false;
            items.push_back(std::move(item));
            skip_space();
            if (m_pos >= m_text.size()) return error("unexpected end of text");
            const char c = m_text[m_pos++];
            if (c == ']') break;
            if (c != ',') {
                --m_pos;
                return error("expected ',' or ']'");
            }
        }
        out = value(std::move(items));
        return true;
    }

    bool parse_object(value& out, std::size_t depth) {
        if (depth > max_depth) return error("nesting too deep");
        ++m_pos;  // '{'
        json::object members;
        std::set<std::string, std::less<>> seen;  // the names, once past linear_member_scan
        skip_space();
        if (m_pos < m_text.size() && m_text[m_pos] == '}') {
            ++m_pos;
            out = value(std::move(members));
            return true;
        }
        for (;;) {
            skip_space();
            if (m_pos >= m_text.size()) return error("unexpected end of text");
            if (m_text[m_pos] != '"') return error("expected a member name");
            const std::size_t key_pos = m_pos;
            std::string key;
            if (!parse_string(key)) return false;
            if (seen.empty() && members.size() < linear_member_scan) {
                for (const auto& m : members) {
                    if (m.key == key) {
                        m_pos = key_pos;
                        return error("duplicate member name");
                    }
                }
                if (members.size() + 1 == linear_member_scan) {
                    for (const auto& m : members) seen.insert(m.key);
                    seen.insert(key);
                }
            } else if (!seen.insert(key).second) {
                m_pos = key_pos;
                return error("duplicate member name");
            }
            skip_space();
            if (m_pos >= m_text.size() || m_text[m_pos] != ':') return error("expected ':'");
            ++m_pos;
            skip_space();
            value v;
            if (!parse_value(v, depth)) return false;
            members.push_back(member{std::move(key), std::move(v)});
            skip_space();
            if (m_pos >= m_text.size()) return error("unexpected end of text");
            const char c = m_text[m_pos++];
            if (c == '}') break;
            if (c != ',') {
                --m_pos;
                return error("expected ',' or '}'");
            }
        }
        out = value(std::move(members));
        return true;
    }

    static bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

    bool parse_number(value& out) {
        // Grammar check first (from_chars alone accepts forms JSON does not:
        // leading zeros, "inf", hexadecimal).
        const std::size_t start = m_pos;
        std::size_t p = m_pos;
        const auto n = m_text.size();
        if (p < n && m_text[p] == '-') ++p;
        if (p >= n || !is_digit(m_text[p])) return error("unexpected character");
        if (m_text[p] == '0') {
            ++p;
        } else {
            while (p < n && is_digit(m_text[p])) ++p;
        }
        if (p < n && m_text[p] == '.') {
            ++p;
            if (p >= n || !is_digit(m_text[p])) {
                m_pos = p;
                return error("expected a digit");
            }
            while (p < n && is_digit(m_text[p])) ++p;
        }
        if (p < n && (m_text[p] == 'e' || m_text[p] == 'E')) {
            ++p;
            if (p < n && (m_text[p] == '+' || m_text[p] == '-')) ++p;
            if (p >= n || !is_digit(m_text[p])) {
                m_pos = p;
                return error("expected a digit");
            }
            while (p < n && is_digit(m_text[p])) ++p;
        }
        double d = 0;
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + p;
        const auto r = std::from_chars(first, last, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Overflow to infinity is not representable; underflow is zero.
            // Decide by the exponent's sign in the text.
            const std::string_view t(first, static_cast<std::size_t>(last - first));
            const auto e = t.find_first_of("eE");
            const bool tiny = e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-';
            if (!tiny) return error("number out of range");
            d = (t[0] == '-') ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || r.ptr != last) {
            return error("invalid number");
        }
        m_pos = p;
        out = value(d);
        return true;
    }

    static int hex_digit(char c) noexcept {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads the four hex digits after "\u" at m_pos; -1 when malformed.
    long read_hex4() noexcept {
        if (m_text.size() - m_pos < 4) return -1;
        long v = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = hex_digit(m_text[m_pos + static_cast<std::size_t>(k)]);
            if (d < 0) return -1;
            v = (v << 4) | d;
        }
        m_pos += 4;
        return v;
    }

    bool parse_string(std::string& out) {
        ++m_pos;  // opening quote
        const auto n = m_text.size();
        for (;;) {
            // Copy the run of plain ASCII in one go.
            std::size_t run = m_pos;
            while (run < n) {
                const auto c = static_cast<unsigned char>(m_text[run]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++run;
            }
            out.append(m_text.data() + m_pos, run - m_pos);
            m_pos = run;
            if (m_pos >= n) return error("unterminated string");
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20) return error("control character in string");
            if (c >= 0x80) {
                const auto d = utf8::decode(m_text, m_pos);
                if (!d.valid) {
                    utf8::append(out, replacement);
                } else {
                    out.append(m_text.data() + m_pos, d.length);
                }
                m_pos += d.length;
                continue;
            }
            // Backslash escape.
            ++m_pos;
            if (m_pos >= n) return error("unterminated string");
            const char e = m_text[m_pos++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                const long u = read_hex4();
                if (u < 0) return error("invalid \\u escape");
                char32_t cp = static_cast<char32_t>(u);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A high surrogate pairs only with an immediately
                    // following \u escape of a low surrogate.
                    if (m_text.substr(m_pos, 2) == "\\u") {
                        const std::size_t save = m_pos;
                        m_pos += 2;
                        const long lo = read_hex4();
                        if (lo < 0) return error("invalid \\u escape");
                        if (lo >= 0xDC00 && lo <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
                        } else {
                            cp = replacement;
                            m_pos = save;  // the second escape stands on its own
                        }
                    } else {
                        cp = replacement;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = replacement;
                }
                utf8::append(out, cp);
                break;
            }
            default: m_pos -= 1; return error("invalid escape");
            }
        }
    }

    std::string_view m_text;
    parse_limits m_limits;
    std::size_t m_pos = 0;
    std::size_t m_values = 0;  // values begun so far, members and items included
    std::string m_error;
};

void write_number(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    if (d == 0) {
        out += '0';  // also for -0, as JSON.stringify writes it
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void write_value(std::string& out, const value& v) {
    switch (v.kind()) {
    case kind::null: out += "null"; break;
    case kind::boolean: out += v.as_bool() ? "true" : "false"; break;
    case kind::number: write_number(out, v.as_number()); break;
    case kind::string: write_string(out, v.as_string()); break;
    case kind::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v.as_array()) {
            if (!first) out.push_back(',');
            first = false;
            write_value(out, item);
        }
        out.push_back(']');
        break;
    }
    case kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& m : v.as_object()) {
            if (!first) out.push_back(',');
            first = false;
            write_string(out, m.key);
            out.push_back(':');
            write_value(out, m.val);
        }
        out.push_back('}');
        break;
    }
    }
}

}  // namespace

const value* value::find(std::string_view key) const noexcept {
    if (!is_object()) return nullptr;
    for (const auto& m : as_object()) {
        if (m.key == key) return &m.val;
    }
    return nullptr;
}

value& value::set(std::string_view key, value v) {
    auto& members = as_object();
    for (auto& m : members) {
        if (m.key == key) {
            m.val = std::move(v);
            return m.val;
        }
    }
    members.push_back(member{std::string(key), std::move(v)});
    return members.back().val;
}

bool operator==(const value& a, const value& b) noexcept { return a.m_data == b.m_data; }

result<value> parse(std::string_view text, const parse_limits& limits) { return reader(text, limits).run(); }

std::string serialize(const value& v) {
    std::string out;
    serialize_to(out, v);
    return out;
}

void serialize_to(std::string& out, const value& v) { write_value(out, v); }

void write_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const auto d = utf8::decode(s, i);
            if (!d.valid) {
                utf8::append(out, replacement);
            } else {
                out.append(s.data() + i, d.length);
            }
            i += d.length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    out.push_back('"');
}

std::string to_valid_utf8(std::string_view s) { return utf8::to_valid(s); }

}  // namespace mistlane::json
