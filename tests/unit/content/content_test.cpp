// The embedded content table and the default window icon as compiled in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "mistlane/content/embedded.hpp"
#include "mistlane/shell/brotli.hpp"

namespace mistlane {
namespace {

TEST(EmbeddedTable, HoldsExactlyTheSplashPageUnderItsKey) {
    const auto& table = content::embedded_table();
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].key, "/index.html");
    EXPECT_FALSE(table.entries[0].compressed.empty());
}

TEST(EmbeddedTable, LookupMatchesKeysExactly) {
    struct row {
        const char* name;
        std::string key;
        bool found;
    };
    const row rows[] = {
        {"the key", "/index.html", true},
        {"without the leading slash", "index.html", false},
        {"root", "/", false},
        {"empty", "", false},
        {"other case", "/INDEX.HTML", false},
        {"trailing slash", "/index.html/", false},
        {"longer", "/index.htmlx", false},
        {"prefix", "/index.htm", false},
        {"embedded NUL", std::string("/index.html\0", 12), false},
    };
    const auto& table = content::embedded_table();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto found = table.lookup(r.key);
        ASSERT_EQ(found.has_value(), r.found);
        if (r.found) {
            EXPECT_EQ(found->data(), table.entries[0].compressed.data());
            EXPECT_EQ(found->size(), table.entries[0].compressed.size());
        }
    }
}

TEST(EmbeddedTable, StreamExpandsToThePageByteForByte) {
    const auto stream = content::embedded_table().lookup("/index.html");
    ASSERT_TRUE(stream.has_value());
    // An exactly sized copy, so a sanitizer sees any read past the end.
    const std::vector<std::uint8_t> exact(stream->begin(), stream->end());
    const auto page = shell::brotli::expand(exact);
    ASSERT_TRUE(page) << page.error().description;
    EXPECT_EQ(*page, fixtures::as_text(fixtures::splash_page()));
    EXPECT_LT(exact.size(), page->size() / 2) << "the page is stored compressed";
}

TEST(DefaultWindowIcon, IsThe32By32ProgramIconAsStraightRgba) {
    const auto icon = content::default_window_icon();
    const auto reference = fixtures::icon_32_rgba();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    ASSERT_EQ(reference.size(), 4096u) << "the reference decode has the wrong size";

    // The top row first: rows run from the top.
    EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.begin() + 128, reference.begin()));
    EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), reference.begin()));

    // The artwork has a transparent margin and an opaque cream tile, so the
    // comparison is not between two blank images.
    const auto pixel = [&](int x, int y) { return icon.rgba.subspan((y * 32 + x) * 4, 4); };
    EXPECT_EQ(pixel(0, 0)[3], 0);
    EXPECT_EQ(pixel(16, 3)[3], 255);
    EXPECT_EQ(pixel(16, 3)[0], 0xf5);
    EXPECT_EQ(pixel(16, 3)[1], 0xf0);
    EXPECT_EQ(pixel(16, 3)[2], 0xe8);
}

TEST(DefaultWindowIcon, StaysInPlace) {
    // Read-only data referred to, not a fresh copy per call.
    EXPECT_EQ(content::default_window_icon().rgba.data(), content::default_window_icon().rgba.data());
    EXPECT_EQ(&content::embedded_table(), &content::embedded_table());
}

}  // namespace
}  // namespace mistlane
