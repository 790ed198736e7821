// Engine environment set before GTK and WebKit start.
//
// What WebKitGTK 2.50 does here: it renders through its DMA-BUF renderer.
// Without a GPU device (no /dev/dri, as under Xvfb) that renderer falls back
// to shared-memory buffers painted by Mesa's software GL (llvmpipe, EGL
// surfaceless) and windows paint normally, hidden-then-shown ones included;
// WEBKIT_DISABLE_DMABUF_RENDERER=1 and WEBKIT_DISABLE_COMPOSITING_MODE=1 both
// switch accelerated compositing off and also paint. Software GL under Xvfb
// needs nothing from us.
//
// The blank (white or black) window that users meet comes from the
// DMA-BUF renderer on the proprietary NVIDIA driver under X11. There, and
// only when the user has set neither of the engine's own variables, the
// DMA-BUF renderer is switched off; a user's setting always wins.
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {

namespace {

bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr;
}

bool x11_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type != nullptr && *type != '\0') {
        return std::string_view(type) == "x11";
    }
    return is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY");
}

bool nvidia_proprietary_driver() { return access("/proc/driver/nvidia/version", F_OK) == 0; }

}  // namespace

void prepare_engine_environment() {
    if (is_set("WEBKIT_DISABLE_DMABUF_RENDERER") || is_set("WEBKIT_DISABLE_COMPOSITING_MODE")) {
        return;
    }
    if (x11_session() && nvidia_proprietary_driver()) {
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    }
}

}  // namespace mistlane::shell::gtk
