// Engine environment variables set before GTK and WebKit start
// (gtk_engine_variables.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mistlane::shell::gtk {

// Sets the engine's environment variables before GTK starts.
void prepare_engine_environment();
// What the choice of those variables depends on, read from the machine.
struct engine_facts {
    bool user_chose = false;          // one of the engine's rendering variables is set
    bool usable_render_node = false;  // a /dev/dri render node this user may open
    bool x11 = false;
    bool nvidia = false;  // NVIDIA's proprietary driver is loaded
};
// The variables to set (name, value), in the order they are set.
std::vector<std::pair<std::string, std::string>> engine_variables(const engine_facts& facts);
// Whether the engine paints without its DMA-BUF renderer (switched off by
// prepare_engine_environment or by the user): then a web view paints in its
// web process and hands the frames to GTK, with no GPU or GL in between.
bool engine_renders_without_compositing();

}  // namespace mistlane::shell::gtk
