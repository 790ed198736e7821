// What a window shows when its top-level load fails, and when it tries
// again by itself.
//
// An engine that brings no error page of its own with retry (WebKitGTK
// shows one unstyled line and stays on it) gets the shell's: a page in
// plain words that names the address's host and has a "Try again" button,
// shown as the failed address's alternate content, so that it has that
// address's origin and rights (none), never the local-content origin's.
// Certificate errors say that the connection is not private and offer no
// way past.
//
// While the page is shown the window loads the address again by itself:
// after 2, 4, 8, 16, 32 and then every 60 seconds, and at once when the
// network comes back. Nothing is retried once the user has gone elsewhere,
// and no timed retry runs while the network is known to be down. The back
// end keeps one error_retry_state per view and changes it only through the
// functions below; times are milliseconds on a monotonic clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mistlane::shell {

// Why a top-level load failed, as far as the user is concerned.
enum class load_failure {
    unreachable,     // the server did not answer (refused, reset, timed out, cut off)
    host_not_found,  // the host's name did not resolve (offline, or a wrong address)
    certificate,     // the server's certificate is not trusted
    other,           // anything else the engine reports as a failed load
};

// The error page for a failed load of `address`: a whole HTML document. The
// host is the address's host as the URL parser serialises it, escaped;
// `details` (the engine's own message, may be empty) is escaped too. The
// page's colours follow the light or dark appearance the page is told
// (prefers-color-scheme), with the windows' background colours.
std::string error_page_html(load_failure failure, std::string_view address, std::string_view details);

// The page's words, apart from the markup (for tests and the README).
struct error_page_text {
    std::string title;    // the document's title
    std::string heading;  // what failed
    std::string body;     // the host's part in it, as plain text
    std::string note;     // what happens next
};
error_page_text error_page_words(load_failure failure, std::string_view host);

// The host named on the page: the address's serialised host without port,
// or "" when the address does not parse or has no host.
std::string error_page_host(std::string_view address);

// Text made safe for HTML text and attribute values.
std::string html_escape(std::string_view text);

// ---- Retrying by itself -----------------------------------------------------

inline constexpr std::uint32_t error_retry_first_ms = 2'000;
inline constexpr std::uint32_t error_retry_longest_ms = 60'000;

// The wait before the retry that follows `failed_retries` retries of the
// same address that failed again: 2 s, 4 s, 8 s ... at most 60 s.
constexpr std::uint32_t error_retry_delay_ms(std::uint32_t failed_retries) noexcept {
    if (failed_retries >= 5) return error_retry_longest_ms;
    const std::uint32_t delay = error_retry_first_ms << failed_retries;
    return delay < error_retry_longest_ms ? delay : error_retry_longest_ms;
}

// Whether a failure of this kind is retried on a timer. A certificate does
// not mend itself within seconds: that page is retried when the network
// comes back (a network that sat in between may be gone) and by its button.
constexpr bool retried_on_timer(load_failure failure) noexcept { return failure != load_failure::certificate; }

// Whether the address is on this computer (localhost, *.localhost, 127.0.0.0/8,
// [::1]): a server there is reached without any network, so the network
// monitor's "no network" (no default route) says nothing about it.
bool reached_without_network(std::string_view address);

struct error_retry_state {
    enum class phase {
        idle,      // no error page is shown
        shown,     // the error page for `address` is shown
        retrying,  // a load of `address` is on its way from the error page
    };
    phase at = phase::idle;
    std::string address;  // the address that failed
    load_failure failure = load_failure::other;
    std::uint32_t failed_retries = 0;     // retries of `address` that failed again
    std::optional<std::uint64_t> due_ms;  // when the next timed retry is due
    bool network_up = true;               // as the system's network monitor last said
    friend bool operator==(const error_retry_state&, const error_retry_state&) = default;
};

// What the back end does after a transition; it then sets its one timer to
// the state's due_ms (none: no timer).
enum class retry_step { nothing, load_again };

// The error page for `address` is now shown. A failure of the address that
// was being retried counts as one more failed retry; any other starts anew.
error_retry_state after_error_page_shown(error_retry_state state, std::string_view address, load_failure failure,
                                         std::uint64_t now_ms);
// A top-level load started that is not the error page's own: one of the
// failed address (the shell's retry, the button, a reload) keeps the count;
// one of any other address means the user went elsewhere, and nothing is
// retried from then on.
error_retry_state after_load_started(error_retry_state state, std::string_view address);
// A page that is not an error page is shown: nothing is retried any more.
error_retry_state after_page_shown(error_retry_state state);

struct retry_decision {
    error_retry_state next;
    retry_step step = retry_step::nothing;
};
// The timer went off at `now_ms`. Only a retry that is due, of an error
// page still shown, loads again; a timer left from an earlier state does
// nothing.
retry_decision when_retry_due(error_retry_state state, std::uint64_t now_ms);
// The network monitor said whether a network is available. Its return
// while the error page is shown loads again at once and starts the
// schedule anew; its loss stops the timed retries until it returns.
retry_decision when_network_changed(error_retry_state state, bool available);

}  // namespace mistlane::shell
