// Drops from outside the shell: taken by the window shell and answered as
// handled, so the page sees no drag events and the engine does not open
// the dropped items. Drags that start inside the shell's own windows (a page
// dragging its own elements, text or links) are left to the engine.
#pragma once

#include <webkit2/webkit2.h>

namespace mistlane::shell::gtk {

void attach_drop_guard(WebKitWebView* view);

}  // namespace mistlane::shell::gtk
