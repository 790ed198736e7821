// WHATWG URL Standard (https://url.spec.whatwg.org/): basic URL parser,
// serialiser, host parsing, origin. Failures are values, never exceptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mistlane/result.hpp"

namespace mistlane::url {

// Why a parse failed. The descriptions of the first seven are fixed texts that
// the shell writes in its diagnostic lines.
enum class failure : std::uint8_t {
    relative_url_without_base,     // "relative URL without a base"
    empty_host,                    // "empty host"
    invalid_international_domain,  // "invalid international domain name"
    invalid_port,                  // "invalid port number"
    invalid_ipv4,                  // "invalid IPv4 address"
    invalid_ipv6,                  // "invalid IPv6 address"
    invalid_domain_character,      // "invalid domain character"
    invalid_base,                  // the base URL itself failed to parse
    relative_url_with_cannot_be_a_base_base,
    invalid_opaque_host,
    invalid_credentials,
    other,
};

std::string_view describe(failure f) noexcept;

// A parsed absolute URL. Holds its serialisation (href) and the boundaries of
// each component inside it, so reading a component never allocates.
class url {
public:
    // The whole serialisation, as the URL Standard's serialiser writes it.
    std::string_view href() const noexcept { return m_href; }

    // Components in the form of the URL Standard's API (URL object getters).
    std::string_view protocol() const noexcept;  // scheme followed by ":"
    std::string_view scheme() const noexcept;    // without ":" (lower case)
    std::string_view username() const noexcept;
    std::string_view password() const noexcept;
    std::string_view host() const noexcept;      // hostname, then ":" port when present
    std::string_view hostname() const noexcept;  // serialised host, "" when none
    std::string_view port() const noexcept;      // "" when none or default
    std::string_view pathname() const noexcept;
    std::string_view search() const noexcept;  // "" or "?" + query
    std::string_view hash() const noexcept;    // "" or "#" + fragment

    // The serialised host (IPv6 in brackets), without port; nothing when the
    // URL has a null host. An empty host (file:///x) is present but empty.
    std::optional<std::string_view> host_text() const noexcept;
    std::optional<std::uint16_t> port_number() const noexcept;
    bool has_opaque_path() const noexcept;
    bool is_special() const noexcept;

    // ASCII serialisation of the origin ("null" for opaque origins).
    std::string origin() const;

    friend bool operator==(const url& a, const url& b) noexcept { return a.m_href == b.m_href; }

    // Component boundaries inside m_href; the parser fills these in.
    struct offsets {
        std::uint32_t scheme_end = 0;  // index of ':' after the scheme
        std::uint32_t username_start = 0;
        std::uint32_t username_end = 0;
        std::uint32_t password_end = 0;  // == username_end when no password
        std::uint32_t host_start = 0;
        std::uint32_t host_end = 0;
        std::uint32_t pathname_start = 0;
        std::uint32_t search_start = 0;  // index of '?' or npos-like (== hash_start/len) when none
        std::uint32_t hash_start = 0;    // index of '#' or size when none
        std::int32_t port = -1;          // -1 when none
        bool has_host = false;
        bool has_search = false;
        bool has_hash = false;
        bool opaque_path = false;
    };

    url() = default;
    url(std::string href, offsets o) : m_href(std::move(href)), m_offsets(o) {}
    const offsets& component_offsets() const noexcept { return m_offsets; }

private:
    std::string m_href;
    offsets m_offsets{};
};

// Basic URL parser without state override. `input` is UTF-8; invalid
// sequences are treated as U+FFFD.
result<url, failure> parse(std::string_view input, const url* base = nullptr);

// Parse `input` against a base given as text; a base that fails to parse
// gives failure::invalid_base.
result<url, failure> parse(std::string_view input, std::string_view base);

// Domain to ASCII (UTS #46 with the URL Standard's flags). Exposed for the
// toascii conformance data.
result<std::string, failure> domain_to_ascii(std::string_view domain, bool be_strict = false);

// The URL Standard's percent-decode: "%" followed by two hex digits becomes
// that byte; every other byte, a "%" without two hex digits included, stays.
std::string percent_decode(std::string_view input);

}  // namespace mistlane::url
