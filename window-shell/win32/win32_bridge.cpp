/*
 * Carries calls from the page to the core and the answers back, over the runtime's web messages.
 * The injected script numbers each message; receive_bridge_message splits off that number, passes
 * the message on with the page's address, and the answer callback posts a reply under the same
 * number. The number is all that ties a reply to its call.
 */
#include "win32_bridge.hpp"

#include <charconv>

#include "mistlane/shell/bridge.hpp"
#include "win32_backend.hpp"
#include "win32_text.hpp"

namespace mistlane::shell::win32 {

namespace {

// Must equal `prefix` in the script below, or its listener ignores the replies.
constexpr std::string_view reply_prefix = "\x01mistlane-bridge\x01";

// chrome.webview exists in the top-level document only; frames get no
// transport and so cannot invoke the bridge.
constexpr const char* transport_js = R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__MISTLANE_TRANSPORT__')) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window !== window.top) return;
  const prefix = '\u0001mistlane-bridge\u0001';
  const listen = webview.addEventListener, postMessage = webview.postMessage;
  const apply = Reflect.apply, StringCtor = String;
  let next = 0;
  const connect = function (deliver) {
    apply(listen, webview, ['message', function (event) {
      const data = event.data;
      if (typeof data !== 'string' || data.slice(0, prefix.length) !== prefix) return;
      const rest = data.slice(prefix.length);
      const cut = rest.indexOf('\u0001');
      if (cut < 0) return;
      deliver(Number(rest.slice(0, cut)), rest.slice(cut + 1));
    }]);
    return function (text) {
      const id = ++next;
      apply(postMessage, webview, [id + '\n' + StringCtor(text)]);
      return id;
    };
  };
  Object.defineProperty(window, '__MISTLANE_TRANSPORT__', { value: connect });
})();)js";

}  // namespace

// The script keeps its own references to postMessage, addEventListener, Reflect.apply and String,
// so a page that replaces them later does not disturb the transport.
std::string bridge_transport_source() { return transport_js; }

std::optional<bridge_envelope> parse_bridge_envelope(std::string_view text) {
    const auto cut = text.find('\n');
    // At most 19 digits: the largest such number, 9999999999999999999, still fits in 64 bits.
    if (cut == std::string_view::npos || cut == 0 || cut > 19) return std::nullopt;
    bridge_envelope out;
    const char* first = text.data();
    const char* last = text.data() + cut;
    const auto [ptr, ec] = std::from_chars(first, last, out.id);
    // The whole prefix must be digits, so "12a" fails on ptr. Zero is refused because the script
    // counts from 1.
    if (ec != std::errc{} || ptr != last || out.id == 0) return std::nullopt;
    // Only the first newline separates: "12\na\nb" gives id 12 and message "a\nb".
    out.message = std::string(text.substr(cut + 1));
    return out;
}

std::string bridge_reply(std::uint64_t id, const bridge_answer& answer) {
    std::string out(reply_prefix);
    out += std::to_string(id);
    // The script cuts at the first \x01 after the prefix, and the digits before it cannot contain
    // one.
    out += '\x01';
    out += bridge::reply_text(answer);
    return out;
}

std::string win32_backend::bridge_transport_script() const { return bridge_transport_source(); }

void win32_backend::receive_bridge_message(native_window& w, webview2::ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (args == nullptr) return;
    LPWSTR raw = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&raw))) return;  // not a string: not ours
    auto envelope = parse_bridge_envelope(take_co_string(raw));
    if (!envelope) return;
    // The page's address from the engine (the document that posted), never
    // from the message.
    LPWSTR source = nullptr;
    std::string page = SUCCEEDED(args->get_Source(&source)) ? take_co_string(source) : std::string();
    const window_id id = w.id;
    const std::uint64_t call = envelope->id;
    // The answer may come after the window has gone, so the callback holds the id and looks the
    // record up again rather than keeping w; without a window or view the answer is dropped.
    m_events->bridge_invoke(id, bridge_call{std::move(envelope->message), std::move(page)},
                            [this, id, call](bridge_answer answer) {
                                native_window* target = find(id);
                                if (target == nullptr || !target->webview) return;
                                const std::wstring text = widen(bridge_reply(call, answer));
                                target->webview->PostWebMessageAsString(text.c_str());
                            });
}

}  // namespace mistlane::shell::win32
