// Engine environment set before GTK and WebKit start.
//
// What WebKitGTK 2.50 does: it renders through its DMA-BUF renderer. With a
// GPU's render node (/dev/dri/renderD*) the web process paints with the GPU
// into DMA-BUF buffers. Without one (a virtual machine, a container, Xvfb)
// the same renderer falls back to shared-memory buffers painted by Mesa's
// software GL (llvmpipe, EGL surfaceless). That paints correctly, but slowly
// to start: measured under Xvfb, a window's first frame comes about 1 to
// 1.5 s after it is mapped, so main, revealed once its page has loaded,
// shows only its background colour for that long, and the splash card
// appears late. With WEBKIT_DISABLE_DMABUF_RENDERER=1 the engine paints
// without accelerated compositing (the same result as
// WEBKIT_DISABLE_COMPOSITING_MODE=1) and the first frame comes within about
// 0.3 s; transparency, WebGL and every page the shell shows still work.
//
// The blank (white or black) window that users meet on desktops comes from
// the DMA-BUF renderer on the proprietary NVIDIA driver under X11.
//
// So, only when the user has set neither of the engine's own variables, the
// DMA-BUF renderer is switched off where there is no render node, or where
// NVIDIA's proprietary driver runs an X11 session. A user's setting always
// wins; machines with a working GPU keep the engine's default.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {

namespace {

bool is_set(const char* name) { return std::getenv(name) != nullptr; }

bool x11_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type != nullptr && *type != '\0') {
        return std::string_view(type) == "x11";
    }
    return is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY");
}

bool nvidia_proprietary_driver() { return access("/proc/driver/nvidia/version", F_OK) == 0; }

bool has_render_node() {
    DIR* dir = opendir("/dev/dri");
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

void prepare_engine_environment() {
    if (is_set("WEBKIT_DISABLE_DMABUF_RENDERER") || is_set("WEBKIT_DISABLE_COMPOSITING_MODE")) {
        return;
    }
    if (!has_render_node() || (x11_session() && nvidia_proprietary_driver())) {
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    }
}

}  // namespace mistlane::shell::gtk
