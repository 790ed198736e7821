// The access check over the compiled-in grant table.
#include "mistlane/shell/access.hpp"

#include <optional>

#include "mistlane/url/url.hpp"

namespace mistlane::shell::access {

namespace {

// Matches one bracket set starting at pattern[p] == '['. Returns the index
// just past the closing ']' and whether `c` is in the set, or nothing when
// the set has no closing bracket.
struct set_match {
    std::size_t end = 0;
    bool matched = false;
};
std::optional<set_match> match_set(std::string_view pattern, std::size_t p, char c) noexcept {
    std::size_t i = p + 1;
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
    }
    bool in = false;
    bool first = true;
    while (i < pattern.size()) {
        const char lo = pattern[i];
        if (lo == ']' && !first) return set_match{i + 1, in != negate};
        first = false;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            const char hi = pattern[i + 2];
            const auto uc = static_cast<unsigned char>(c);
            if (static_cast<unsigned char>(lo) <= uc && uc <= static_cast<unsigned char>(hi)) in = true;
            i += 3;
        } else {
            if (lo == c) in = true;
            ++i;
        }
    }
    return std::nullopt;
}

std::optional<url::url> parse_absolute(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto parsed = url::parse(text);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

// Over http and https a port names another server: the shell answers its
// local origin on the origin's own port only, and a *.localhost host on any
// other port reaches whatever listens on the loopback there. A page from
// such a server is not the shell's and must not get its rights, so for these
// schemes the port has to be the origin's. Under the shell's own scheme the
// port selects nothing (every request is answered in-process) and is not
// compared.
bool same_server_port(const url::url& page, const url::url& origin) {
    if (page.scheme() != "http" && page.scheme() != "https") return true;
    return page.port_number() == origin.port_number();
}

// Over http and https a user name or password in the address is sent to a
// server, and the runtime's filter for the shell's own content may not match
// such an address, so a loopback server could answer it instead of the shell.
// Such a page is therefore not the shell's either. Under the shell's own
// scheme nothing leaves the process and the credentials are not compared.
bool no_server_credentials(const url::url& page) {
    if (page.scheme() != "http" && page.scheme() != "https") return true;
    return page.username().empty() && page.password().empty();
}

// Whether `page` reaches the server (or in-process responder) that answers
// the shell's local content for `origin`.
bool same_server(const url::url& page, const url::url& origin) {
    return same_server_port(page, origin) && no_server_credentials(page);
}

bool same_scheme_and_host(const url::url& page, const url::url& origin) {
    return page.scheme() == origin.scheme() && page.host_text() == origin.host_text() && same_server(page, origin);
}

// Whether `page` can be written relative to `base`: both hierarchical, and the
// same scheme, credentials, host and port.
bool relative_to(const url::url& page, const url::url& base) {
    if (page.has_opaque_path() || base.has_opaque_path()) return false;
    return page.scheme() == base.scheme() && page.username() == base.username() && page.password() == base.password() &&
           page.host_text() == base.host_text() && page.port_number() == base.port_number();
}

bool entry_holds(const manifest::grant_entry& entry, page_kind kind, std::string_view page_address,
                 std::string_view window_label, std::string_view webview_label) {
    const bool origin_matches = entry.origin == manifest::origin_kind::local
                                    ? kind == page_kind::local
                                    : kind == page_kind::remote && glob_match(entry.url_pattern, page_address);
    if (!origin_matches) return false;
    for (auto pattern : entry.webview_patterns) {
        if (glob_match(pattern, webview_label)) return true;
    }
    for (auto pattern : entry.window_patterns) {
        if (glob_match(pattern, window_label)) return true;
    }
    return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) noexcept {
    std::size_t p = 0, t = 0;
    // Where to resume after the last "*": the pattern just past it, and the
    // text position it has consumed up to.
    std::optional<std::size_t> star_p;
    std::size_t star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const char pc = pattern[p];
            if (pc == '*') {
                star_p = ++p;
                star_t = t;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++t;
                continue;
            }
            if (pc == '[') {
                if (auto set = match_set(pattern, p, text[t])) {
                    if (set->matched) {
                        p = set->end;
                        ++t;
                        continue;
                    }
                } else if (text[t] == '[') {
                    ++p;
                    ++t;
                    continue;
                }
            } else if (pc == text[t]) {
                ++p;
                ++t;
                continue;
            }
        }
        if (!star_p) return false;
        p = *star_p;
        t = ++star_t;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

identifier_parts split_identifier(std::string_view identifier) noexcept {
    const auto at = identifier.find(manifest::identifier_separator);
    if (at == std::string_view::npos) return {{}, identifier};
    return {identifier.substr(0, at), identifier.substr(at + 1)};
}

page_kind classify(std::string_view page_address, const local_origin_settings& origin) {
    const auto page = parse_absolute(page_address);
    if (!page) return page_kind::remote;
    const auto plain = parse_absolute(origin.plain);
    if (!plain) return page_kind::remote;

    // 1. Scheme and host of the local origin, in its https variant when the
    //    page's scheme is exactly "https"; the port only where it names a
    //    server (same_server_port).
    if (page->scheme() == "https") {
        if (const auto secure = parse_absolute(origin.https); secure && same_scheme_and_host(*page, *secure))
            return page_kind::local;
    } else if (same_scheme_and_host(*page, *plain)) {
        return page_kind::local;
    }
    // 2. Relative to the base of the local content, the origin itself.
    if (relative_to(*page, *plain)) return page_kind::local;
    // 3. "<served protocol>.localhost" on the local origin's scheme.
    if (page->scheme() == plain->scheme() && same_server(*page, *plain)) {
        if (const auto host = page->host_text()) {
            for (auto protocol : origin.served_protocols) {
                if (host->size() == protocol.size() + 10 && host->starts_with(protocol) &&
                    host->ends_with(".localhost"))
                    return page_kind::local;
            }
        }
    }
    return page_kind::remote;
}

std::string refusal_message(std::string_view identifier) {
    std::string out = "Command ";
    out.append(identifier);
    out.append(" not allowed by ACL");
    return out;
}

std::string not_found_message(std::string_view name) {
    std::string out = "Command ";
    out.append(name);
    out.append(" not found");
    return out;
}

decision check(const manifest::permission_data& permissions, const local_origin_settings& origin,
               const invocation& call) {
    decision d;
    if (call.identifier == channel_fetch_command) {
        d.result = outcome::exempt;
        return d;
    }
    const page_kind kind = classify(call.page_address, origin);
    const auto parts = split_identifier(call.identifier);
    const bool module_command = permissions.is_module_command(parts.module, parts.command);
    if (!module_command && kind == page_kind::local) {
        d.result = outcome::not_covered;
        return d;
    }
    if (module_command) {
        // An explicit refusal would win over any grant; the shell has none.
        for (const auto& row : permissions.refusals) {
            if (row.module != parts.module || row.command != parts.command) continue;
            for (const auto& entry : row.entries) {
                if (entry_holds(entry, kind, call.page_address, call.window_label, call.webview_label)) {
                    d.result = outcome::refused;
                    d.message = refusal_message(call.identifier);
                    return d;
                }
            }
        }
        if (const auto* row = permissions.find_grant(parts.module, parts.command)) {
            for (const auto& entry : row->entries) {
                if (entry_holds(entry, kind, call.page_address, call.window_label, call.webview_label))
                    d.entries.push_back(&entry);
            }
        }
    }
    if (d.entries.empty()) {
        d.result = outcome::refused;
        d.message = refusal_message(call.identifier);
        return d;
    }
    d.result = outcome::allowed;
    return d;
}

}  // namespace mistlane::shell::access
