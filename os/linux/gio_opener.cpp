#include "gio_opener.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include "mistlane/os/handler_address.hpp"

namespace mistlane::os {
namespace detail {
namespace {

class gio_opener final : public opener {
public:
    explicit gio_opener(launch_uri_fn launch) : m_launch(launch) {}

    result<void, open_error> open(std::string_view address) override {
        auto uri = handler_address(address);
        if (!uri) return unexpected{std::move(uri).error()};
        return m_launch(uri->c_str());
    }

private:
    launch_uri_fn m_launch;
};

}  // namespace

namespace {

std::mutex g_own_mutex;
std::vector<std::string> g_own_variables;  // set by the shell for itself

}  // namespace

result<void, open_error> gio_launch_default_for_uri(const char* uri) {
    // Synchronous on purpose: the caller gets the outcome of the hand-off
    // itself. GIO starts the handler as a detached process, so nothing here
    // waits for the program to finish.
    //
    // The handler is looked up here rather than left to
    // g_app_info_launch_default_for_uri, for two reasons: with no handler
    // GIO answers only "Operation not supported", where the user needs to
    // read that no program is set up for the address's scheme; and a program
    // it spawns inherits our stderr, so its own complaints would read as the
    // shell's. The spawn below gives it /dev/null as its stderr instead.
    GAppLaunchContext* context = g_app_launch_context_new();
    {
        std::lock_guard lock(g_own_mutex);
        for (const auto& name : g_own_variables) g_app_launch_context_unsetenv(context, name.c_str());
    }
    GError* error = nullptr;
    auto outcome = [&](bool launched) -> result<void, open_error> {
        g_object_unref(context);
        if (launched) return {};
        std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown GIO error";
        if (error != nullptr) g_error_free(error);
        return unexpected{open_error{std::move(text), 0}};
    };
    if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) {
        // In a sandbox the handlers live outside it: only the portal, which
        // GIO uses there, can reach them.
        return outcome(g_app_info_launch_default_for_uri(uri, context, &error));
    }

    char* scheme_text = g_uri_parse_scheme(uri);
    const std::string scheme = scheme_text != nullptr ? scheme_text : "";
    g_free(scheme_text);
    GAppInfo* app = scheme.empty() ? nullptr : g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (app == nullptr) {
        g_object_unref(context);
        return unexpected{open_error{"no program is set up for " + scheme + ": addresses", 0}};
    }
    bool launched = false;
    if (G_IS_DESKTOP_APP_INFO(app)) {
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        GList uris{const_cast<char*>(uri), nullptr, nullptr};
        // stdin and stdout are inherited (-1), stderr is /dev/null.
        // A program started over D-Bus activation gets none of ours anyway.
        launched = g_desktop_app_info_launch_uris_as_manager_with_fds(G_DESKTOP_APP_INFO(app), &uris, context,
                                                                      G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                                                      nullptr, -1, -1, quiet, &error);
        if (quiet >= 0) ::close(quiet);
    } else {
        GList uris{const_cast<char*>(uri), nullptr, nullptr};
        launched = g_app_info_launch_uris(app, &uris, context, &error);
    }
    g_object_unref(app);
    return outcome(launched);
}

std::unique_ptr<opener> make_gio_opener(launch_uri_fn launch) { return std::make_unique<gio_opener>(launch); }

}  // namespace detail

std::unique_ptr<opener> make_system_opener() { return detail::make_gio_opener(&detail::gio_launch_default_for_uri); }

bool set_own_environment_variable(const char* name, const char* value) {
    if (std::getenv(name) != nullptr) return false;  // the user's own choice: kept and passed on
    if (setenv(name, value, 0) != 0) return false;
    std::lock_guard lock(detail::g_own_mutex);
    detail::g_own_variables.emplace_back(name);
    return true;
}

}  // namespace mistlane::os
