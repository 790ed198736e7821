// Semantic Versioning 2.0.0 (https://semver.org/spec/v2.0.0.html), strictly:
//   <core> ::= <numeric> "." <numeric> "." <numeric>
//   then an optional "-" <pre-release> and an optional "+" <build>.
// Numeric identifiers have no leading zeros; identifiers are non-empty runs
// of [0-9A-Za-z-]; build identifiers may have leading zeros.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "mistlane/manifest/manifest.hpp"

namespace mistlane::manifest {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) noexcept {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) noexcept {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// A numeric identifier: "0" or a digit 1-9 followed by digits, within 64 bits.
result<std::uint64_t> parse_numeric(std::string_view s, std::string_view what) {
    if (s.empty()) return fail(std::string(what) + " version is empty");
    if (!all_digits(s)) return fail(std::string(what) + " version is not a number");
    if (s.size() > 1 && s[0] == '0') return fail(std::string(what) + " version has a leading zero");
    std::uint64_t value = 0;
    for (char c : s) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return fail(std::string(what) + " version is too large");
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated identifiers; `numeric_rule` forbids leading zeros in
// identifiers made only of digits (pre-release, not build metadata).
result<void> check_identifiers(std::string_view s, bool numeric_rule, std::string_view what) {
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        const std::string_view id = s.substr(start,
                                             dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty()) return fail(std::string(what) + " has an empty identifier");
        for (char c : id)
            if (!is_identifier_char(c)) return fail(std::string(what) + " has a character outside [0-9A-Za-z-]");
        if (numeric_rule && id.size() > 1 && id[0] == '0' && all_digits(id))
            return fail(std::string(what) + " has a numeric identifier with a leading zero");
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

}  // namespace

result<semver> semver::parse(std::string_view text) {
    semver v;
    std::string_view rest = text;

    // The build part starts at the first "+"; the pre-release at the first
    // "-" before it (a "-" may appear inside either part).
    std::string_view build;
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        build = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        if (auto ok = check_identifiers(build, false, "build metadata"); !ok) return unexpected{ok.error()};
        v.build = std::string(build);
    }
    if (const auto minus = rest.find('-'); minus != std::string_view::npos) {
        const std::string_view pre = rest.substr(minus + 1);
        rest = rest.substr(0, minus);
        if (auto ok = check_identifiers(pre, true, "pre-release"); !ok) return unexpected{ok.error()};
        v.pre_release = std::string(pre);
    }

    const auto dot1 = rest.find('.');
    if (dot1 == std::string_view::npos) return fail("expected major.minor.patch");
    const auto dot2 = rest.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return fail("expected major.minor.patch");
    if (rest.find('.', dot2 + 1) != std::string_view::npos) return fail("expected major.minor.patch");

    auto major = parse_numeric(rest.substr(0, dot1), "major");
    if (!major) return unexpected{major.error()};
    auto minor = parse_numeric(rest.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
    if (!minor) return unexpected{minor.error()};
    auto patch = parse_numeric(rest.substr(dot2 + 1), "patch");
    if (!patch) return unexpected{patch.error()};
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string semver::to_string() const {
    std::string out = std::to_string(major);
    out += '.';
    out += std::to_string(minor);
    out += '.';
    out += std::to_string(patch);
    if (!pre_release.empty()) {
        out += '-';
        out += pre_release;
    }
    if (!build.empty()) {
        out += '+';
        out += build;
    }
    return out;
}

}  // namespace mistlane::manifest
