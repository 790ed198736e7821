// The limit on new-window requests without a user gesture, alone and in the
// window shell's routing over the simulated back end.
#include "new_window_limit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_test_support.hpp"

namespace mistlane::shell {
namespace {

using namespace std::chrono_literals;
using detail::new_window_limit;

// Takes one limiter through a timeline, so each row depends on the rows before it. A span lasts 10
// s from the request that begins it: those at 0, 1 and 2 s go, those at 3, 4 and 9 s are dropped,
// and the one at 10 s begins a new span and reports the 3.
TEST(new_window_limit, a_burst_without_a_gesture_then_drops_counted_per_span) {
    struct step {
        const char* name;
        bool gesture;
        new_window_limit::clock::duration at;
        bool admitted;
        // Expected from the call that finds a span with drops in it over; otherwise admit() has to
        // leave its out value empty.
        std::optional<std::size_t> reported;  // dropped count said by this call
    };
    // The gesture at 5 s does not end the span, so the request at 9 s is still dropped. The
    // gesture at 25 s finds the span begun at 10 s over and reports its one drop, from 13 s,
    // though it is not itself held to the limit.
    const step steps[] = {
        {"first without a gesture", false, 0s, true, {}},
        {"second", false, 1s, true, {}},
        {"third", false, 2s, true, {}},
        {"fourth is dropped", false, 3s, false, {}},
        {"fifth is dropped", false, 4s, false, {}},
        {"a gesture always goes", true, 5s, true, {}},
        {"dropped again", false, 9s, false, {}},
        {"the span is over: three were dropped", false, 10s, true, 3},
        {"a new burst", false, 11s, true, {}},
        {"", false, 12s, true, {}},
        {"past it again", false, 13s, false, {}},
        {"a gesture ends a span without drops too", true, 25s, true, 1},
        {"nothing was dropped since", false, 40s, true, {}},
    };
    new_window_limit limit;
    // A made-up time instead of now() makes the steps repeat exactly, and the added hour keeps
    // every step away from a default time point.
    const auto t0 = new_window_limit::clock::time_point{} + 1h;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // New for each step, so that a count left by an earlier call cannot pass for this one's.
        std::optional<std::size_t> dropped;
        // With activation 0 the gesture flag alone decides; numbered activations are covered by
        // the next test.
        EXPECT_EQ(limit.admit(s.gesture, 0, t0 + s.at, dropped), s.admitted);
        EXPECT_EQ(dropped, s.reported);
    }
    EXPECT_EQ(limit.take_dropped(), std::nullopt);
    std::optional<std::size_t> dropped;
    // These calls stay inside the span begun at 40 s, and no later request ends it, so the count
    // has to be fetched with take_dropped(), which also resets it.
    for (int i = 0; i < 10; ++i) (void)limit.admit(false, 0, t0 + 41s, dropped);
    EXPECT_EQ(limit.take_dropped(), std::optional<std::size_t>(8));  // 40 s and two at 41 s went
    EXPECT_EQ(limit.take_dropped(), std::nullopt);
    EXPECT_EQ(detail::dropped_new_windows_line(8),
              "dropped 8 new-window requests without a user gesture (at most 3 within 10 s are handed on)");
}

// The first request that names an activation goes as a gesture and uses the number up. Later ones
// with that number count as if there were no gesture, so a loop run from one click gets 1 + 3
// requests through within a span, however many it makes.
TEST(new_window_limit, one_activation_admits_one_request_as_a_gesture) {
    struct step {
        const char* name;
        bool gesture;
        std::uint64_t activation;
        new_window_limit::clock::duration at;
        bool admitted;
    };
    // The last row does not go as a gesture, since activation 3 was used at 3 s; it goes because
    // the span begun at 0 s is over by 20 s and a new burst has room. The two rows with activation
    // 0 both go, as 0 does not tie one to the other.
    const step steps[] = {
        {"a click's first window.open", true, 1, 0s, true},
        // The rest of the same click's loop count as without a gesture: a
        // burst of three, then dropped.
        {"second of the click", true, 1, 0s, true},
        {"third", true, 1, 0s, true},
        {"fourth", true, 1, 0s, true},
        {"fifth is dropped", true, 1, 0s, false},
        {"sixth is dropped", true, 1, 1s, false},
        {"a new click goes", true, 2, 2s, true},
        {"and uses itself up", true, 2, 2s, false},
        {"a key press goes", true, 3, 3s, true},
        {"without a gesture: still dropped", false, 3, 4s, false},
        {"an activation the back end cannot name is its own", true, 0, 5s, true},
        {"", true, 0, 5s, true},
        {"the span is over: a burst again", true, 3, 20s, true},
    };
    new_window_limit limit;
    const auto t0 = new_window_limit::clock::time_point{} + 1h;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        std::optional<std::size_t> dropped;
        EXPECT_EQ(limit.admit(s.gesture, s.activation, t0 + s.at, dropped), s.admitted);
    }
}

