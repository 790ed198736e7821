#include "start_address.hpp"

#include <string>
#include <variant>

#include "mistlane/build_settings.hpp"

namespace mistlane::shell {
namespace {

std::optional<std::string> host_of(const url::url& address) {
    if (auto host = address.host_text()) return std::string(*host);
    return std::nullopt;
}

url::url parse_default() {
    auto parsed = url::parse(build::default_start_url);
    if (!parsed) os::fatal("the default start URL is a valid URL", url::describe(parsed.error()));
    return *std::move(parsed);
}

}  // namespace

start_address resolve_start_address(const os::env_value& value, const diag_sink& sink) {
    // Not set, or not Unicode: the default, without a line.
    const auto* text = std::get_if<os::env_text>(&value);
    if (text == nullptr) {
        url::url address = parse_default();
        auto host = host_of(address);
        return {std::move(address), std::move(host)};
    }
    // The value is parsed as it is; the parser itself strips the leading and
    // trailing C0 controls and spaces and the tabs and newlines inside.
    auto parsed = url::parse(text->utf8);
    if (parsed) {
        auto host = host_of(*parsed);
        return {*std::move(parsed), std::move(host)};
    }
    const std::string_view reason = url::describe(parsed.error());
    if (sink) {
        std::string line;
        line.reserve(64 + reason.size() + build::default_start_url.size());
        line.append(start_url_variable)
            .append(" is not a URL (")
            .append(reason)
            .append("); opening ")
            .append(build::default_start_url)
            .append(" instead");
        sink(line);
    }
    url::url address = parse_default();
    auto host = host_of(address);
    return {std::move(address), std::move(host)};
}

start_address resolve_start_address_from_environment() {
    return resolve_start_address(os::read_env(start_url_variable));
}

}  // namespace mistlane::shell
