// Drag regions of frameless windows on WebKitGTK: a press in a region the
// page marks as one moves the window.
#include "gtk_drag_regions.hpp"

#include <string>

namespace mistlane::shell::gtk {

namespace {

constexpr const char* drag_handler = "mistlane_drag";

// The shell's world, top frame only: drag regions. WebKitGTK parses
// -webkit-app-region but does nothing with it, and its CSS object model may
// not expose it, so the declarations are read from the style sheets' text:
// <style> elements, same-origin linked sheets and style attributes.
constexpr const char* drag_js = R"js((function () {
  'use strict';
  const handler = window.webkit.messageHandlers.mistlane_drag;
  const linked = new Map();
  const region = /(?:-webkit-)?app-region\s*:\s*(no-drag|drag)\b/gi;
  const block = /([^{}]*)\{([^{}]*)\}/g;
  function rules(text, drag, noDrag) {
    text = text.replace(/\/\*[\s\S]*?\*\//g, '');
    block.lastIndex = 0;
    let m;
    while ((m = block.exec(text)) !== null) {
      const selector = m[1].trim();
      if (!selector || selector.charAt(0) === '@') continue;
      let value = null, d;
      region.lastIndex = 0;
      while ((d = region.exec(m[2])) !== null) value = d[1].toLowerCase();
      if (value === 'drag') drag.push(selector); else if (value === 'no-drag') noDrag.push(selector);
    }
  }
  function fetchLinked() {
    for (const link of document.querySelectorAll('link[rel~="stylesheet"][href]')) {
      let url;
      try { url = new URL(link.href, document.baseURI); } catch (e) { continue; }
      if (url.origin !== location.origin || linked.has(url.href)) continue;
      linked.set(url.href, '');
      fetch(url.href).then(function (r) { return r.text(); })
        .then(function (t) { linked.set(url.href, t); }, function () {});
    }
  }
  function matches(element, selectors) {
    for (const s of selectors) {
      try { if (element.matches(s)) return true; } catch (e) { /* a selector this engine rejects */ }
    }
    return false;
  }
  function inline(element) {
    const text = element.getAttribute('style');
    if (!text) return null;
    let value = null, d;
    region.lastIndex = 0;
    while ((d = region.exec(text)) !== null) value = d[1].toLowerCase();
    return value;
  }
  function inDragRegion(target) {
    const drag = [], noDrag = [];
    for (const style of document.querySelectorAll('style')) rules(style.textContent || '', drag, noDrag);
    for (const text of linked.values()) rules(text, drag, noDrag);
    for (let e = target; e && e.nodeType === 1; e = e.parentElement) {
      // A declaration in the element's own style attribute comes first.
      const own = inline(e);
      if (own !== null) return own === 'drag';
      if (matches(e, noDrag)) return false;
      if (matches(e, drag)) return true;
    }
    return false;
  }
  document.addEventListener('DOMContentLoaded', fetchLinked);
  window.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || event.detail > 1) return;
    const target = event.target && event.target.nodeType === 1 ? event.target : event.target && event.target.parentElement;
    if (target && inDragRegion(target)) handler.postMessage('move');
  }, true);
})();)js";

gboolean on_drag_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    if (w->destroyed || !w->press_valid) {
        return FALSE;
    }
    w->press_valid = false;
    // The button is still down: the window manager (or GTK's own emulation
    // when there is none) moves the window until it is released.
    gtk_window_begin_move_drag(GTK_WINDOW(w->window.get()), GDK_BUTTON_PRIMARY, static_cast<int>(w->press_root_x),
                               static_cast<int>(w->press_root_y), w->press_time);
    return FALSE;
}

// Remembers the primary-button press: a window move started for a drag
// region needs the press's root coordinates and time.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
        w->press_valid = true;
        w->press_root_x = event->x_root;
        w->press_root_y = event->y_root;
        w->press_time = event->time;
    }
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    if (event->button == GDK_BUTTON_PRIMARY) {
        w->press_valid = false;
    }
    return FALSE;
}

}  // namespace

void install_drag_regions(gtk_window& w) {
    auto* manager = w.content.get();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, drag_handler, shell_world);
    auto script = adopt(webkit_user_script_new_for_world(drag_js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, shell_world,
                                                         nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
    const std::string drag_signal = std::string("script-message-with-reply-received::") + drag_handler;
    w.content_handlers.connect(manager, drag_signal.c_str(), on_drag_message, &w);
}

void track_primary_press(gtk_window& w) {
    auto* view = w.webview.get();
    w.handlers.connect(view, "button-press-event", on_button_press, &w);
    w.handlers.connect(view, "button-release-event", on_button_release, &w);
}

}  // namespace mistlane::shell::gtk
