#include "paths.hpp"

#include <vector>

namespace mistlane::shell::access::paths {

namespace {

bool is_sep(style s, char c) { return c == '/' || (s == style::windows && c == '\\'); }
char sep_of(style s) { return s == style::windows ? '\\' : '/'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The root of a path and whether it makes the path absolute.
//   POSIX:   "/" (any run of slashes counts as one root)
//   Windows: "\\server\share\", "C:\", "C:" (drive-relative), "\"
struct root_part {
    std::size_t length = 0;  // characters of the input taken by the root
    std::string text;        // the root as written out
    bool absolute = false;
};

// The roots are built with push_back/append: GCC 12's -Wrestrict misfires on
// assigning literals to the returned string at -O3.
root_part root_of(style s, std::string_view p) {
    root_part r;
    if (s == style::posix) {
        if (!p.empty() && p[0] == '/') {
            while (r.length < p.size() && p[r.length] == '/') ++r.length;
            r.text.push_back('/');
            r.absolute = true;
        }
        return r;
    }
    if (p.size() >= 2 && is_sep(s, p[0]) && is_sep(s, p[1])) {
        // UNC: two separators, a server name, a separator, a share name.
        std::size_t i = 2;
        const std::size_t server = i;
        while (i < p.size() && !is_sep(s, p[i])) ++i;
        const std::size_t server_end = i;
        if (server_end > server && i < p.size()) {
            while (i < p.size() && is_sep(s, p[i])) ++i;
            const std::size_t share = i;
            while (i < p.size() && !is_sep(s, p[i])) ++i;
            if (i > share) {
                r.text.assign(2, '\\');
                r.text.append(p.substr(server, server_end - server));
                r.text.push_back('\\');
                r.text.append(p.substr(share, i - share));
                r.text.push_back('\\');
                while (i < p.size() && is_sep(s, p[i])) ++i;
                r.length = i;
                r.absolute = true;
                return r;
            }
        }
    }
    if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') {
        r.text = std::string(p.substr(0, 2));
        r.length = 2;
        if (p.size() > 2 && is_sep(s, p[2])) {
            r.text += '\\';
            r.absolute = true;
            r.length = 3;
            while (r.length < p.size() && is_sep(s, p[r.length])) ++r.length;
        }
        return r;
    }
    if (!p.empty() && is_sep(s, p[0])) {
        while (r.length < p.size() && is_sep(s, p[r.length])) ++r.length;
        r.text.push_back('\\');
        r.absolute = true;
    }
    return r;
}

std::vector<std::string_view> segments(style s, std::string_view rest) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < rest.size()) {
        std::size_t j = i;
        while (j < rest.size() && !is_sep(s, rest[j])) ++j;
        if (j > i) out.push_back(rest.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Normalised text of a path; `keep_trailing` keeps one trailing separator.
std::string normalise_impl(style s, std::string_view path, bool keep_trailing) {
    const root_part root = root_of(s, path);
    const std::string_view rest = path.substr(root.length);
    std::vector<std::string_view> kept;
    for (auto seg : segments(s, rest)) {
        if (seg == ".") continue;
        if (seg == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!root.absolute) {
                kept.push_back(seg);  // a relative path may climb
            }
            continue;
        }
        kept.push_back(seg);
    }
    std::string out = root.text;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += sep_of(s);
        out.append(kept[i]);
    }
    const bool trailing = !rest.empty() && is_sep(s, rest.back());
    if (kept.empty()) {
        if (out.empty()) return ".";
        return out;
    }
    if (keep_trailing && trailing) out += sep_of(s);
    return out;
}

// The index where the basename starts and where it ends (trailing
// separators excluded), after the root.
struct base_span {
    std::size_t begin = 0;
    std::size_t end = 0;
};
base_span base_of(style s, std::string_view p, std::size_t root_length) {
    std::size_t end = p.size();
    while (end > root_length && is_sep(s, p[end - 1])) --end;
    std::size_t begin = end;
    while (begin > root_length && !is_sep(s, p[begin - 1])) --begin;
    return {begin, end};
}

}  // namespace

std::string normalise(style s, std::string_view path) { return normalise_impl(s, path, true); }

std::string join(style s, std::span<const std::string> parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += sep_of(s);
        joined += part;
    }
    return normalise(s, joined);
}

bool is_absolute(style s, std::string_view path) { return root_of(s, path).absolute; }

std::string resolve(style s, std::span<const std::string> parts, std::string_view cwd) {
    std::string acc;
    bool absolute = false;
    for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
        if (it->empty()) continue;
        if (acc.empty()) {
            acc = *it;
        } else {
            std::string longer = *it;
            longer += sep_of(s);
            longer += acc;
            acc = std::move(longer);
        }
        absolute = is_absolute(s, *it);
    }
    if (!absolute) {
        std::string longer(cwd);
        if (!acc.empty()) {
            longer += sep_of(s);
            longer += acc;
        }
        acc = std::move(longer);
    }
    return normalise_impl(s, acc, false);
}

std::string dirname(style s, std::string_view path) {
    // The folder part is written as the input wrote it, root included.
    const root_part root = root_of(s, path);
    const base_span base = base_of(s, path, root.length);
    std::size_t end = base.begin;
    while (end > root.length && is_sep(s, path[end - 1])) --end;
    if (end == 0) return ".";
    return std::string(path.substr(0, end));
}

std::string basename(style s, std::string_view path) {
    const root_part root = root_of(s, path);
    const base_span base = base_of(s, path, root.length);
    return std::string(path.substr(base.begin, base.end - base.begin));
}

std::string extname(style s, std::string_view path) {
    const std::string base = basename(s, path);
    const auto dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0 || base == "..") return {};
    return base.substr(dot);
}

}  // namespace mistlane::shell::access::paths
