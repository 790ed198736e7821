#include "gio_opener.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>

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
    // itself. GIO starts the handler as a detached process (or asks the
    // portal), so nothing here waits for the program to finish.
    GError* error = nullptr;
    // The handler gets this process's environment without the variables the
    // shell set for itself.
    GAppLaunchContext* context = nullptr;
    {
        std::lock_guard lock(g_own_mutex);
        if (!g_own_variables.empty()) {
            context = g_app_launch_context_new();
            for (const auto& name : g_own_variables) g_app_launch_context_unsetenv(context, name.c_str());
        }
    }
    const bool launched = g_app_info_launch_default_for_uri(uri, context, &error);
    if (context != nullptr) g_object_unref(context);
    if (launched) return {};
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown GIO error";
    if (error != nullptr) g_error_free(error);
    return unexpected{open_error{std::move(text), 0}};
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
