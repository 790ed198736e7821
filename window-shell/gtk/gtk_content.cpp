// The local-content origin on WebKitGTK: a custom scheme registered on the
// shared web context and answered inside the process by the core.
#include "gtk_content.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>
#include <string_view>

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

std::string gtk_backend::local_origin(bool) const {
    // The custom scheme is registered as secure, so one origin serves both
    // the plain and the secure variant.
    return local_origin_text;
}

void register_local_content(WebKitWebContext* context, gtk_backend& owner) {
    // The local-content origin: secure (so pages on it are a secure context
    // and https pages may use it) and CORS-enabled (its responses carry
    // Access-Control-Allow-Origin for the requesting window). Not "local":
    // that would stop the web application's pages from reaching it.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, local_scheme);
    webkit_web_context_register_uri_scheme(context, local_scheme, answer_local, &owner, nullptr);
}

}  // namespace mistlane::shell::gtk
