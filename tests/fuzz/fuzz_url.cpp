// Parses arbitrary bytes as a URL, optionally against a base (the bytes
// after the first newline), and checks what must always hold: nothing
// crashes or trips a sanitizer, each component lies inside the href, and
// the href parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mistlane/url/url.hpp"

namespace url = mistlane::url;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_components(const url::url& u) {
    const std::string_view href = u.href();
    const char* begin = href.data();
    const char* end = begin + href.size();
    for (std::string_view part : {u.protocol(), u.username(), u.password(), u.host(), u.hostname(), u.port(),
                                  u.pathname(), u.search(), u.hash()}) {
        if (part.empty()) continue;
        check(part.data() >= begin && part.data() + part.size() <= end);
    }
    check(!u.protocol().empty() && u.protocol().back() == ':');
    check(u.search().empty() || u.search().front() == '?');
    check(u.hash().empty() || u.hash().front() == '#');
    (void)u.origin();
    // Idempotence: the serialisation parses to the same serialisation.
    auto again = url::parse(href);
    check(again.has_value());
    check(again->href() == href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
        if (auto u = url::parse(bytes)) check_components(*u);
        (void)url::domain_to_ascii(bytes, size % 2 == 0);
        return 0;
    }
    const std::string_view input = bytes.substr(0, nl);
    const std::string_view base_text = bytes.substr(nl + 1);
    auto base = url::parse(base_text);
    if (!base) return 0;
    check_components(*base);
    if (auto u = url::parse(input, &*base)) check_components(*u);
    return 0;
}
