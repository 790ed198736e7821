// Brotli expansion: whole streams only, errors as values, a bounded output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"
#include "mistlane/content/embedded.hpp"
#include "mistlane/shell/brotli.hpp"

namespace mistlane {
namespace {

namespace brotli = shell::brotli;

std::vector<std::uint8_t> copy(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

TEST(BrotliExpand, ExpandsWholeStreams) {
    struct row {
        const char* name;
        std::span<const std::uint8_t> stream;
        std::span<const std::uint8_t> body;
    };
    const row rows[] = {
        {"text", fixtures::plain_stream(), fixtures::plain_body()},
        {"empty", fixtures::empty_stream(), fixtures::empty_body()},
        {"binary", fixtures::png_stream(), fixtures::png_body()},
        {"the page", content::embedded_table().entries[0].compressed, fixtures::page_body()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto exact = copy(r.stream);
        const auto out = brotli::expand(exact);
        ASSERT_TRUE(out) << out.error().description;
        EXPECT_TRUE(*out == fixtures::as_text(r.body));
    }
}

TEST(BrotliExpand, RejectsEveryTruncation) {
    // Each proper prefix of the page's stream, each in a buffer of exactly
    // its size.
    const auto stream = content::embedded_table().entries[0].compressed;
    for (std::size_t n = 0; n < stream.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<std::uint8_t> prefix(stream.begin(), stream.begin() + n);
        const auto out = brotli::expand(prefix);
        EXPECT_FALSE(out);
    }
}

TEST(BrotliExpand, RejectsMalformedInput) {
    auto trailing = copy(fixtures::plain_stream());
    trailing.push_back(0);
    auto flipped = copy(content::embedded_table().entries[0].compressed);
    flipped[flipped.size() / 2] ^= 0xFF;
    flipped[flipped.size() / 3] ^= 0x0F;
    auto doubled = copy(fixtures::plain_stream());
    const auto again = copy(fixtures::plain_stream());
    doubled.insert(doubled.end(), again.begin(), again.end());

    struct row {
        const char* name;
        std::vector<std::uint8_t> stream;
        const char* says;
    };
    const row rows[] = {
        {"data after the stream", trailing, "after the end"},
        {"two streams", doubled, "after the end"},
        {"reserved window bits", {0x11}, "corrupt"},
        {"garbage", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {"flipped bits in the page", flipped, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto out = brotli::expand(r.stream);
        ASSERT_FALSE(out);
        EXPECT_NE(out.error().description.find(r.says), std::string::npos) << out.error().description;
    }
}

TEST(BrotliExpand, StopsAtTheOutputLimit) {
    const auto stream = copy(fixtures::png_stream());
    const std::size_t size = fixtures::png_body().size();
    const auto at_limit = brotli::expand(stream, size);
    ASSERT_TRUE(at_limit) << at_limit.error().description;
    EXPECT_EQ(at_limit->size(), size);

    const auto below = brotli::expand(stream, size - 1);
    ASSERT_FALSE(below);
    EXPECT_NE(below.error().description.find("beyond"), std::string::npos);
    EXPECT_FALSE(brotli::expand(stream, 0));
}

}  // namespace
}  // namespace mistlane
