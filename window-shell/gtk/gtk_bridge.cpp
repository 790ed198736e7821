// The page bridge on WebKitGTK: the page-side transport, the shell world's
// helper, and the calls that reach the core.
//
// Bridge: WebKitGTK's script-message-with-reply signal gives the message and
// a reply object, but not the frame that sent it, and a handler registered in
// the page's world is reachable from every frame. So the handler that counts
// as the main frame lives in the shell's isolated script world, whose helper
// is injected into the top frame only: the page's scripts (of any frame)
// cannot reach it directly. The page-side transport of the top document asks
// that helper through DOM events on its own document; the helper forwards the
// text, and the address is the web view's current address, taken from the
// engine when the message arrives. Sub-frames use a second handler in the
// page world, whose calls are always delivered as coming from a sub-frame,
// with no address. A frame of another origin cannot reach the top document,
// so it cannot pass for it; a frame of the top document's own origin can
// (it may dispatch on parent.document), but it can script that document
// directly anyway, so it gains nothing.
#include "gtk_bridge.hpp"

#include <jsc/jsc.h>

#include <memory>
#include <string>

#include "mistlane/shell/bridge.hpp"
#include "mistlane/shell/origin.hpp"

namespace mistlane::shell::gtk {

namespace {

constexpr const char* bridge_main_handler = "mistlane_bridge";
constexpr const char* bridge_frame_handler = "mistlane_bridge_frame";

// The page world (every frame). Defines window.__MISTLANE_TRANSPORT__(deliver),
// which returns post(text) (the window shell's bridge contract): the top
// document's messages go to the shell world's helper as DOM events, a
// frame's to the frame handler, whose reply comes back as a Promise.
constexpr const char* transport_js = R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__MISTLANE_TRANSPORT__')) return;
  // Taken at document start, before the page's own scripts could replace them.
  const parse = JSON.parse, stringify = JSON.stringify, EventCtor = CustomEvent, StringCtor = String;
  const dispatch = EventTarget.prototype.dispatchEvent, listen = EventTarget.prototype.addEventListener;
  const apply = Reflect.apply, then = Promise.prototype.then;
  let next = 0;
  let connect;
  if (window === window.top) {
    const doc = document;
    connect = function (deliver) {
      apply(listen, doc, ['mistlane-bridge-reply', function (event) {
        let reply;
        try { reply = parse(event.detail); } catch (e) { return; }
        if (reply && typeof reply.id === 'number') deliver(reply.id, typeof reply.text === 'string' ? reply.text : undefined);
      }]);
      return function (text) {
        const id = ++next;
        apply(dispatch, doc, [new EventCtor('mistlane-bridge-request',
                                            { detail: stringify({ id: id, text: StringCtor(text) }) })]);
        return id;
      };
    };
  } else {
    const handler = window.webkit.messageHandlers.mistlane_bridge_frame;
    const post = handler.postMessage;
    connect = function (deliver) {
      return function (text) {
        const id = ++next;
        apply(then, apply(post, handler, [StringCtor(text)]),
              [function (reply) { deliver(id, StringCtor(reply)); }, function () { deliver(id, undefined); }]);
        return id;
      };
    };
  }
  Object.defineProperty(window, '__MISTLANE_TRANSPORT__', { value: connect });
})();)js";

// The shell's world, top frame only: forwards the top document's requests.
constexpr const char* bridge_helper_js = R"js((function () {
  'use strict';
  const handler = window.webkit.messageHandlers.mistlane_bridge;
  const doc = document;
  function answer(id, text) {
    doc.dispatchEvent(new CustomEvent('mistlane-bridge-reply', { detail: JSON.stringify({ id: id, text: text }) }));
  }
  doc.addEventListener('mistlane-bridge-request', function (event) {
    let request;
    try { request = JSON.parse(event.detail); } catch (e) { return; }
    if (!request || typeof request.id !== 'number' || typeof request.text !== 'string') return;
    // The address this document has, as the shell's own world sees it: the
    // page cannot change what this world reads.
    handler.postMessage({ text: request.text, href: String(location.href) }).then(
      function (text) { answer(request.id, String(text)); },
      function () { answer(request.id, null); });
  });
})();)js";

struct bridge_link {
    gtk_window* window;
    bool main_frame;
};

std::string text_of(JSCValue* value) {
    if (value == nullptr || !jsc_value_is_string(value)) {
        return {};
    }
    return to_string(adopt(jsc_value_to_string(value)).get());
}

std::string property_text(JSCValue* object, const char* name) {
    auto property = adopt(jsc_value_object_get_property(object, name));
    return text_of(property.get());
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* link = static_cast<bridge_link*>(data);
    gtk_window* w = link->window;
    if (w->destroyed) {
        return FALSE;
    }
    bridge_call call;
    if (link->main_frame && jsc_value_is_object(value)) {
        call.message_json = property_text(value, "text");
        // The address is the web view's, as WebKit reports it now, when the
        // sending document, as the shell's world saw it, has its origin.
        const std::string current = to_string(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(w->webview.get())));
        call.page_address = trusted_page_address(property_text(value, "href"), current, local_origin_text,
                                                 local_origin_text);
    } else if (!link->main_frame) {
        call.message_json = text_of(value);
    }
    // The reply may come later, from the core's answer: keep the reply and the
    // context it needs to build a value.
    auto kept = std::make_shared<script_reply_ptr>(ref(reply));
    auto shared_context = std::make_shared<gobject_ptr<JSCContext>>(ref(jsc_value_get_context(value)));
    w->owner->events().bridge_invoke(w->id, std::move(call), [kept, shared_context](bridge_answer answer) {
        if (!*kept) {
            return;
        }
        const std::string text = bridge::reply_text(answer);
        auto result = adopt(jsc_value_new_string(shared_context->get(), text.c_str()));
        webkit_script_message_reply_return_value(kept->get(), result.get());
        kept->reset();
    });
    return TRUE;
}

void free_link(gpointer data, GClosure*) { delete static_cast<bridge_link*>(data); }

void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
    auto script = adopt(world == nullptr
                            ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
                            : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                               nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

std::string bridge_transport_source() { return transport_js; }

std::string gtk_backend::bridge_transport_script() const { return bridge_transport_source(); }

void install_bridge(gtk_window& w) {
    auto* manager = w.content.get();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge_main_handler, shell_world);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge_frame_handler, nullptr);
    add_script(manager, bridge_helper_js, shell_world);

    const std::string main_signal = std::string("script-message-with-reply-received::") + bridge_main_handler;
    const std::string frame_signal = std::string("script-message-with-reply-received::") + bridge_frame_handler;
    w.content_handlers.connect(manager, main_signal.c_str(), on_bridge_message, new bridge_link{&w, true}, free_link);
    w.content_handlers.connect(manager, frame_signal.c_str(), on_bridge_message, new bridge_link{&w, false}, free_link);
}

}  // namespace mistlane::shell::gtk
