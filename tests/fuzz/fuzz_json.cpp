// Feeds arbitrary bytes to the JSON reader (the page bridge reads page
// messages with it). Checks: nothing crashes or trips a sanitizer; what is
// written is valid UTF-8 and reads back to the same value; writing that
// value again gives the same text; a parse under a value limit agrees with
// the unlimited one, or fails for that limit alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mistlane/json/json.hpp"

namespace json = mistlane::json;

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = json::parse(text);
    auto limited = json::parse(text, json::parse_limits{size, 24});
    if (limited) {
        check(v.has_value() && *limited == *v);
    } else if (v) {
        check(limited.error().description.starts_with("too many values at offset "));
    }
    if (!v) {
        check(!v.error().description.empty());
        return 0;
    }
    const std::string once = json::serialize(*v);
    check(json::to_valid_utf8(once) == once);
    auto again = json::parse(once);
    check(again.has_value());
    check(*again == *v);
    check(json::serialize(*again) == once);
    return 0;
}
