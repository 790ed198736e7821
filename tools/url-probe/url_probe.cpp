// url-probe: parses addresses with the shell's URL library, for checking
// its answers against other implementations by hand or by script.
//
// Reads JSON lines on standard input: each a string (an input without a
// base) or a two-element array [input, base]. Writes one JSON object per
// line: the URL's components, or {"failure": "<description>"}. A line that
// is not one of those forms gives {"error": "<what is wrong>"}.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "mistlane/json/json.hpp"
#include "mistlane/url/url.hpp"

namespace json = mistlane::json;
namespace url = mistlane::url;

namespace {

json::value failure_object(std::string_view description) {
    json::value o{json::object{}};
    o.set("failure", std::string(description));
    return o;
}

json::value error_object(std::string description) {
    json::value o{json::object{}};
    o.set("error", std::move(description));
    return o;
}

json::value describe_line(std::string_view line) {
    auto parsed = json::parse(line);
    if (!parsed) return error_object(parsed.error().description);
    const json::value& v = *parsed;
    // The JSON reader has already replaced unpaired surrogates and invalid
    // UTF-8 with U+FFFD.
    std::optional<mistlane::result<url::url, url::failure>> r;
    if (v.is_string()) {
        r.emplace(url::parse(v.as_string()));
    } else if (v.is_array() && v.as_array().size() == 2 && v.as_array()[0].is_string() && v.as_array()[1].is_string()) {
        // A base that does not parse is a failure of its own (invalid base URL).
        r.emplace(url::parse(v.as_array()[0].as_string(), std::string_view(v.as_array()[1].as_string())));
    } else {
        return error_object("expected a string or an array [input, base]");
    }
    if (!*r) return failure_object(url::describe(r->error()));
    const url::url& u = **r;
    json::value o{json::object{}};
    o.set("href", u.href());
    o.set("origin", u.origin());
    o.set("protocol", u.protocol());
    o.set("username", u.username());
    o.set("password", u.password());
    o.set("host", u.host());
    o.set("hostname", u.hostname());
    o.set("port", u.port());
    o.set("pathname", u.pathname());
    o.set("search", u.search());
    o.set("hash", u.hash());
    return o;
}

}  // namespace

int main() {
#ifdef _WIN32
    // Bytes in and out as they are: no CR LF translation.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::ios::sync_with_stdio(false);
    std::string line;
    std::string out;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        out.clear();
        json::serialize_to(out, describe_line(line));
        out.push_back('\n');
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    std::fflush(stdout);
    return 0;
}
