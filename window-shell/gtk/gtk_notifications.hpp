// Web notifications, delivered to the desktop's notification service
// (org.freedesktop.Notifications on the session bus) by the back end instead
// of by WebKit. WebKit asks the service for its capabilities once, at the
// first notification, and when no service answered then it never shows
// another one in that process ("Failed to get capabilities from notification
// server" on stderr): a desktop whose service starts after the shell, or is
// restarted, got no notification from it again. Here each notification is
// sent on its own Notify call, so the bus finds the service that runs at
// that moment; one that finds none closes the notification (the page gets
// its close event) and the next one looks again.
#pragma once

#include <webkit2/webkit2.h>

namespace mistlane::shell::gtk {

// Handles "show-notification" on `view`. A click on the notification (its
// default action) is the page's click; closing it either side closes the
// other.
void attach_notifications(WebKitWebView* view);

}  // namespace mistlane::shell::gtk
