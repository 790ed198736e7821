#include "win32_content.hpp"

#include <shlwapi.h>

#include "win32_backend.hpp"
#include "win32_text.hpp"

namespace mistlane::shell::win32 {

std::wstring response_header_block(const local_response& response) {
    std::string block;
    for (const auto& [name, value] : response.headers) {
        if (!block.empty()) block += "\r\n";
        block += name;
        block += ": ";
        block += value;
    }
    return widen(block);
}

std::string win32_backend::local_origin(bool https) const {
    return std::string(https ? "https://" : "http://") + std::string(local_host);
}

void win32_backend::answer_local_request(native_window& w, webview2::ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (args == nullptr || !m_environment) return;
    com_ptr<webview2::ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    LPWSTR raw = nullptr;
    if (FAILED(request->get_Uri(&raw))) return;
    const std::string address = take_co_string(raw);
    // The page that asks: the view's current document, except for the
    // request of the top-level document under way, whose page is itself.
    // The runtime changes Source only as that document commits (just before
    // ContentLoading), so while its first request is raised Source still
    // names the page before it, often about:blank.
    int context = webview2::web_resource_context_document;
    if (FAILED(args->get_ResourceContext(&context))) context = webview2::web_resource_context_document;
    std::string page;
    if (context == webview2::web_resource_context_document && w.under_way && address == w.loading_address) {
        page = address;
    } else if (w.webview) {
        LPWSTR source = nullptr;
        if (SUCCEEDED(w.webview->get_Source(&source))) page = take_co_string(source);
    }
    const local_response response = m_events->local_request(w.id, address, page);
    auto stream = com_ptr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                                            static_cast<UINT>(response.body.size())));
    if (!stream) return;
    const std::wstring reason = widen(response.reason);
    const std::wstring headers = response_header_block(response);
    com_ptr<webview2::ICoreWebView2WebResourceResponse> answer;
    if (SUCCEEDED(m_environment->CreateWebResourceResponse(stream.get(), response.status, reason.c_str(),
                                                           headers.c_str(), answer.put()))) {
        args->put_Response(answer.get());
    }
}

}  // namespace mistlane::shell::win32
