// The web context both web views share: the profile folder, one
// WebKitWebContext over one WebKitWebsiteDataManager, persistent cookies,
// the permission store, the web-process extension and the local-content
// origin.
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

web_environment::~web_environment() = default;

}  // namespace mistlane::shell::gtk
