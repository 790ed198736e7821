// Permission prompts for the web views: WebKitGTK asks the application about
// every permission request and denies it when nobody answers. The back end
// answers with what the user said before (kept in the profile), or asks with
// a dialog attached to the view's window: Allow or Block.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace mistlane::shell::gtk {

struct gtk_window;

// The context's answers, kept in "<profile>/permissions.json"; also gives
// the engine the notification answers when it first needs them.
void attach_permission_store(WebKitWebContext* context, const std::string& profile_dir);

// The view's permission requests and permission-state queries are answered
// from the context's store or by a prompt. A request that arrives while the
// view's window is not shown waits until it is. `w` holds the view.
void attach_permissions(gtk_window& w);

}  // namespace mistlane::shell::gtk
