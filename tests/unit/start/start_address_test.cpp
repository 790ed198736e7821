#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mistlane/build_settings.hpp"
#include "mistlane/url/url.hpp"
#include "start_address.hpp"

namespace mistlane::shell {
namespace {

const std::string default_href(build::default_start_url);
const std::string default_host(build::web_host);

std::string fallback_line(const char* reason) {
    return std::string("MISTLANE_DESKTOP_URL is not a URL (") + reason + "); opening " + default_href + " instead";
}

struct start_row {
    const char* name;
    os::env_value value;
    std::string href;
    std::optional<std::string> host;
    std::vector<std::string> lines;
};

os::env_value text(std::string s) { return os::env_text{std::move(s)}; }

TEST(resolve_start_address, follows_the_variable_or_falls_back_to_the_default) {
    const start_row rows[] = {
        {"unset", os::env_not_set{}, default_href, default_host, {}},
        {"not_unicode", os::env_not_unicode{}, default_href, default_host, {}},
        {"empty", text(""), default_href, default_host, {fallback_line("relative URL without a base")}},
        {"spaces_only", text("   "), default_href, default_host, {fallback_line("relative URL without a base")}},
        {"spaces_around_valid", text("  http://localhost:3000/app  "), "http://localhost:3000/app", "localhost", {}},
        {"tab_and_newline_inside", text("http://local\thost:3000/\n"), "http://localhost:3000/", "localhost", {}},
        {"local_server_with_port", text("http://localhost:5173/"), "http://localhost:5173/", "localhost", {}},
        {"ipv6_loopback_with_port", text("https://[::1]:8443/"), "https://[::1]:8443/", "[::1]", {}},
        {"host_colon_port_is_a_scheme", text("localhost:3000"), "localhost:3000", std::nullopt, {}},
        {"about_blank", text("about:blank"), "about:blank", std::nullopt, {}},
        {"upper_case_host_lowered",
         text("HTTPS://App.Example.COM/x"),
         "https://app.example.com/x",
         "app.example.com",
         {}},
        {"port_out_of_range",
         text("http://example.com:99999/"),
         default_href,
         default_host,
         {fallback_line("invalid port number")}},
        {"unclosed_ipv6", text("http://[::1/"), default_href, default_host, {fallback_line("invalid IPv6 address")}},
        {"special_scheme_without_host", text("https://"), default_href, default_host, {fallback_line("empty host")}},
        {"bad_ipv4", text("http://1.2.3.256/"), default_href, default_host, {fallback_line("invalid IPv4 address")}},
        {"space_in_host",
         text("http://exa mple/"),
         default_href,
         default_host,
         {fallback_line("invalid domain character")}},
        {"space_in_an_opaque_host",
         text("foo://exa mple/"),
         default_href,
         default_host,
         {fallback_line("invalid domain character")}},
        {"user_name_without_host", text("http://user@/"), default_href, default_host, {fallback_line("empty host")}},
        {"user_name_without_host_other_scheme",
         text("foo://user@/"),
         default_href,
         default_host,
         {fallback_line("empty host")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> lines;
        const start_address got = resolve_start_address(row.value,
                                                        [&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(got.address.href(), row.href);
        EXPECT_EQ(got.host, row.host);
        EXPECT_EQ(lines, row.lines);
    }
}

TEST(resolve_start_address, the_default_is_the_web_app_home_on_the_first_allowed_host) {
    const start_address got = resolve_start_address(os::env_not_set{}, nullptr);
    EXPECT_EQ(got.address.scheme(), "https");
    EXPECT_EQ(got.address.hostname(), build::allowed_hosts[0]);
    EXPECT_EQ(got.address.port(), "");
    EXPECT_EQ(got.address.pathname(), "/");
    EXPECT_EQ(got.address.search(), "?app=desktop");
    EXPECT_EQ(got.address.hash(), "");
    EXPECT_EQ(got.address.href(), build::default_start_url);
}

TEST(resolve_start_address, international_host_becomes_punycode) {
    std::vector<std::string> lines;
    const start_address got = resolve_start_address(text("http://m\xC3\xBCnchen.example:8080/"),
                                                    [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(got.address.href(), "http://xn--mnchen-3ya.example:8080/");
    EXPECT_EQ(got.host, "xn--mnchen-3ya.example");
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace mistlane::shell
