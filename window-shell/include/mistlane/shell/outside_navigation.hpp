// Which navigations a web view shows itself and which leave it for the
// system, decided once for every back end. A web view whose engine cannot
// show an address (a mail or telephone address, a custom scheme) replaces
// the page with an error page if it lets the navigation go on, or gives the
// address to another program itself, past the shell's rules; the back end
// stops the navigation instead and hands the address on as a new-window
// request, so that the new-window rules decide what opens outside and what
// is refused, with the same lines.
#pragma once

#include <array>
#include <string_view>

#include "mistlane/url/url.hpp"

namespace mistlane::shell {

// The core's answer to a top-level navigation that is about to start.
enum class navigation_answer {
    proceed,  // the web view loads it
    cancel,   // the window's navigation hook refused it: the page stays
    // The web view cannot show the address: the back end stops the
    // navigation (or the engine's own launch of another program for it) and
    // passes the address on as a new-window request, with the navigation's
    // user gesture. The page stays.
    hand_over,
};

// True when the web view shows `address` itself: a web address (http,
// https), one the engine makes or reads itself (about, data, blob, file,
// javascript), or one on the back end's local-content scheme `local_scheme`
// (without ":"). An address that does not parse is left to the engine too.
inline bool shown_in_web_view(std::string_view address, std::string_view local_scheme) {
    // javascript: runs in the page that navigates; it is never handed out.
    static constexpr std::array<std::string_view, 7> engine_schemes = {"http", "https", "about",     "data",
                                                                       "blob", "file",  "javascript"};
    auto parsed = url::parse(address);
    if (!parsed) return true;
    const std::string_view scheme = parsed->scheme();
    if (!local_scheme.empty() && scheme == local_scheme) return true;
    for (std::string_view s : engine_schemes)
        if (scheme == s) return true;
    return false;
}

// The answer to a navigation to `address` that the window's navigation hook
// let go on (`hook_proceeds`) or refused. The hook is asked first, for every
// address, so that it sees outside addresses too.
inline navigation_answer answer_navigation(std::string_view address, bool hook_proceeds,
                                           std::string_view local_scheme) {
    if (!hook_proceeds) return navigation_answer::cancel;
    return shown_in_web_view(address, local_scheme) ? navigation_answer::proceed : navigation_answer::hand_over;
}

// What one top-level navigation came to when the engine ended it, as the
// back end saw it.
struct ended_navigation {
    navigation_answer answer = navigation_answer::proceed;  // the core's answer when it started
    // A document began to load in the page's place: the page, or the
    // engine's error page for a load that failed.
    bool document_loading = false;
    bool succeeded = false;  // the engine's verdict on the navigation
};

// Whether the end of a navigation is reported as a finished page load.
// Every load that put a document in place is, error pages included, and so
// is a navigation the engine ended without one of its own accord (a
// download). A navigation stopped to hand its address over replaced no
// page and is not: its report would run the page-load hook (the reveal)
// again and take the focus from the program the address went to.
inline bool reports_finished_load(const ended_navigation& n) {
    return n.answer != navigation_answer::hand_over || n.document_loading;
}

}  // namespace mistlane::shell
