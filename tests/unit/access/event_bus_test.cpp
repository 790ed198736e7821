#include <gtest/gtest.h>

#include <string>

#include "mistlane/shell/event_bus.hpp"

namespace mistlane::shell::access {
namespace {

TEST(EventBus, DeliversToListenersOfTheEventAndTarget) {
    event_bus bus;
    const auto a = bus.listen(listener_kind::page_event, "saved", "main");
    const auto b = bus.listen(listener_kind::page_event, "saved", "panel");
    const auto other = bus.listen(listener_kind::page_event, "closed", "main");
    const auto app = bus.listen(listener_kind::app_event, "saved", "main");
    ASSERT_TRUE(a && b && other && app);
    EXPECT_NE(*a, *b);

    EXPECT_EQ(bus.emit("saved", std::nullopt, json::value("x")), 2u);
    EXPECT_EQ(bus.emit("saved", std::string_view("panel"), json::value(7)), 1u);

    const json::array main = bus.take("main");
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(json::serialize(main[0]), R"({"event":"saved","id":)" + std::to_string(*a) + R"(,"payload":"x"})");
    const json::array panel = bus.take("panel");
    ASSERT_EQ(panel.size(), 2u);
    EXPECT_EQ(*panel[1].find("payload"), json::value(7));
    EXPECT_TRUE(bus.take("main").empty()) << "taking empties the queue";

    EXPECT_TRUE(bus.unlisten(listener_kind::page_event, "saved", *a, "main"));
    EXPECT_FALSE(bus.unlisten(listener_kind::page_event, "saved", *a, "main")) << "already gone";
    EXPECT_FALSE(bus.unlisten(listener_kind::page_event, "saved", *b, "main")) << "another web view's";
    EXPECT_FALSE(bus.unlisten(listener_kind::page_event, "saved", *app, "main")) << "wrong kind";
    EXPECT_EQ(bus.emit("saved", std::string_view("main"), json::value()), 0u);
}

TEST(EventBus, RejectsBadNamesAndBoundsQueuesAndListeners) {
    event_bus bus;
    for (const char* bad : {"", "has space", "quote\"", "\xc3\xa9"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(bus.listen(listener_kind::page_event, bad, "main"));
    }
    EXPECT_FALSE(bus.listen(listener_kind::page_event, std::string(257, 'a'), "main"));
    EXPECT_TRUE(bus.listen(listener_kind::page_event, std::string(256, 'a'), "main"));

    event_bus queued;
    ASSERT_TRUE(queued.listen(listener_kind::page_event, "tick", "main"));
    for (int i = 0; i < static_cast<int>(event_bus::max_queued_per_webview) + 5; ++i)
        queued.emit("tick", std::nullopt, json::value(i));
    const json::array got = queued.take("main");
    ASSERT_EQ(got.size(), event_bus::max_queued_per_webview);
    EXPECT_EQ(*got.front().find("payload"), json::value(5)) << "the oldest are dropped first";

    event_bus crowded;
    for (std::size_t i = 0; i < event_bus::max_listeners_per_webview; ++i)
        ASSERT_TRUE(crowded.listen(listener_kind::page_event, "e", "main"));
    EXPECT_FALSE(crowded.listen(listener_kind::page_event, "e", "main"));
    EXPECT_TRUE(crowded.listen(listener_kind::page_event, "e", "splash")) << "the limit is per web view";
}

}  // namespace
}  // namespace mistlane::shell::access
