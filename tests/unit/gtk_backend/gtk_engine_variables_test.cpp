// Which of the engine's variables the GTK back end sets for a machine, before
// GTK and WebKit start: its rendering path.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gtk_engine_variables.hpp"

namespace mistlane::shell::gtk {
namespace {

using variables = std::vector<std::pair<std::string, std::string>>;

engine_facts machine(bool user_chose, bool usable_render_node, bool x11, bool nvidia) {
    engine_facts f;
    f.user_chose = user_chose;
    f.usable_render_node = usable_render_node;
    f.x11 = x11;
    f.nvidia = nvidia;
    return f;
}

TEST(EngineVariables, FollowTheMachineAndLeaveTheUsersChoiceAlone) {
    const variables renderer_off = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
    struct row {
        const char* name;
        engine_facts facts;
        variables expected;
    };
    const std::vector<row> rows = {
        {"no render node at all (a virtual machine, Xvfb)", machine(false, false, true, false), renderer_off},
        {"the same on Wayland", machine(false, false, false, false), renderer_off},
        {"a GPU: the engine's defaults", machine(false, true, true, false), {}},
        {"a GPU on Wayland with NVIDIA's driver: the engine's defaults", machine(false, true, false, true), {}},
        {"NVIDIA's driver under X11: renderer off", machine(false, true, true, true), renderer_off},
        {"the user chose: nothing, even without a render node", machine(true, false, true, false), {}},
        {"the user chose on an NVIDIA X11 desktop: nothing", machine(true, true, true, true), {}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(engine_variables(r.facts), r.expected) << r.name;
    }
}

}  // namespace
}  // namespace mistlane::shell::gtk
