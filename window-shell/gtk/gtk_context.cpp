// The browser environment both web views share: the profile folder, one
// WebKitWebContext over one WebKitWebsiteDataManager, persistent cookies,
// and the local-content origin answered inside the process.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "gtk_backend.hpp"
#include "gtk_navigation.hpp"
#include "gtk_permissions.hpp"
#include "mistlane/os/os.hpp"

namespace mistlane::shell::gtk {

namespace {

void answer_local(WebKitURISchemeRequest* request, gpointer data) {
    auto* owner = static_cast<gtk_backend*>(data);
    // The request's own text, not a copy: the responder refuses an over-long
    // path before it copies anything.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string_view address = uri != nullptr ? uri : "";
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    gtk_window* w = view != nullptr ? owner->find(view) : nullptr;
    if (w == nullptr) {
        // Not one of the shell's web views (a worker without a page, or a
        // view being torn down): nothing to answer for.
        auto err = adopt(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no window for this request"));
        webkit_uri_scheme_request_finish_error(request, err.get());
        return;
    }
    local_response response = owner->events().local_request(w->id, address, to_string(webkit_web_view_get_uri(view)));

    auto body = adopt(g_bytes_new(response.body.data(), response.body.size()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(body.get()));
    auto answer = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), response.reason.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0) {
            // WebKit takes the document's type from here, not from the headers.
            webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace

result<std::unique_ptr<web_environment>> web_environment::create(const std::string& profile_dir, gtk_backend& owner) {
    std::unique_ptr<web_environment> env(new web_environment());
    env->m_profile = profile_dir;
    if (auto made = os::create_dirs(env->m_profile); !made) {
        return fail(made.error().description);
    }
    // Data (storage, databases, service workers, cookies) and cache in the
    // one profile folder; the cache in a subfolder so it can be told apart.
    const std::string cache = env->m_profile + "/cache";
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
    webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    // The local-content origin: secure (so pages on it are a secure context
    // and https pages may use it) and CORS-enabled (its responses carry
    // Access-Control-Allow-Origin for the requesting window). Not "local":
    // that would stop the web application's pages from reaching it.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, local_scheme);
    webkit_web_context_register_uri_scheme(context, local_scheme, answer_local, &owner, nullptr);
    return env;
}

web_environment::~web_environment() = default;

}  // namespace mistlane::shell::gtk
