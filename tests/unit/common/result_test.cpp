// The result type's propagation: and_then and transform pass a value on to
// the next step and an error through untouched, and a failed step's
// continuation never runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "mistlane/result.hpp"

namespace mistlane {
namespace {

result<int> parse_digit(const std::string& text) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') return fail("not a digit: " + text);
    return text[0] - '0';
}

result<int> halve(int n) {
    if (n % 2 != 0) return fail("odd: " + std::to_string(n));
    return n / 2;
}

TEST(Result, AndThenChainsValuesAndStopsAtTheFirstError) {
    struct row {
        const char* name;
        std::string input;
        bool ok;
        int value;
        std::string error;
    };
    const row rows[] = {
        {"both steps succeed", "8", true, 4, ""},
        {"the first step fails", "x", false, 0, "not a digit: x"},
        {"the second step fails", "7", false, 0, "odd: 7"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const result<int> out = parse_digit(r.input).and_then(halve);
        ASSERT_EQ(out.has_value(), r.ok);
        if (r.ok) {
            EXPECT_EQ(*out, r.value);
        } else {
            EXPECT_EQ(out.error().description, r.error);
        }
    }
}

TEST(Result, AndThenDoesNotRunItsContinuationAfterAnError) {
    int calls = 0;
    const result<int> failed = fail("first");
    const result<std::string> out = failed.and_then([&](int) -> result<std::string> {
        ++calls;
        return std::string("ran");
    });
    EXPECT_EQ(calls, 0);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().description, "first");
}

TEST(Result, TransformMapsTheValueToAnotherType) {
    const result<int> three = 3;
    const result<std::string> text = three.transform(
        [](int n) { return std::string(static_cast<std::size_t>(n), '*'); });
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "***");

    int calls = 0;
    const result<int> failed = fail("no number");
    const result<double> none = failed.transform([&](int n) {
        ++calls;
        return n * 1.5;
    });
    EXPECT_EQ(calls, 0);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().description, "no number");
}

TEST(Result, TransformToVoidRunsTheStepAndKeepsTheError) {
    int seen = 0;
    const result<void> done = result<int>(5).transform([&](int n) { seen = n; });
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, 5);

    const result<void> not_done = result<int>(fail("gone")).transform([&](int n) { seen = n * 2; });
    ASSERT_FALSE(not_done);
    EXPECT_EQ(not_done.error().description, "gone");
    EXPECT_EQ(seen, 5);
}

TEST(Result, AMoveOnlyValueMovesOnThroughBothSteps) {
    result<std::unique_ptr<int>> owned = std::make_unique<int>(41);
    result<int> out = std::move(owned)
                          .transform([](std::unique_ptr<int> p) {
                              ++*p;
                              return p;
                          })
                          .and_then([](std::unique_ptr<int> p) -> result<int> { return *p; });
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, 42);
}

TEST(Result, VoidResultChainsToAValueOrPassesItsError) {
    const result<void> ok;
    const result<int> next = ok.and_then([]() -> result<int> { return 7; });
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 7);
    const result<std::string> mapped = ok.transform([] { return std::string("mapped"); });
    ASSERT_TRUE(mapped);
    EXPECT_EQ(*mapped, "mapped");

    int calls = 0;
    const result<void> failed = fail("not ready");
    const result<int> after = failed.and_then([&]() -> result<int> {
        ++calls;
        return 1;
    });
    const result<void> after_void = failed.transform([&] { ++calls; });
    EXPECT_EQ(calls, 0);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().description, "not ready");
    ASSERT_FALSE(after_void);
    EXPECT_EQ(after_void.error().description, "not ready");
}

// Another error type passes through as it is, not as a description.
struct code_error {
    int code = 0;
};

TEST(Result, AnErrorOfAnotherTypeIsCarriedUnchanged) {
    const result<int, code_error> failed = unexpected<code_error>{{404}};
    const result<std::string, code_error> out = failed.and_then(
        [](int) -> result<std::string, code_error> { return std::string("found"); });
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, 404);
    const result<int, code_error> mapped = failed.transform([](int n) { return n + 1; });
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error().code, 404);
}

}  // namespace
}  // namespace mistlane
