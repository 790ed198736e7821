// The limits on diagnostic lines: addresses cut, repeats dropped and counted.
#include "common/diag_limit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mistlane::os::detail {
namespace {

using namespace std::chrono_literals;
using lines = std::vector<std::string>;

// Opens the note left where an address was cut; the number of bytes removed and "bytes cut]"
// follow it.
const std::string marker = "\xE2\x80\xA6[";

TEST(cut_addresses, cuts_long_addresses_and_leaves_the_rest) {
    // With "nope:" in front, this tail makes an address 5 bytes over the limit, so
    // max_address_bytes - 5 of its bytes stay and the note says 5.
    const std::string long_tail(max_address_bytes, 'x');
    const std::string at_limit = "https://" + std::string(max_address_bytes - 8, 'a');
    struct row {
        const char* name;
        std::string text;
        std::string expected;
    };
    // In the UTF-8 row, "a:" and the b's fill max_address_bytes - 1 bytes, so the two-byte
    // character would straddle the limit. The cut moves back before it, and its 2 bytes plus the z
    // make the 3 reported.
    const row rows[] = {
        {"short line", "off-origin navigation: https://example.com/", "off-origin navigation: https://example.com/"},
        {"address at the limit", "go " + at_limit, "go " + at_limit},
        {"one byte over", "go " + at_limit + "b", "go " + at_limit + marker + "1 bytes cut]"},
        {"every address in the line",
         "could not open nope:" + long_tail + " externally: Not allowed to open url nope:" + long_tail,
         "could not open nope:" + long_tail.substr(0, max_address_bytes - 5) + marker +
             "5 bytes cut] externally: "
             "Not allowed to open url nope:" +
             long_tail.substr(0, max_address_bytes - 5) + marker + "5 bytes cut]"},
        {"a long word that is no address", "t0 " + std::string(5000, 'a'), "t0 " + std::string(5000, 'a')},
        {"a digit first is no scheme", "0x:" + long_tail, "0x:" + long_tail},
        {"never half a UTF-8 sequence", "a:" + std::string(max_address_bytes - 3, 'b') + "\xC3\xA9z",
         "a:" + std::string(max_address_bytes - 3, 'b') + marker + "3 bytes cut]"},
        {"blanks kept as they were", "  a\tb  ", "  a\tb  "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(cut_addresses(r.text), r.expected);
    }
}

TEST(repeat_limiter, lets_a_few_copies_through_and_counts_the_rest) {
    repeat_limiter limiter;
    // Times are handed to admit instead of being read from the clock, so windows can pass without
    // sleeping.
    const auto t0 = repeat_limiter::clock::time_point{} + 1h;
    lines written;
    // One admit may return nothing, the line itself, or owed summaries followed by the line;
    // written gathers them all in order.
    auto admit = [&](const std::string& line, repeat_limiter::clock::duration at) {
        for (auto& l : limiter.admit(line, t0 + at)) written.push_back(std::move(l));
    };
    // The copies span 0 to 490 ms, inside one window: 5 go through and 45 are dropped.
    for (int i = 0; i < 50; ++i) admit("could not open nope:x externally: no", i * 10ms);
    admit("another line", 600ms);
    EXPECT_EQ(written.size(), repeat_limiter::max_repeats + 1);
    EXPECT_EQ(written.back(), "another line");

    // The window has passed: the count is said before the next line.
    written.clear();
    // The dropped line need not come again: a different line is enough to bring out its count.
    admit("another line", 11s);
    EXPECT_EQ(written, (lines{"dropped 45 repeats of: could not open nope:x externally: no", "another line"}));

    // A new window lets copies through again; flush says what is owed.
    written.clear();
    // 5 of these 7 pass, which leaves 2 for flush to report.
    for (int i = 0; i < 7; ++i) admit("could not open nope:x externally: no", 12s);
    EXPECT_EQ(written.size(), repeat_limiter::max_repeats);
    EXPECT_EQ(limiter.flush(), (lines{"dropped 2 repeats of: could not open nope:x externally: no"}));
    // Reporting a count also clears it, so a second flush has nothing to say.
    EXPECT_TRUE(limiter.flush().empty());
}

TEST(repeat_limiter, distinct_lines_are_not_limited_and_the_oldest_is_forgotten) {
    repeat_limiter limiter;
    const auto t0 = repeat_limiter::clock::time_point{} + 1h;
    std::size_t written = 0;
    // By the time a line comes round again, 99 others have passed and it is no longer remembered,
    // so its copy counts as a first one.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 100; ++i) written += limiter.admit("line " + std::to_string(i), t0).size();
    // 100 distinct lines, 16 remembered: every copy goes out.
    EXPECT_EQ(written, 300u);

    // A line dropped as a repeat and then pushed out of the table still has
    // its count said.
    repeat_limiter second;
    // 5 of the 8 copies pass and 3 are owed.
    for (int i = 0; i < 8; ++i) (void)second.admit("same", t0);
    lines out;
    // This many new lines fill the whole table, which forces "same" out while its count is still
    // unreported.
    for (std::size_t i = 0; i < repeat_limiter::tracked_lines; ++i)
        for (auto& l : second.admit("other " + std::to_string(i), t0)) out.push_back(l);
    ASSERT_FALSE(out.empty());
    // Only the presence of the summary is checked, not which admit returned it.
    EXPECT_NE(std::find(out.begin(), out.end(), "dropped 3 repeats of: same"), out.end());
}

TEST(repeat_limiter, a_summary_names_a_long_line_briefly) {
    repeat_limiter limiter;
    const auto t0 = repeat_limiter::clock::time_point{} + 1h;
    const std::string line = "could not open nope:" + std::string(900, 'q') + " externally: " + std::string(2000, 'r');
    // Six copies are one more than may pass, so exactly one is owed.
    for (int i = 0; i < 6; ++i) (void)limiter.admit(line, t0);
    const lines owed = limiter.flush();
    ASSERT_EQ(owed.size(), 1u);
    // The summary quotes only the first summary_bytes bytes of the line and marks the shortening;
    // the count keeps the word "repeats" even for 1.
    EXPECT_EQ(owed[0], "dropped 1 repeats of: " + line.substr(0, repeat_limiter::summary_bytes) + "\xE2\x80\xA6");
}

}  // namespace
}  // namespace mistlane::os::detail
