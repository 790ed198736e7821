#include "mistlane/shell/local_content.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "mistlane/shell/brotli.hpp"
#include "mistlane/shell/content_type.hpp"
#include "mistlane/url/url.hpp"
#include "mistlane/utf8.hpp"

// Every lookup below is an exact key match in the compiled-in table: a request
// path never becomes a file-system path, so "." and ".." segments need no
// special handling; they simply name keys the table does not hold.

namespace mistlane::shell::local_responder {
namespace {

bool is_scheme_char(char c, bool first) noexcept {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The path part of a request address: without query and fragment, and
// without "scheme://host[:port]" when the address has one.
std::string_view request_path(std::string_view address) noexcept {
    address = address.substr(0, address.find_first_of("?#"));
    std::size_t i = 0;
    while (i < address.size() && is_scheme_char(address[i], i == 0)) ++i;
    if (i > 0 && address.substr(i, 3) == "://") {
        const std::size_t path_start = address.find('/', i + 3);
        return path_start == std::string_view::npos ? std::string_view{} : address.substr(path_start);
    }
    return address;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void add_leading_headers(local_response& response, const manifest::security_settings& security,
                         std::string_view requesting_origin) {
    for (const auto& [name, value] : security.extra_headers) response.headers.emplace_back(lower_ascii(name), value);
    response.headers.emplace_back("access-control-allow-origin", std::string(requesting_origin));
}

}  // namespace

std::string normalise_path(std::string_view request_address) {
    std::string_view path = request_path(request_address);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = utf8::to_valid(url::percent_decode(path));
    if (decoded.empty()) return "index.html";
    if (decoded.front() == '/') decoded.erase(0, 1);
    return decoded;
}

namespace {

local_response not_found(const manifest::security_settings& security, std::string_view requesting_origin,
                         std::string_view path) {
    local_response response;
    response.status = 500;
    response.reason = "Internal Server Error";
    add_leading_headers(response, security, requesting_origin);
    response.headers.emplace_back("content-type", "text/plain");
    response.body = "asset not found: ";
    response.body += path;
    return response;
}

}  // namespace

local_response respond(const manifest::content_table& table, const manifest::security_settings& security,
                       std::string_view request_address, std::string_view requesting_origin) {
    if (const std::string_view raw = request_path(request_address); raw.size() > max_path_bytes) {
        // Refused before the path is copied or decoded; the answer names its
        // beginning only, with a mark that it goes on.
        return not_found(security, requesting_origin, normalise_path(raw.substr(0, shown_path_bytes)) + "\xE2\x80\xA6");
    }
    const std::string path = normalise_path(request_address);
    const std::array<std::string, 4> candidates = {
        "/" + path,
        "/" + path + ".html",
        "/" + path + "/index.html",
        "/index.html",
    };

    for (const auto& key : candidates) {
        const auto stream = table.lookup(key);
        if (!stream) continue;
        // Expanded afresh on every request; nothing keeps the text. A stream
        // that does not expand counts as missing.
        auto body = brotli::expand(*stream);
        if (!body) continue;

        local_response response;
        response.status = 200;
        response.reason = "OK";
        add_leading_headers(response, security, requesting_origin);
        response.headers.emplace_back("content-type", std::string(content_type::choose(path, *body)));
        // Documents would take the policy's hashes here; the text itself is
        // never rewritten.
        if (security.csp) response.headers.emplace_back("content-security-policy", *security.csp);
        response.body = std::move(*body);
        return response;
    }
    return not_found(security, requesting_origin, path);
}

}  // namespace mistlane::shell::local_responder
