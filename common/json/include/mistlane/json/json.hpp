// A small, strict JSON (RFC 8259) reader and writer.
//
// Reading: one value with optional white space around it; no comments, no
// trailing commas, no duplicate object keys, nesting limited to
// max_depth. Strings come out as UTF-8: unpaired surrogates in \u escapes
// and invalid UTF-8 in the text are replaced with U+FFFD. Numbers are
// doubles.
//
// Writing: compact, object members in insertion order, strings escaped
// (quote, backslash, control characters) and always valid UTF-8; numbers
// that are not finite are written as null, as JavaScript's JSON.stringify
// does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "mistlane/result.hpp"

namespace mistlane::json {

class value;
struct member;

using array = std::vector<value>;
using object = std::vector<member>;

enum class kind : std::uint8_t { null, boolean, number, string, array, object };

class value {
public:
    // Constructors are defined below, once `member` is complete (an object
    // is a vector of members).
    value() noexcept;
    value(std::nullptr_t) noexcept;
    value(bool b) noexcept;
    value(double d) noexcept;
    value(int i) noexcept;
    value(std::int64_t i) noexcept;
    value(std::string s) noexcept;
    value(std::string_view s);
    value(const char* s);
    value(json::array a) noexcept;
    value(json::object o) noexcept;

    json::kind kind() const noexcept { return static_cast<json::kind>(m_data.index()); }
    bool is_null() const noexcept { return kind() == json::kind::null; }
    bool is_bool() const noexcept { return kind() == json::kind::boolean; }
    bool is_number() const noexcept { return kind() == json::kind::number; }
    bool is_string() const noexcept { return kind() == json::kind::string; }
    bool is_array() const noexcept { return kind() == json::kind::array; }
    bool is_object() const noexcept { return kind() == json::kind::object; }

    // Typed access; the caller checks the kind first (asserted in debug builds).
    bool as_bool() const { return std::get<bool>(m_data); }
    double as_number() const { return std::get<double>(m_data); }
    const std::string& as_string() const { return std::get<std::string>(m_data); }
    std::string& as_string() { return std::get<std::string>(m_data); }
    const json::array& as_array() const { return std::get<json::array>(m_data); }
    json::array& as_array() { return std::get<json::array>(m_data); }
    const json::object& as_object() const;
    json::object& as_object();

    // The member named `key` of an object; nullptr when this is not an
    // object or has no such member.
    const value* find(std::string_view key) const noexcept;

    // Adds or replaces the member `key` of an object (this must be an object).
    value& set(std::string_view key, value v);

    friend bool operator==(const value& a, const value& b) noexcept;

private:
    std::variant<std::nullptr_t, bool, double, std::string, json::array, json::object> m_data;
};

struct member {
    std::string key;
    value val;
    friend bool operator==(const member& a, const member& b) noexcept { return a.key == b.key && a.val == b.val; }
};

inline value::value() noexcept : m_data(nullptr) {}
inline value::value(std::nullptr_t) noexcept : m_data(nullptr) {}
inline value::value(bool b) noexcept : m_data(b) {}
inline value::value(double d) noexcept : m_data(d) {}
inline value::value(int i) noexcept : m_data(static_cast<double>(i)) {}
inline value::value(std::int64_t i) noexcept : m_data(static_cast<double>(i)) {}
inline value::value(std::string s) noexcept : m_data(std::move(s)) {}
inline value::value(std::string_view s) : m_data(std::string(s)) {}
inline value::value(const char* s) : m_data(std::string(s)) {}
inline value::value(json::array a) noexcept : m_data(std::move(a)) {}
inline value::value(json::object o) noexcept : m_data(std::move(o)) {}
inline const json::object& value::as_object() const { return std::get<json::object>(m_data); }
inline json::object& value::as_object() { return std::get<json::object>(m_data); }

// Deepest nesting of arrays and objects that parse() accepts; deeper input
// is an error rather than a risk to the stack.
inline constexpr std::size_t max_depth = 256;

// What one parse may take on, for text from outside: a longer text is refused
// before any of it is read ("text too long"), and parsing stops at the first
// value past max_values ("too many values at offset N"). Every value counts:
// the top-level one, each object member's value and each array item. The
// cost of a parse is linear in the text's length.
struct parse_limits {
    std::size_t max_bytes = SIZE_MAX;
    std::size_t max_values = SIZE_MAX;
};

// Parses one JSON text. The error description names what is wrong and the
// byte offset, e.g. "unexpected character at offset 3".
result<value> parse(std::string_view text, const parse_limits& limits = {});

// Compact serialisation.
std::string serialize(const value& v);
void serialize_to(std::string& out, const value& v);

// Appends `s` as a JSON string literal, quotes included; invalid UTF-8 in
// `s` is written as U+FFFD.
void write_string(std::string& out, std::string_view s);

// `s` with every invalid UTF-8 sequence replaced with U+FFFD (one per
// maximal ill-formed subpart, as the WHATWG Encoding Standard decodes).
std::string to_valid_utf8(std::string_view s);

}  // namespace mistlane::json
