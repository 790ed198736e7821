// The web context both web views share: the profile folder, one
// WebKitWebContext over one WebKitWebsiteDataManager, persistent cookies,
// the permission store, the web-process extension and the local-content
// origin.
#include <memory>
#include <string>

#include "gtk_backend.hpp"
#include "gtk_content.hpp"
#include "gtk_extension_channel.hpp"
#include "gtk_permissions.hpp"
#include "mistlane/os/os.hpp"

namespace mistlane::shell::gtk {

result<std::unique_ptr<web_environment>> web_environment::create(const std::string& profile_dir,
                                                                 const std::string& cache_dir, gtk_backend& owner) {
    return os::create_dirs(profile_dir).transform([&] {
        std::unique_ptr<web_environment> env(new web_environment());
        env->m_profile = profile_dir;
        // Data (storage, databases, service workers, cookies) in the profile
        // folder, the caches in their own. Earlier versions kept the caches in
        // the profile's "cache" subfolder: it is moved to the cache folder once
        // (or, on another file system, deleted, and the engine rebuilds it).
        const std::string& cache = cache_dir;
        if (const std::string old_cache = env->m_profile + "/cache"; old_cache != cache) {
            if (auto moved = os::move_folder_once(old_cache, cache); !moved) {
                os::diag("could not move the old cache out of the profile: " + moved.error().description);
            }
        }
        env->m_data = adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                                     "base-data-directory", env->m_profile.c_str(),
                                                                     "base-cache-directory", cache.c_str(), nullptr)));
        env->m_context = adopt(webkit_web_context_new_with_website_data_manager(env->m_data.get()));
        auto* context = env->m_context.get();
        // The answers to permission prompts, kept in the profile.
        attach_permission_store(context, env->m_profile);
        // The main frame's document requests are told from the web process.
        prepare_web_extension(context);

        WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(env->m_data.get());
        const std::string cookie_file = env->m_profile + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

        register_local_content(context, owner);
        return env;
    });
}

namespace {

// One wait for the engine's answer; the answer may come after the wait has
// ended at its bound, so the callback holds its own share.
struct storage_wait {
    bool answered = false;
    bool bound_passed = false;
    std::string failure;
};

void on_storage_fetched(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<storage_wait>> wait(static_cast<std::shared_ptr<storage_wait>*>(data));
    gerror_ptr error;
    GList* entries = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, error.out());
    g_list_free_full(entries, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
    if (error) (*wait)->failure = error->message;
    (*wait)->answered = true;
}

gboolean on_storage_wait_bound(gpointer data) {
    static_cast<storage_wait*>(data)->bound_passed = true;
    return G_SOURCE_REMOVE;
}

}  // namespace

void web_environment::wait_until_storage_written() {
    auto wait = std::make_shared<storage_wait>();
    // The engine answers a fetch of local storage from its storage thread
    // after the writes queued there before it, which it commits first.
    webkit_website_data_manager_fetch(m_data.get(), WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, nullptr, on_storage_fetched,
                                      new std::shared_ptr<storage_wait>(wait));
    const guint bound = g_timeout_add(storage_wait_bound_ms, on_storage_wait_bound, wait.get());
    while (!wait->answered && !wait->bound_passed) g_main_context_iteration(nullptr, TRUE);
    if (!wait->bound_passed) g_source_remove(bound);
    if (!wait->answered) {
        os::diag("quitting before the engine has written web storage (no answer within " +
                 std::to_string(storage_wait_bound_ms / 1000) + " s): the pages' last changes may be lost");
    } else if (!wait->failure.empty()) {
        os::diag("could not tell whether the engine has written web storage: " + wait->failure);
    }
}

web_environment::~web_environment() = default;

}  // namespace mistlane::shell::gtk