TEST(new_window_limit, a_request_of_an_earlier_activation_than_one_used_has_no_gesture) {
    // A click's request that arrives after a later click's (the first
    // click's loop still running, say) may not use its click again.
    new_window_limit limit;
    const auto t0 = new_window_limit::clock::time_point{} + 1h;
    std::optional<std::size_t> dropped;
    // Uses 1 and then 2. A limiter that only compared with the last number used would take 1 for a
    // new input again. All calls share t0, so no span can end in between.
    ASSERT_TRUE(limit.admit(true, 1, t0, dropped));
    ASSERT_TRUE(limit.admit(true, 2, t0, dropped));
    // Activation 1 is used up: its requests take the burst and then drop.
    for (unsigned i = 0; i < new_window_limit::burst; ++i) {
        EXPECT_TRUE(limit.admit(true, 1, t0, dropped)) << i;
    }
    EXPECT_FALSE(limit.admit(true, 1, t0, dropped));
    EXPECT_FALSE(limit.admit(true, 2, t0, dropped));
    // A newer input goes as a gesture.
    EXPECT_TRUE(limit.admit(true, 3, t0, dropped));
}

// Looks at the limit from outside: hooked holds what was handed on, outcomes what the requesting
// page was told. The limit is kept per window, so the drops of "one" do not cost "two" its
// request.
TEST(new_window_limit, the_window_shell_hands_on_gestures_and_a_burst_per_window) {
    sim::simulator sim;
    std::vector<std::string> hooked;
    std::vector<sim::new_window_outcome> outcomes;
    builder b(sim.make_backend());
    // Fatal messages are ignored here; a failed set-up is read from the result of build_and_run
    // below.
    b.on_fatal([](std::string_view, std::string_view) {});
    b.setup([&](app_handle& app) -> result<void> {
        for (const char* label : {"one", "two"}) {
            window_settings s;
            s.label = label;
            s.title = label;
            s.content = local_content{"index.html"};
            // The hook keeps its own copy of label, because it runs after this loop has ended.
            s.on_new_window = [&, label = std::string(label)](new_window_request r) {
                hooked.push_back(label + " " + std::string(r.address.href()));
                return new_window_response::deny;
            };
            if (auto built = app.build_window(std::move(s)); !built) return fail(built.error().description);
        }
        return {};
    });
    sim.post([&] {
        window_features plain, gesture;
        gesture.user_gesture = true;
        for (int i = 0; i < 20; ++i)
            outcomes.push_back(sim.fire_new_window("one", "https://x.example/" + std::to_string(i), plain));
        outcomes.push_back(sim.fire_new_window("one", "https://x.example/click", gesture));
        // One click, many requests: the first is the click's, the others
        // are past the burst already.
        window_features clicked = gesture;
        clicked.activation = 7;
        for (int i = 0; i < 5; ++i)
            outcomes.push_back(sim.fire_new_window("one", "https://x.example/loop" + std::to_string(i), clicked));
        outcomes.push_back(sim.fire_new_window("two", "https://y.example/", plain));
        sim.user_close("one");
        sim.user_close("two");
    });
    auto ran = b.build_and_run(testing::test_manifest());
    ASSERT_TRUE(ran.has_value()) << ran.error().description;
    EXPECT_EQ(hooked, (std::vector<std::string>{"one https://x.example/0", "one https://x.example/1",
                                                "one https://x.example/2", "one https://x.example/click",
                                                "one https://x.example/loop0", "two https://y.example/"}));
    // 20 plain requests, 1 gesture, 5 from the loop and 1 from the other window. Six reached a
    // hook, so 21 were dropped, 17 plain and 4 from the loop.
    ASSERT_EQ(outcomes.size(), 27u);
    for (const auto& o : outcomes) {
        // A dropped request gets the same answer as one that the hook refused, so a page cannot
        // tell the two apart by it.
        EXPECT_EQ(o.response, new_window_response::deny);
        EXPECT_EQ(o.completions, 1);  // dropped ones are answered too
    }
}

}  // namespace
}  // namespace mistlane::shell
