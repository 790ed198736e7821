// The channel to the shell's web-process extension
// (gtk_extension_channel.cpp).
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace mistlane::shell::gtk {

// Lets WebKit load the shell's web-process extension into every web process
// of `context` and opens the channel on which it asks about the main frame's
// document requests, before they leave. False (and nothing changed) when the
// extension is found neither next to the program nor in its install prefix;
// the watch is then asked when the view reports the main frame's request.
// Call on the loop thread before the context's first web view exists.
bool prepare_web_extension(WebKitWebContext* context);

// The socket's path and the key, as the extension receives them; empty
// before the channel is open. For tests that stand in for the extension.
std::pair<std::string, std::string> extension_channel_credentials();

}  // namespace mistlane::shell::gtk
