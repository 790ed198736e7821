// libFuzzer target: the local-content responder over arbitrary request
// addresses, against the embedded table and against a table whose stream is
// damaged by the input; and Brotli expansion of arbitrary bytes with a small
// output limit. Nothing may crash or trip a sanitizer, and the answers keep
// their shape: 200 with the page or 500 with "asset not found: ".
//
// Links: mistlane_local_content, mistlane_content (which bring the manifest
// and the Brotli decoder).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mistlane/content/embedded.hpp"
#include "mistlane/shell/brotli.hpp"
#include "mistlane/shell/local_content.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

const std::string& page() {
    static const std::string text = [] {
        auto expanded = mistlane::shell::brotli::expand(mistlane::content::embedded_table().entries[0].compressed);
        check(expanded.has_value());
        return std::move(*expanded);
    }();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace responder = mistlane::shell::local_responder;
    const std::string_view origin = "mistlane://localhost";
    const std::string_view address(reinterpret_cast<const char*>(data), size);

    // 1. Any address on the embedded table: always the page.
    const auto r = responder::respond(mistlane::content::embedded_table(), {}, address, origin);
    check(r.status == 200 && r.body == page());
    check(r.headers.size() == 2 && r.headers[0].second == origin && r.headers[1].first == "content-type");

    // 2. The input as a stream: expansion with a small limit never grows
    //    past it and fails cleanly otherwise.
    const std::vector<std::uint8_t> stream(data, data + size);  // exactly sized
    const auto expanded = mistlane::shell::brotli::expand(stream, 1 << 16);
    if (expanded) check(expanded->size() <= (1 << 16));

    // 3. The input as the table's stream: 200 only if it expands, else 500.
    const mistlane::manifest::content_entry entries[] = {{"/index.html", stream}};
    const mistlane::manifest::content_table table{entries};
    const auto damaged = responder::respond(table, {}, "mistlane://localhost/a/", origin);
    if (damaged.status == 500) {
        check(damaged.body == "asset not found: a");
    } else {
        check(damaged.status == 200);
    }
    return 0;
}
