// Engine environment set before GTK and WebKit start.
//
// What WebKitGTK 2.50 does: it renders through its DMA-BUF renderer. With a
// GPU's render node (/dev/dri/renderD*) the web process paints with the GPU
// into DMA-BUF buffers. Without one (a virtual machine, a container, Xvfb)
// the same renderer falls back to shared-memory buffers painted by Mesa's
// software GL (llvmpipe, EGL surfaceless), which is slow to give a window its
// first frame (bench/startup/RESULTS.md has the figures). With
// WEBKIT_DISABLE_DMABUF_RENDERER=1 the engine paints without accelerated
// compositing (the same result as WEBKIT_DISABLE_COMPOSITING_MODE=1);
// transparency, WebGL and every page the shell shows still work.
//
// The blank (white or black) window that users meet on desktops comes from
// the DMA-BUF renderer on the proprietary NVIDIA driver under X11.
//
// So, only when the user has set none of the engine's own rendering
// variables, the DMA-BUF renderer is switched off where there is no render
// node this user may open (a node that exists but is closed to the user, who
// is not in its group, leaves the engine on the same software fallback), or
// where NVIDIA's proprietary driver runs an X11 session. A user's setting
// always wins; machines with a working GPU keep the engine's default. The
// checks are a directory read and access() calls: start-up is hot, so no GL
// or EGL context is made to ask for a renderer's name.
//
// The render device is left to the engine to find: creating the GL display
// its search opens is also what starts the engine's forwarding of the
// desktop's settings to pages, so a named device
// (WEBKIT_WEB_RENDER_DEVICE_FILE) would stop pages from following the dark
// appearance.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtk_engine_variables.hpp"
#include "mistlane/os/opener.hpp"

namespace mistlane::shell::gtk {

namespace {

bool is_set(const char* name) { return std::getenv(name) != nullptr; }

// The engine's own variables that choose a rendering path: the two
// switches and the DMA-BUF renderer's own tuning variables
// (WEBKIT_DMABUF_RENDERER_DISABLE_GBM and the like). Any of them set means
// the user has chosen, and nothing here overrides it.
bool user_chose_rendering() {
    if (is_set("WEBKIT_DISABLE_DMABUF_RENDERER") || is_set("WEBKIT_DISABLE_COMPOSITING_MODE")) {
        return true;
    }
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "WEBKIT_DMABUF_", 14) == 0) {
            return true;
        }
    }
    return false;
}

bool x11_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type != nullptr && *type != '\0') {
        return std::string_view(type) == "x11";
    }
    return is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY");
}

bool nvidia_proprietary_driver() { return access("/proc/driver/nvidia/version", F_OK) == 0; }

bool has_usable_render_node() {
    DIR* dir = opendir("/dev/dri");
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
            const std::string path = std::string("/dev/dri/") + entry->d_name;
            if (access(path.c_str(), R_OK | W_OK) == 0) {
                found = true;
                break;
            }
        }
    }
    closedir(dir);
    return found;
}

// Whether one of the engine's switches is on: set and not "0", as the
// engine reads them.
bool switched_on(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "0") != 0;
}

}  // namespace

bool engine_renders_without_compositing() {
    return switched_on("WEBKIT_DISABLE_DMABUF_RENDERER") || switched_on("WEBKIT_DISABLE_COMPOSITING_MODE");
}

std::vector<std::pair<std::string, std::string>> engine_variables(const engine_facts& facts) {
    std::vector<std::pair<std::string, std::string>> out;
    if (facts.user_chose) {
        return out;
    }
    if (!facts.usable_render_node || (facts.x11 && facts.nvidia)) {
        out.emplace_back("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    }
    return out;
}

void prepare_engine_environment() {
    engine_facts facts;
    facts.user_chose = user_chose_rendering();
    if (!facts.user_chose) {
        facts.usable_render_node = has_usable_render_node();
        facts.x11 = x11_session();
        facts.nvidia = facts.x11 && nvidia_proprietary_driver();
    }
    for (const auto& [name, value] : engine_variables(facts)) {
        // Not passed on to the programs outside addresses are opened in.
        os::set_own_environment_variable(name.c_str(), value.c_str());
    }
}

}  // namespace mistlane::shell::gtk
