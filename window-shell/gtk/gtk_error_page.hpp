// The shell's error page for a failed top-level load of a web view, and its
// retries (mistlane/shell/error_page.hpp has the rules). WebKit's own error
// page is one unstyled line that stays for good.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

#include "mistlane/shell/error_page.hpp"

namespace mistlane::shell::gtk {

struct gtk_window;

// Connects the page to the window's view and the system's network monitor.
// Call after attach_navigation: a load that the navigation handling stopped
// (an outside address, a refusal) has handled "load-failed" by then and
// gets no error page. disconnect_window removes the connections.
void attach_error_pages(gtk_window& w);

// What the window's "load-changed" handler tells this unit, and whether the
// event belongs to the error page's own load.
enum class error_page_load { not_ours, started, committed, finished };
error_page_load error_page_load_changed(gtk_window& w, WebKitLoadEvent event, std::string_view address);
// Whether the finished event of the load that just failed is withheld: its
// error page is on its way, and its own finished event stands for it.
bool error_page_coming(const gtk_window& w);

// What a load failure means for the page shown, from the error the engine
// gives "load-failed" (its domain's name and its code) and whether
// "load-failed-with-tls-errors" came before it. Nothing: no page at all (a
// load that was stopped, replaced or turned into a download; WebKit shows
// nothing for those either).
std::optional<load_failure> load_failure_of(std::string_view domain, int code, bool certificate) noexcept;

}  // namespace mistlane::shell::gtk
