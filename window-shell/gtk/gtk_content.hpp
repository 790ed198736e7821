// The local-content origin on WebKitGTK (gtk_content.cpp).
#pragma once

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {

// Registers the local-content scheme on `context`, answered through
// `owner`'s events.
void register_local_content(WebKitWebContext* context, gtk_backend& owner);

}  // namespace mistlane::shell::gtk
