// The GTK back end's rules that need no display: the navigation verdict, the
// new-window gestures and address, and the light/dark appearance.
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gtk_browser_keys.hpp"
#include "gtk_error_page.hpp"
#include "gtk_navigation.hpp"
#include "gtk_theme.hpp"

namespace mistlane::shell::gtk {
namespace {

// Checks the back end's decisions that need no display: which clicks and requests open a new
// window and at what address, which navigations the watch is asked about, and how colour schemes,
// load errors and key presses are read. Most tests are tables: each row gives the inputs and the
// expected answer, and a loop passes them to one function that depends on its arguments alone. The
// navigation filter is different because it remembers earlier calls, so its tests feed it events
// in order and the order is part of what is tested. Text is handed over in exactly sized buffers
// where the tests look for reads past the end.
constexpr std::uint32_t ctrl = GDK_CONTROL_MASK;
constexpr std::uint32_t shift = GDK_SHIFT_MASK;
constexpr std::uint32_t alt = GDK_MOD1_MASK;
// Holds both the virtual Super bit and Mod4, the real modifier it is usually mapped to, so the row
// that uses it shows that neither bit opens a window. The key tests further down pass
// GDK_SUPER_MASK alone.
constexpr std::uint32_t super = GDK_SUPER_MASK | GDK_MOD4_MASK;
constexpr std::uint32_t caps = GDK_LOCK_MASK;
// What GDK reports with the primary button still held during a click.
constexpr std::uint32_t held = GDK_BUTTON1_MASK;

// Text in a heap buffer of exactly its length, no terminator, so a read
// past the end is caught by the address sanitizer.
class exact_text {
public:
    // An empty text still gets a pointer of its own from new char[0], so its view has length zero
    // but is not null, and reading even one byte from it is out of bounds. The source text needs
    // to live only until the constructor returns.
    explicit exact_text(std::string_view text) : m_size(text.size()), m_data(new char[text.size()]) {
        std::copy(text.begin(), text.end(), m_data.get());
    }
    // The view borrows the buffer, so the object must outlive every use of it. That is why the
    // tests keep it in a named local.
    std::string_view view() const noexcept { return {m_data.get(), m_size}; }

private:
    // Needed because a unique_ptr to an array does not know how long the array is.
    std::size_t m_size;
    std::unique_ptr<char[]> m_data;
};

// Ctrl or shift makes a gesture of a primary click or a keyboard activation, and the middle button
// is one with or without a modifier. The modifiers have to be tested bit by bit, not compared as a
// whole: ctrl | alt | held still counts, while ~(ctrl | shift), with all the other bits set, does
// not.
TEST(NewWindowGesture, CtrlShiftOrTheMiddleButton) {
    struct row {
        const char* name;
        std::uint32_t modifiers;
        // GDK's numbering: 1 is primary, 2 middle and 3 secondary. The rows use 0 when no button
        // took part, as when a link is activated from the keyboard.
        std::uint32_t button;
        bool new_window;
    };
    const row rows[] = {
        {"plain primary click", 0, 1, false},
        {"primary click with the button mask", held, 1, false},
        {"no button (keyboard activation)", 0, 0, false},
        {"ctrl with primary", ctrl, 1, true},
        {"shift with primary", shift, 1, true},
        {"ctrl and shift", ctrl | shift, 1, true},
        {"ctrl on keyboard activation", ctrl, 0, true},
        {"ctrl among other modifiers", ctrl | alt | held, 1, true},
        {"middle button", 0, 2, true},
        {"middle button with alt", alt, 2, true},
        {"secondary button", 0, 3, false},
        {"alt with primary", alt, 1, false},
        {"super with primary", super, 1, false},
        {"caps lock on", caps, 1, false},
        {"every other modifier bit", ~(ctrl | shift), 1, false},
        {"button 8 (back)", 0, 8, false},
    };
    for (const auto& r : rows) {
        // Adds the row's name to any failure in this scope. As the check is an EXPECT, the loop
        // goes on and one run reports all the failing rows.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(is_new_window_gesture(r.modifiers, r.button), r.new_window);
    }
}

// The kind of request is decided first: create and new_window_policy give new_window whatever the
// other facts are. A plain navigation gives it only when it comes from a link and the click is a
// gesture. So {navigation, true, ctrl, 1} opens a window, while {navigation, false, ctrl, 1}
// differs only in the link flag and goes to ask_watch.
TEST(NavigationVerdict, NewWindowOnlyForWindowRequestsAndLinkGestures) {
    struct row {
        const char* name;
        // In order: the kind, whether a link was clicked, the modifier bits and the button. The
        // last two stand in the same order as the arguments of is_new_window_gesture.
        request_facts facts;
        verdict expected;
    };
    const row rows[] = {
        {"typed or scripted navigation", {request_kind::navigation, false, 0, 0}, verdict::ask_watch},
        {"plain link click", {request_kind::navigation, true, held, 1}, verdict::ask_watch},
        {"ctrl-click on a link", {request_kind::navigation, true, ctrl, 1}, verdict::new_window},
        {"shift-click on a link", {request_kind::navigation, true, shift, 1}, verdict::new_window},
        {"middle click on a link", {request_kind::navigation, true, 0, 2}, verdict::new_window},
        {"alt-click on a link (a download gesture elsewhere)",
         {request_kind::navigation, true, alt, 1},
         verdict::ask_watch},
        // A form submitted or a script navigating while ctrl is held is not
        // a link gesture: the page navigates as asked.
        {"ctrl held during a form submission", {request_kind::navigation, false, ctrl, 1}, verdict::ask_watch},
        {"middle button on a non-link navigation", {request_kind::navigation, false, 0, 2}, verdict::ask_watch},
        {"link to a window that does not exist", {request_kind::new_window_policy, true, 0, 1}, verdict::new_window},
        {"new-window policy without a gesture", {request_kind::new_window_policy, false, 0, 0}, verdict::new_window},
        {"window.open", {request_kind::create, false, 0, 0}, verdict::new_window},
        {"window.open from a ctrl-click handler", {request_kind::create, true, ctrl, 1}, verdict::new_window},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(classify(r.facts), r.expected);
    }
}

// Only a request of length zero is replaced. Nothing is trimmed or validated at this step, so " "
// and "::" come back unchanged.
TEST(NewWindowAddress, EmptyBecomesAboutBlankAnythingElseIsKept) {
    struct row {
        const char* name;
        std::string_view request;
        std::string_view expected;
    };
    const row rows[] = {
        {"window.open() without an address", "", "about:blank"},
        {"an address", "https://example.com/a?b#c", "https://example.com/a?b#c"},
        {"about:blank itself", "about:blank", "about:blank"},
        {"mail address", "mailto:someone@example.com", "mailto:someone@example.com"},
        // Not empty: the core parses it and refuses what does not parse.
        {"one space", " ", " "},
        {"not an address", "::", "::"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A local rather than a temporary, so the buffer is still there while the result is
        // compared, even if the result refers to it.
        const exact_text request(r.request);
        EXPECT_EQ(new_window_address(request.view()), r.expected);
    }
}

// One event of a view's navigation, in the order WebKit delivers them.
struct nav_event {
    // The first and fourth kinds are steps of the back end: starting a load itself, and the
    // watch's refusal. The others stand for what WebKit reports. Each kind leads to one filter
    // call in asks_for, with request and redirect sharing navigation_request.
    enum kind { shell_load, request, redirect, refused, started, resource, ended } what;
    // Stays empty for started and refused, whose filter calls take no address.
    std::string_view address = {};
    std::string_view active = {};  // the view's active address (redirects)
};

// Feeds the events to a filter and writes down each time it says to ask the
// watch: "now <address>" at the request, "later <address>" afterwards. A
// "refused" event stands for the watch refusing the last "now" request.
std::vector<std::string> asks_for(const std::vector<nav_event>& events) {
    // A new filter for each sequence, so nothing remembered from one row can change the next.
    // Within a row the state builds up from event to event.
    top_level_filter filter;
    std::vector<std::string> asks;
    // Takes the results of main_resource and load_ended, which hold an address only when the load
    // still has to be asked about. An empty optional leaves no trace in the list.
    auto later = [&](const std::optional<std::string>& address) {
        if (address) asks.push_back("later " + *address);
    };
    for (const auto& e : events) {
        // Both buffers are freed at the end of each turn of the loop. The filter therefore has to
        // copy any address it wants to remember: a view kept from shell_load would dangle by the
        // time the request is compared with it, and the address sanitizer would report the read.
        const exact_text address(e.address);
        const exact_text active(e.active);
        switch (e.what) {
        case nav_event::shell_load: filter.shell_load(address.view()); break;
        case nav_event::request:
        case nav_event::redirect:
            // Requests and redirects differ here only in the flag. A true result means the watch
            // is to be asked before the navigation goes on, and that is written down as "now".
            if (filter.navigation_request(address.view(), e.what == nav_event::redirect, active.view())) {
                asks.push_back("now " + std::string(e.address));
            }
            break;
        case nav_event::refused: filter.cancelled(); break;
        case nav_event::started: filter.load_started(); break;
        // Whichever of this call and load_ended comes first with an address settles the matter.
        // For a link followed normally the address comes from here, and load_ended must then
        // return nothing, or the same load would be asked about twice.
        case nav_event::resource: later(filter.main_resource(address.view())); break;
        case nav_event::ended: later(filter.load_ended(address.view())); break;
        }
    }
    return asks;
}

// A request alone does not tell whether the main frame or a sub-frame is navigating. The filter
// therefore answers "now" only for a load announced through shell_load, and otherwise waits until
// a load has started and the main frame fetches its document. If nothing is fetched, as with
// about:blank, the question comes when the load ends. A redirect is asked about at once only if a
// main-frame load is running and its address is the view's active one.
TEST(TopLevelFilter, EachTopLevelNavigationIsAskedAboutOnceAndNoSubFrameNavigation) {
    using e = nav_event;
    constexpr std::string_view start = "https://app.example/";
    constexpr std::string_view link = "https://elsewhere.example/page";
    constexpr std::string_view frame = "https://frames.example/inner";
    struct row {
        const char* name;
        std::vector<nav_event> events;
        // The complete list in order, left empty when no question may be asked.
        std::vector<std::string> asks;
    };
    const row rows[] = {
        {"the back end's own load is asked about when WebKit asks",
         {{e::shell_load, start}, {e::request, start}, {e::started}, {e::resource, start}, {e::ended, start}},
         {"now https://app.example/"}},
        {"a link in the page: asked when the main frame fetches it",
         {{e::request, link}, {e::started}, {e::resource, link}, {e::ended, link}},
         {"later https://elsewhere.example/page"}},
        {"a sub-frame's navigation starts no load of the main frame", {{e::request, frame}, {e::request, frame}}, {}},
        {"a sub-frame's navigation does not hide the next top-level one",
         {{e::request, frame}, {e::request, link}, {e::started}, {e::resource, link}, {e::ended, link}},
         {"later https://elsewhere.example/page"}},
        {"a redirect of the main frame's load is asked about at once",
         {{e::request, link},
          {e::started},
          {e::resource, link},
          {e::redirect, "https://sso.example/login", "https://sso.example/login"},
          {e::ended, "https://sso.example/login"}},
         {"later https://elsewhere.example/page", "now https://sso.example/login"}},
        {"a sub-frame's redirect during the main frame's load",
         {{e::request, link}, {e::started}, {e::resource, link}, {e::redirect, frame, link}, {e::ended, link}},
         {"later https://elsewhere.example/page"}},
        {"a sub-frame's redirect while the main frame is not loading", {{e::redirect, frame, frame}}, {}},
        {"about:blank fetches nothing: asked when it commits",
         {{e::request, "about:blank"}, {e::started}, {e::ended, "about:blank"}},
         {"later about:blank"}},
        {"the error page after a failed load is WebKit's own",
         {{e::request, link},
          {e::started},
          {e::resource, link},
          {e::ended, link},
          {e::started},
          {e::resource, "about:blank"},
          {e::ended, link}},
         {"later https://elsewhere.example/page"}},
        {"a sub-frame's request before the error page does not make it a navigation",
         {{e::request, link},
          {e::started},
          {e::resource, link},
          {e::request, frame},
          {e::ended, link},
          {e::started},
          {e::resource, "about:blank"},
          {e::ended, link}},
         {"later https://elsewhere.example/page"}},
        {"a load replaced before it fetched anything is asked about as it ends",
         {{e::request, link},
          {e::started},
          {e::request, "https://other.example/"},
          {e::ended, link},
          {e::started},
          {e::resource, "https://other.example/"},
          {e::ended, "https://other.example/"}},
         {"later https://elsewhere.example/page", "later https://other.example/"}},
        {"a refused load of the back end's own leaves the next one to be asked about",
         {{e::shell_load, start},
          {e::request, start},
          {e::refused},
          {e::request, link},
          {e::started},
          {e::resource, link}},
         {"now https://app.example/", "later https://elsewhere.example/page"}},
        {"the back end's load under another spelling is still asked about once",
         {{e::shell_load, "https://app.example"},
          {e::request, start},
          {e::started},
          {e::resource, start},
          {e::ended, start}},
         {"later https://app.example/"}},
        {"a move to a fragment loads nothing and is not asked about",
         {{e::request, "https://app.example/#section"}},
         {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Compares whole lists, so a question that is missing, repeated, out of order or asked at
        // the wrong moment fails the row.
        EXPECT_EQ(asks_for(r.events), r.asks);
    }
}

// The address is known only between main_resource and load_ended. Before the fetch and after the
// end it is empty, and a caller can tell from this that no document is being fetched.
TEST(TopLevelFilter, KnowsTheDocumentTheLoadInProgressFetches) {
    top_level_filter filter;
    EXPECT_EQ(filter.loading_address(), "");
    // False because no shell_load announced this address: the question is put off until the main
    // frame fetches it. The last argument is the page still active in the view.
    EXPECT_FALSE(filter.navigation_request("https://a.example/", false, "https://app.example/"));
    filter.load_started();
    EXPECT_EQ(filter.loading_address(), "");  // not asked for yet
    filter.main_resource("https://a.example/");
    EXPECT_EQ(filter.loading_address(), "https://a.example/");
    filter.load_ended("https://a.example/");
    EXPECT_EQ(filter.loading_address(), "");
    // WebKit's error page is no document of the page's.
    filter.load_started();
    // No request came before this start, the same pattern as the failed load in the table above,
    // so the fetched address must not be taken for the page's document.
    filter.main_resource("about:blank");
    EXPECT_EQ(filter.loading_address(), "");
}

// Only the exact values 1 and 2 express a preference, and anything else gives nullopt rather than
// a guess. 257 is 0x101, whose low byte is 1, so a conversion that cut the value down to eight
// bits would wrongly report dark. UINT32_MAX does the same for code that treats the value as
// signed.
TEST(PortalAppearance, OneDarkTwoLightOthersNoPreference) {
    struct row {
        const char* name;
        std::uint32_t color_scheme;
        std::optional<theme> expected;
    };
    const row rows[] = {
        {"no preference", 0, std::nullopt},   {"prefer dark", 1, theme::dark},
        {"prefer light", 2, theme::light},    {"a value from a newer portal", 3, std::nullopt},
        {"a large value", 257, std::nullopt}, {"the largest value", UINT32_MAX, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(theme_from_portal(r.color_scheme), r.expected);
    }
}

// The prefer-dark setting decides first. Without it the name is split at its last colon: a variant
// of exactly "dark" means dark, and otherwise the part before the colon is dark if it ends in
// "-dark" in any case. "Arc-dark:hc" has the variant "hc" and the base "Arc-dark", so it is dark.
// "Adwaita:Dark" fails both tests and is light. Splitting "a:b-dark:x" at the first colon would
// leave "a" and miss the suffix.
TEST(GtkAppearance, PreferDarkOrADarkThemeName) {
    struct row {
        const char* name;
        bool prefer_dark;
        // May carry a variant after a colon, in the form the GTK_THEME variable uses, and is empty
        // when no theme is named.
        std::string_view theme_name;
        theme expected;
    };
    const row rows[] = {
        {"light theme", false, "Adwaita", theme::light},
        {"prefer-dark wins over a light theme", true, "Adwaita", theme::dark},
        {"prefer-dark with no theme name", true, "", theme::dark},
        {"no theme name", false, "", theme::light},
        {"-dark theme", false, "Adwaita-dark", theme::dark},
        {"-dark in capitals", false, "Arc-DARK", theme::dark},
        {"-dark in mixed case", false, "Yaru-Dark", theme::dark},
        {"the suffix alone", false, "-dark", theme::dark},
        {"shorter than the suffix", false, "dark", theme::light},
        {"dark inside the name", false, "Yaru-dark-blue", theme::light},
        {"dark without the hyphen", false, "Materiadark", theme::light},
        {"GTK_THEME dark variant", false, "Adwaita:dark", theme::dark},
        {"GTK_THEME light variant of a light theme", false, "Adwaita:light", theme::light},
        {"GTK_THEME other variant of a -dark theme", false, "Arc-dark:hc", theme::dark},
        {"empty variant", false, "Adwaita:", theme::light},
        {"variant names are case sensitive", false, "Adwaita:Dark", theme::light},
        {"variant alone", false, ":dark", theme::dark},
        {"only the last colon separates the variant", false, "a:b-dark:x", theme::dark},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The checks work at the ends of the name, so the exact buffer matters here. "dark" has
        // four characters and the suffix five: code that stepped back five without looking at the
        // length would read before the buffer.
        const exact_text name(r.theme_name);
        EXPECT_EQ(theme_from_gtk(r.prefer_dark, name.view()), r.expected);
    }
}

// What a failed load's error means for the page shown: the domains and
// codes WebKitGTK 2.50 reports (libsoup's and GLib's errors keep their
// domain; checked with a refused connection, a name that does not resolve
// and a self-signed certificate).
TEST(error_pages, a_failed_load_s_error_and_the_page_it_gets) {
    struct row {
        const char* name;
        // The error domain as text. A code has a meaning only within its domain, so the two must
        // be looked at together.
        const char* domain;
        int code;
        // True once WebKit has signalled a TLS failure for the load. It outranks the domain and
        // code: the same transport error gives certificate with it and other without it.
        bool certificate;
        // Empty means that no error page is shown. The rows for it are loads that were cancelled,
        // stopped by policy, not displayable or taken over by a plug-in, as opposed to loads that
        // broke down.
        std::optional<load_failure> page;
    };
    // Different domains can lead to one page: a host that is not found is reported by the resolver
    // or by GIO itself, and both give host_not_found. Errors that are not recognised fall back to
    // other, so they still get a page.
    const row rows[] = {
        {"a refused connection", "g-io-error-quark", G_IO_ERROR_CONNECTION_REFUSED, false, load_failure::unreachable},
        {"a server that timed out", "g-io-error-quark", G_IO_ERROR_TIMED_OUT, false, load_failure::unreachable},
        {"no route to the network", "g-io-error-quark", G_IO_ERROR_NETWORK_UNREACHABLE, false,
         load_failure::unreachable},
        {"a connection cut off", "g-io-error-quark", G_IO_ERROR_CONNECTION_CLOSED, false, load_failure::unreachable},
        {"a name that does not resolve", "g-resolver-error-quark", G_RESOLVER_ERROR_NOT_FOUND, false,
         load_failure::host_not_found},
        {"no answer from the resolver", "g-resolver-error-quark", G_RESOLVER_ERROR_TEMPORARY_FAILURE, false,
         load_failure::host_not_found},
        {"a host GIO could not find", "g-io-error-quark", G_IO_ERROR_HOST_NOT_FOUND, false,
         load_failure::host_not_found},
        {"a certificate the engine refused", "g-tls-error-quark", G_TLS_ERROR_BAD_CERTIFICATE, false,
         load_failure::certificate},
        {"after load-failed-with-tls-errors, whatever the error", "WebKitNetworkError", WEBKIT_NETWORK_ERROR_TRANSPORT,
         true, load_failure::certificate},
        {"libsoup could not read the answer", "soup_session_error_quark", 0, false, load_failure::unreachable},
        {"the engine's transport error", "WebKitNetworkError", WEBKIT_NETWORK_ERROR_TRANSPORT, false,
         load_failure::other},
        {"another GIO error", "g-io-error-quark", G_IO_ERROR_PERMISSION_DENIED, false, load_failure::other},
        {"an unknown domain", "someone-else", 7, false, load_failure::other},
        {"a load stopped by the engine", "WebKitNetworkError", WEBKIT_NETWORK_ERROR_CANCELLED, false, std::nullopt},
        {"a load stopped through GIO", "g-io-error-quark", G_IO_ERROR_CANCELLED, false, std::nullopt},
        {"a navigation the policy stopped", "WebKitPolicyError",
         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false, std::nullopt},
        {"a response that cannot be shown", "WebKitPolicyError", WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, false,
         std::nullopt},
        {"a load a plug-in took", "WebKitPluginError", WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, false, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(load_failure_of(r.domain, r.code, r.certificate), r.page);
    }
}

// GDK's key values and modifier states as the browser keys' rules see them.
TEST(browser_keys, gdk_keys_and_modifier_states) {
    struct key_row {
        const char* name;
        // GDK has separate values for r and R and for the two Left keys. They must fold into one
        // browser_key, because shift is read from the modifier state and not from the letter's
        // case.
        guint keyval;
        // Keys without a browser function map to other.
        browser_key key;
    };
    const key_row keys[] = {
        {"F5", GDK_KEY_F5, browser_key::f5},
        {"F3", GDK_KEY_F3, browser_key::f3},
        {"r", GDK_KEY_r, browser_key::letter_r},
        {"R with shift", GDK_KEY_R, browser_key::letter_r},
        {"f", GDK_KEY_f, browser_key::letter_f},
        {"G with shift", GDK_KEY_G, browser_key::letter_g},
        {"p", GDK_KEY_p, browser_key::letter_p},
        {"Left", GDK_KEY_Left, browser_key::left},
        {"the keypad's Left", GDK_KEY_KP_Left, browser_key::left},
        {"Right", GDK_KEY_Right, browser_key::right},
        {"Back", GDK_KEY_Back, browser_key::back_key},
        {"Forward", GDK_KEY_Forward, browser_key::forward_key},
        {"Refresh", GDK_KEY_Refresh, browser_key::refresh_key},
        {"Reload", GDK_KEY_Reload, browser_key::refresh_key},
        {"F12 (no developer tools)", GDK_KEY_F12, browser_key::other},
        {"plus (no zoom)", GDK_KEY_plus, browser_key::other},
        {"minus", GDK_KEY_minus, browser_key::other},
        {"0", GDK_KEY_0, browser_key::other},
    };
    for (const auto& r : keys) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(browser_key_of(r.keyval), r.key);
    }
    struct state_row {
        const char* name;
        std::uint32_t state;
        // In order ctrl, shift, alt, super, as the rows with a single modifier show.
        key_modifiers m;
    };
    // Lock, Mod2, Meta and button bits must all be dropped. If caps lock or num lock got through,
    // shortcuts would stop matching while it was on.
    const state_row states[] = {
        {"none", 0, {}},
        {"ctrl", ctrl, {true, false, false, false}},
        {"ctrl+shift with caps lock", ctrl | shift | caps, {true, true, false, false}},
        {"alt, as GDK reports it with Meta", alt | GDK_META_MASK, {false, false, true, false}},
        {"super", GDK_SUPER_MASK, {false, false, false, true}},
        {"num lock (Mod2) and a held button", GDK_MOD2_MASK | held, {}},
    };
    for (const auto& r : states) {
        SCOPED_TRACE(r.name);
        const key_modifiers m = key_modifiers_of(r.state);
        // Compared one by one, so that a failure says which modifier is wrong.
        EXPECT_EQ(m.ctrl, r.m.ctrl);
        EXPECT_EQ(m.shift, r.m.shift);
        EXPECT_EQ(m.alt, r.m.alt);
        EXPECT_EQ(m.super, r.m.super);
    }
    // Together: alt+Left with Meta and num lock goes back; ctrl+shift+R
    // with caps lock reloads past the cache.
    EXPECT_EQ(browser_key_action(browser_key_of(GDK_KEY_Left), key_modifiers_of(alt | GDK_META_MASK | GDK_MOD2_MASK)),
              browser_action::back);
    EXPECT_EQ(browser_key_action(browser_key_of(GDK_KEY_R), key_modifiers_of(ctrl | shift | caps)),
              browser_action::reload_past_cache);
}

}  // namespace
}  // namespace mistlane::shell::gtk
