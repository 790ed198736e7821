// The manifest record: its compiled-in values, the semantic version parser
// and the content table's exact lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mistlane/build_settings.hpp"
#include "mistlane/content/embedded.hpp"
#include "mistlane/manifest/manifest.hpp"

namespace mistlane::manifest {
namespace {

TEST(semver, parses_valid_texts_and_prints_them_back) {
    struct row {
        std::string text;
        semver expected;
    };
    const std::vector<row> rows = {
        {"0.2.1", {0, 2, 1, "", ""}},
        {"0.0.0", {0, 0, 0, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
        {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
        {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
        {"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
        {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
        {"1.0.0-0a", {1, 0, 0, "0a", ""}},  // alphanumeric: a leading zero is fine
        {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
        {"1.0.0+001", {1, 0, 0, "", "001"}},  // build metadata may have leading zeros
        {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
        {"1.0.0+21AF26D3---117B344092BD", {1, 0, 0, "", "21AF26D3---117B344092BD"}},
        {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        auto v = semver::parse(r.text);
        ASSERT_TRUE(v.has_value()) << v.error().description;
        EXPECT_EQ(*v, r.expected);
        EXPECT_EQ(v->to_string(), r.text);
    }
}

TEST(semver, refuses_invalid_texts) {
    const std::vector<std::string> rows = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "v1.2.3",
        " 1.2.3",
        "1.2.3 ",
        "1.2.3-",
        "1.2.3+",
        "1.2.3-01",
        "1.2.3-a..b",
        "1.2.3-a.",
        "1.2.3+a..b",
        "1.2.3-a$b",
        "1.2.3+a_b",
        "1.2.-3",
        "-1.2.3",
        "1..3",
        "1.2.x",
        "18446744073709551616.0.0",
        "1.2.3-é",
    };
    for (const auto& text : rows) {
        SCOPED_TRACE(text);
        // An exactly sized copy, so that a read past the end is caught.
        std::vector<char> buffer(text.begin(), text.end());
        auto v = semver::parse(std::string_view(buffer.data(), buffer.size()));
        EXPECT_FALSE(v.has_value());
        if (!v) {
            EXPECT_FALSE(v.error().description.empty());
        }
    }
}

TEST(content_table, lookup_matches_whole_keys_only) {
    static constexpr std::array<std::uint8_t, 3> page = {1, 2, 3};
    static constexpr std::array<std::uint8_t, 1> style = {9};
    const std::array<content_entry, 2> entries = {{{"/index.html", page}, {"/app.css", style}}};
    const content_table table{entries};
    struct row {
        std::string key;
        std::optional<std::size_t> size;
    };
    const std::vector<row> rows = {
        {"/index.html", 3},
        {"/app.css", 1},
        {"index.html", std::nullopt},
        {"/index.htm", std::nullopt},
        {"/index.html/", std::nullopt},
        {"/INDEX.HTML", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        auto found = table.lookup(r.key);
        ASSERT_EQ(found.has_value(), r.size.has_value());
        if (found) {
            EXPECT_EQ(found->size(), *r.size);
        }
    }
    EXPECT_EQ(table.lookup("/index.html")->data(), page.data());  // referred to in place
}

TEST(create_manifest, holds_the_compiled_in_values) {
    const content_table& table = content::embedded_table();
    const rgba_image icon = content::default_window_icon();
    const manifest m = create_manifest(table, icon);

    EXPECT_EQ(m.product_name, "Mistlane");
    EXPECT_EQ(m.version_text, "0.2.1");
    EXPECT_EQ(m.identifier, build::identifier);
    EXPECT_EQ(m.package.name, "Mistlane");
    EXPECT_EQ(m.package.version, (semver{0, 2, 1, "", ""}));
    EXPECT_EQ(m.package.version.to_string(), "0.2.1");
    EXPECT_EQ(m.package.authors, "Mistlane");
    EXPECT_EQ(m.package.description, "Mistlane desktop shell");
    EXPECT_EQ(m.package.code_name, "mistlane-desktop");

    // The table and the icon are referred to, never copied.
    EXPECT_EQ(m.content.entries.data(), table.entries.data());
    EXPECT_EQ(m.content.entries.size(), table.entries.size());
    auto page = m.content.lookup("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->data(), table.lookup("/index.html")->data());
    EXPECT_FALSE(m.content.lookup("index.html").has_value());
    EXPECT_EQ(m.default_window_icon.rgba.data(), icon.rgba.data());
    EXPECT_EQ(m.default_window_icon.width, 32u);
    EXPECT_EQ(m.default_window_icon.height, 32u);
    EXPECT_EQ(m.default_window_icon.rgba.size(), 4096u);
    EXPECT_TRUE(m.script_hashes.empty());

    const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                            "icons/icon.icns", "icons/icon.ico"};
    EXPECT_EQ(m.packaging_icons, icons);

    EXPECT_FALSE(m.security.csp.has_value());
    EXPECT_FALSE(m.security.dev_csp.has_value());
    EXPECT_FALSE(m.security.freeze_prototype);
    EXPECT_FALSE(m.security.local_file_protocol);
    EXPECT_FALSE(m.security.isolation_pattern);
    EXPECT_TRUE(m.security.extra_headers.empty());
    EXPECT_FALSE(m.window_shell.declares_windows);
    EXPECT_FALSE(m.window_shell.tray_icon);
    EXPECT_FALSE(m.window_shell.global_scripting_object);
    EXPECT_FALSE(m.window_shell.component_settings);
    EXPECT_NE(m.permissions, nullptr);
}

TEST(create_manifest, carries_the_window_icon_set_by_reference) {
    const auto set = content::window_icon_set();
#ifdef _WIN32
    // The Windows program's windows take their icons from its icon resource.
    const std::vector<std::uint32_t> sizes = {32};
#else
    const std::vector<std::uint32_t> sizes = {16, 24, 32, 48, 64, 128, 256};
#endif
    ASSERT_EQ(set.size(), sizes.size());
    const rgba_image icon = content::default_window_icon();
    for (std::size_t i = 0; i < set.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(set[i].width, sizes[i]);
        EXPECT_EQ(set[i].height, sizes[i]);
        ASSERT_EQ(set[i].rgba.size(), std::size_t{sizes[i]} * sizes[i] * 4);
        if (sizes[i] == 32) {
            // The same artwork as the default window icon, from the same file.
            EXPECT_TRUE(std::equal(set[i].rgba.begin(), set[i].rgba.end(), icon.rgba.begin()));
        }
        // Not an empty image: the artwork has opaque pixels.
        bool opaque = false;
        for (std::size_t p = 3; p < set[i].rgba.size() && !opaque; p += 4) opaque = set[i].rgba[p] == 255;
        EXPECT_TRUE(opaque);
    }
    const manifest m = create_manifest(content::embedded_table(), icon, set);
    EXPECT_EQ(m.window_icon_set.data(), set.data());
    EXPECT_EQ(m.window_icon_set.size(), set.size());
}

}  // namespace
}  // namespace mistlane::manifest
