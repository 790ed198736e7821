// A JavaScript context of this process, kept, used and dropped, without a
// display. The bridge shares the context a page's message came with with
// the reply it owes, builds the answer in it when the core answers, and
// then lets both go; the engine the context ran on is torn down with it.
#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <functional>
#include <memory>
#include <string>

#include "g_ref_ptr.hpp"

namespace mistlane::shell::gtk {
namespace {

TEST(ScriptContext, AContextKeptForAReplyTakesItsEngineDownWhenDropped) {
    gpointer machine = nullptr;
    std::string answered;
    {
        auto shared_context = std::make_shared<gobject_ptr<JSCContext>>(adopt(jsc_context_new()));
        ASSERT_TRUE(*shared_context);
        machine = jsc_context_get_virtual_machine(shared_context->get());
        ASSERT_NE(machine, nullptr);
        g_object_add_weak_pointer(G_OBJECT(machine), &machine);
        std::weak_ptr<gobject_ptr<JSCContext>> watched = shared_context;
        // The reply, as the bridge hands it to the core: it answers later.
        std::function<void(const std::string&)> reply = [shared_context, &answered](const std::string& text) {
            auto value = adopt(jsc_value_new_string(shared_context->get(), text.c_str()));
            auto json = adopt(jsc_value_to_json(value.get(), 0));
            answered = json.get();
        };
        shared_context.reset();
        reply("ok");
        reply = nullptr;
        EXPECT_TRUE(watched.expired());
    }
    EXPECT_EQ(answered, "\"ok\"");
    // The last context gone, its machine went with it: the engine's own
    // teardown ran here, in this process, and the program goes on.
    EXPECT_EQ(machine, nullptr);
    auto again = adopt(jsc_context_new());
    auto sum = adopt(jsc_context_evaluate(again.get(), "40 + 2", -1));
    EXPECT_EQ(jsc_value_to_int32(sum.get()), 42);
}

}  // namespace
}  // namespace mistlane::shell::gtk
