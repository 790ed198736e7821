#include "user_dirs.hpp"

namespace mistlane::os::detail {
namespace {

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::optional<std::string> parse_line(std::string_view line, std::string_view key, std::string_view home) {
    line = skip_blanks(line);
    if (line.substr(0, key.size()) != key) return std::nullopt;
    line = skip_blanks(line.substr(key.size()));
    if (line.empty() || line.front() != '=') return std::nullopt;
    line = skip_blanks(line.substr(1));
    if (line.empty() || line.front() != '"') return std::nullopt;
    line.remove_prefix(1);

    std::string out;
    constexpr std::string_view home_var = "$HOME";
    if (line.substr(0, home_var.size()) == home_var &&
        (line.size() == home_var.size() || line[home_var.size()] == '/' || line[home_var.size()] == '"')) {
        out.assign(home);
        line.remove_prefix(home_var.size());
    } else if (line.empty() || line.front() != '/') {
        return std::nullopt;
    }
    bool closed = false;
    while (!line.empty()) {
        char c = line.front();
        line.remove_prefix(1);
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '\\' && !line.empty()) {
            c = line.front();
            line.remove_prefix(1);
        }
        out.push_back(c);
    }
    if (!closed) return std::nullopt;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> user_dir_from(std::string_view file_text, std::string_view key, std::string_view home) {
    std::optional<std::string> found;
    while (!file_text.empty()) {
        const auto end = file_text.find('\n');
        const std::string_view line = file_text.substr(0, end);
        file_text.remove_prefix(end == std::string_view::npos ? file_text.size() : end + 1);
        if (auto dir = parse_line(line, key, home)) found = std::move(dir);
    }
    return found;
}

}  // namespace mistlane::os::detail
