#include <string>

#include <gtest/gtest.h>

#include "mistlane/os/handler_address.hpp"

namespace mistlane::os {
namespace {

// Addresses as the URL parser serialises them (it leaves these characters
// raw in opaque paths, queries and fragments), and what a handler gets.
TEST(handler_address, encodes_what_a_command_line_or_shell_could_split_on) {
    struct row_t {
        const char* name;
        std::string address;
        std::string handed_over;
    };
    const row_t rows[] = {
        {"plain web address unchanged", "https://example.com/a/b?c=d&e=f#g", "https://example.com/a/b?c=d&e=f#g"},
        {"mail address with query unchanged", "mailto:ana@example.com?subject=Hi%20there&cc=b@example.com",
         "mailto:ana@example.com?subject=Hi%20there&cc=b@example.com"},
        {"URL code points kept",
         "https://example.com/!$&'()*+,-./:;=?@_~#!$&'()*+,;=", "https://example.com/!$&'()*+,-./:;=?@_~#!$&'()*+,;="},
        {"existing escapes and a lone percent kept", "https://example.com/%41%zz?%", "https://example.com/%41%zz?%"},
        {"quote ends the argument", "tel:+1\" /injected \"second arg", "tel:+1%22%20/injected%20%22second%20arg"},
        {"every split character in a mail path", "mailto:a b\"c<d>e\\f^g`h{i|j}k@example.com",
         "mailto:a%20b%22c%3Cd%3Ee%5Cf%5Eg%60h%7Bi%7Cj%7Dk@example.com"},
        {"query and fragment of a web address", "https://x.test/p|q?a=\\|{}^`#f\\|{}^",
         "https://x.test/p%7Cq?a=%5C%7C%7B%7D%5E%60#f%5C%7C%7B%7D%5E"},
        {"controls and delete",
         "tel:1\t2\n3\r4\x01"
         "5\x1f"
         "6\x7f"
         "7",
         "tel:1%092%0A3%0D4%015%1F6%7F7"},
        {"C1 control",
         "mailto:a\xC2\x85"
         "b@x.test",
         "mailto:a%C2%85b@x.test"},
        {"other non-ASCII kept", "https://example.com/\xC3\xA9\xC2\xA0", "https://example.com/\xC3\xA9\xC2\xA0"},
        {"shell operators in a path", "tel:123|sh;`id`", "tel:123%7Csh;%60id%60"},
        {"credentials, IPv6 host and port untouched", "https://u:p@[::1]:8443/a b", "https://u:p@[::1]:8443/a%20b"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto safe = handler_address(row.address);
        ASSERT_TRUE(safe) << safe.error().text;
        EXPECT_EQ(*safe, row.handed_over);
        // A second pass changes nothing: what was made safe stays as it is.
        auto again = handler_address(*safe);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *safe);
    }
}

TEST(handler_address, refuses_what_cannot_be_made_safe_without_changing_it) {
    struct row_t {
        const char* name;
        std::string address;
        std::string text;
    };
    const row_t rows[] = {
        {"NUL inside", std::string("https://a.example/\0x", 20), "strings passed to WinAPI cannot contain NULs"},
        {"braces in a domain", "http://a{b,c}.example/", std::string(unsafe_host_refusal)},
        {"backtick in a domain", "http://a`id`.example/x", std::string(unsafe_host_refusal)},
        {"opaque host", "mailto://x|y/", std::string(unsafe_host_refusal)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto safe = handler_address(row.address);
        ASSERT_FALSE(safe);
        EXPECT_EQ(safe.error().text, row.text);
        EXPECT_EQ(safe.error().os_code, 0);
    }
}

}  // namespace
}  // namespace mistlane::os
