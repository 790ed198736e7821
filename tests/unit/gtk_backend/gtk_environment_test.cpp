// Which of the engine's variables the GTK back end sets for a machine, before
// GTK and WebKit start: the rendering path, and the render device the engine
// would otherwise look for through a GL display of its own.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {
namespace {

using variables = std::vector<std::pair<std::string, std::string>>;

engine_facts machine(bool user_chose, bool usable_render_node, std::string first_render_node, bool x11, bool nvidia) {
    engine_facts f;
    f.user_chose = user_chose;
    f.usable_render_node = usable_render_node;
    f.first_render_node = std::move(first_render_node);
    f.x11 = x11;
    f.nvidia = nvidia;
    return f;
}

TEST(EngineVariables, FollowTheMachineAndLeaveTheUsersChoiceAlone) {
    const variables renderer_off_no_node = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                                            {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD128"}};
    struct row {
        const char* name;
        engine_facts facts;
        variables expected;
    };
    const std::vector<row> rows = {
        {"no render node at all (a virtual machine, Xvfb)", machine(false, false, "", true, false),
         renderer_off_no_node},
        {"the same on Wayland", machine(false, false, "", false, false), renderer_off_no_node},
        {"a render node closed to this user is the device the engine would find",
         machine(false, false, "/dev/dri/renderD129", true, false),
         {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129"}}},
        {"a GPU: the engine's defaults", machine(false, true, "/dev/dri/renderD128", true, false), {}},
        {"a GPU on Wayland with NVIDIA's driver: the engine's defaults",
         machine(false, true, "/dev/dri/renderD128", false, true),
         {}},
        {"NVIDIA's driver under X11: renderer off, the engine finds the GPU itself",
         machine(false, true, "/dev/dri/renderD128", true, true),
         {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}},
        {"the user chose: nothing, even without a render node", machine(true, false, "", true, false), {}},
        {"the user chose on an NVIDIA X11 desktop: nothing",
         machine(true, true, "/dev/dri/renderD128", true, true),
         {}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(engine_variables(r.facts), r.expected) << r.name;
    }
}

}  // namespace
}  // namespace mistlane::shell::gtk
