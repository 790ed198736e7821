// The error page a failed top-level load gets, and when the window loads
// the failed address again by itself. The clock is the test's.
#include "mistlane/shell/error_page.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mistlane::shell {
namespace {

using phase = error_retry_state::phase;

TEST(error_page, names_the_host_of_the_address_in_its_serialised_form) {
    struct row {
        const char* name;
        const char* address;
        const char* host;
    };
    const row rows[] = {
        {"a web address", "https://app.mistlane.app/?app=desktop", "app.mistlane.app"},
        {"the port is left off", "http://127.0.0.1:8123/index", "127.0.0.1"},
        {"an upper-case host is lowered", "https://APP.Mistlane.APP/", "app.mistlane.app"},
        {"an international host as the parser writes it",
         "https://b\xC3\xBC"
         "cher.example/",
         "xn--bcher-kva.example"},
        {"IPv6 in brackets", "http://[::1]:9/", "[::1]"},
        {"no host", "data:text/html,x", ""},
        {"not an address", "not a url", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(error_page_host(r.address), r.host);
    }
}

TEST(error_page, escapes_everything_the_page_takes_from_outside) {
    EXPECT_EQ(html_escape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    // A host cannot hold markup after parsing; the engine's message can.
    const std::string html = error_page_html(load_failure::other, "https://app.mistlane.app/",
                                             "Error <script>alert(1)</script> & \"more\"");
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_NE(html.find("Error &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;more&quot;"), std::string::npos);
}

TEST(error_page, says_what_failed_in_plain_words_and_offers_to_try_again) {
    struct row {
        load_failure failure;
        const char* heading;
        const char* says;  // a part of the body
        bool retries_by_itself;
    };
    const row rows[] = {
        {load_failure::unreachable, "This page isn't answering", "is not answering", true},
        {load_failure::host_not_found, "This page can't be found", "could not be found", true},
        {load_failure::certificate, "Your connection is not private", "certificate is not valid", false},
        {load_failure::other, "This page could not be opened", "Something went wrong", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.heading);
        const error_page_text words = error_page_words(r.failure, "app.mistlane.app");
        EXPECT_EQ(words.heading, r.heading);
        EXPECT_TRUE(words.body.find("The server at app.mistlane.app") != std::string::npos ||
                    words.body.find("from app.mistlane.app") != std::string::npos)
            << words.body;
        EXPECT_NE(words.body.find(r.says), std::string::npos) << words.body;
        EXPECT_EQ(words.note.find("tries again by itself") != std::string::npos, r.retries_by_itself) << words.note;
        EXPECT_EQ(retried_on_timer(r.failure), r.retries_by_itself);

        const std::string html = error_page_html(r.failure, "https://app.mistlane.app/x?y", "");
        EXPECT_NE(html.find("<h1>" + html_escape(words.heading) + "</h1>"), std::string::npos);
        EXPECT_NE(html.find(">Try again</button>"), std::string::npos);
        EXPECT_NE(html.find("location.reload()"), std::string::npos);
        EXPECT_EQ(html.find("class=\"details\""), std::string::npos) << "no details line without details";
        // No link anywhere: in particular no way past a certificate error.
        EXPECT_EQ(html.find("<a "), std::string::npos);
        EXPECT_EQ(html.find("href"), std::string::npos);
    }
    // Without a host the words still read.
    EXPECT_EQ(error_page_words(load_failure::unreachable, "").body.rfind("The server at this address is not", 0), 0u);
}

TEST(error_page, follows_the_appearance_with_the_windows_background_colours) {
    const std::string html = error_page_html(load_failure::unreachable, "https://app.mistlane.app/", "");
    EXPECT_NE(html.find("color-scheme:light dark"), std::string::npos);
    const auto dark = html.find("@media (prefers-color-scheme:dark)");
    ASSERT_NE(dark, std::string::npos);
    const auto light_bg = html.find("--bg:rgb(250,250,250)");
    const auto dark_bg = html.find("--bg:rgb(17,17,17)");
    ASSERT_NE(light_bg, std::string::npos);
    ASSERT_NE(dark_bg, std::string::npos);
    EXPECT_LT(light_bg, dark);
    EXPECT_GT(dark_bg, dark);
}

TEST(error_retry, waits_two_four_eight_seconds_and_so_on_up_to_a_minute) {
    const std::uint32_t expected[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (std::uint32_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(error_retry_delay_ms(i), expected[i]);
    }
    EXPECT_EQ(error_retry_delay_ms(31), 60000u);
    EXPECT_EQ(error_retry_delay_ms(UINT32_MAX), 60000u);
}

// The window's life with an injected clock: the error page is shown, the
// timer goes off when the state says, each retry fails again, and the
// retries come at 2, 4, 8 ... 60 s after each failure.
TEST(error_retry, retries_on_the_schedule_while_the_page_is_shown) {
    const std::string address = "https://app.mistlane.app/?app=desktop";
    std::uint64_t now = 1'000'000;
    error_retry_state state = after_error_page_shown({}, address, load_failure::unreachable, now);
    std::vector<std::uint64_t> waits;
    for (int retry = 0; retry < 8; ++retry) {
        ASSERT_TRUE(state.due_ms);
        const std::uint64_t due = *state.due_ms;
        // Early: the timer of an earlier state does nothing.
        auto early = when_retry_due(state, due - 1);
        EXPECT_EQ(early.step, retry_step::nothing);
        EXPECT_EQ(early.next, state);
        waits.push_back(due - now);
        now = due;
        auto d = when_retry_due(state, now);
        ASSERT_EQ(d.step, retry_step::load_again);
        EXPECT_FALSE(d.next.due_ms) << "no timer while the retry is on its way";
        // The back end loads the address again; it fails a moment later.
        state = after_load_started(d.next, address);
        EXPECT_EQ(state.at, phase::retrying);
        now += 150;
        state = after_error_page_shown(state, address, load_failure::unreachable, now);
    }
    EXPECT_EQ(waits, (std::vector<std::uint64_t>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    // It works at last: the app is shown and nothing is retried any more.
    state = when_retry_due(state, *state.due_ms).next;
    state = after_load_started(state, address);
    state = after_page_shown(state);
    EXPECT_EQ(state.at, phase::idle);
    EXPECT_FALSE(state.due_ms);
    EXPECT_EQ(when_retry_due(state, now + 3'600'000).step, retry_step::nothing);
    // A later failure of the same address starts with 2 s again.
    state = after_error_page_shown(state, address, load_failure::unreachable, now);
    EXPECT_EQ(*state.due_ms - now, 2000u);
}

TEST(error_retry, never_loads_again_once_the_user_is_elsewhere) {
    const std::string address = "https://app.mistlane.app/";
    error_retry_state state = after_error_page_shown({}, address, load_failure::host_not_found, 0);
    ASSERT_TRUE(state.due_ms);
    // The user goes back to the page before, or follows a link.
    state = after_load_started(state, "https://www.mistlane.app/help");
    EXPECT_EQ(state.at, phase::idle);
    EXPECT_FALSE(state.due_ms);
    for (std::uint64_t t : {2000u, 10'000u, 600'000u}) {
        EXPECT_EQ(when_retry_due(state, t).step, retry_step::nothing);
        EXPECT_EQ(when_network_changed(when_network_changed(state, false).next, true).step, retry_step::nothing);
    }
    state = after_page_shown(state);
    EXPECT_EQ(when_retry_due(state, 600'000).step, retry_step::nothing);

    // A failure of another address counts from the start, for that one.
    state = after_error_page_shown({}, address, load_failure::unreachable, 0);
    state = after_load_started(when_retry_due(state, 2000).next, address);
    state = after_error_page_shown(state, address, load_failure::unreachable, 2100);
    EXPECT_EQ(state.failed_retries, 1u);
    state = after_load_started(state, "https://status.mistlane.app/");
    state = after_error_page_shown(state, "https://status.mistlane.app/", load_failure::unreachable, 3000);
    EXPECT_EQ(state.address, "https://status.mistlane.app/");
    EXPECT_EQ(state.failed_retries, 0u);
    EXPECT_EQ(*state.due_ms, 5000u);
}

TEST(error_retry, the_button_and_a_reload_count_as_retries) {
    const std::string address = "https://app.mistlane.app/";
    error_retry_state state = after_error_page_shown({}, address, load_failure::unreachable, 0);
    // "Try again" pressed at 1 s (the timer was due at 2 s): the load is
    // the address's own, so the count goes on and the timer is off.
    state = after_load_started(state, address);
    EXPECT_EQ(state.at, phase::retrying);
    EXPECT_FALSE(state.due_ms);
    EXPECT_EQ(when_retry_due(state, 2000).step, retry_step::nothing) << "the old timer must not load again";
    state = after_error_page_shown(state, address, load_failure::unreachable, 1100);
    EXPECT_EQ(state.failed_retries, 1u);
    EXPECT_EQ(*state.due_ms, 1100u + 4000u);
}

TEST(error_retry, the_network_coming_back_loads_again_at_once) {
    const std::string address = "https://app.mistlane.app/";
    error_retry_state state;
    // Offline from the start: the page is shown, no timed retry.
    state = when_network_changed(state, false).next;
    EXPECT_FALSE(state.network_up);
    state = after_error_page_shown(state, address, load_failure::host_not_found, 0);
    EXPECT_EQ(state.at, phase::shown);
    EXPECT_FALSE(state.due_ms) << "no timed retry while the network is down";
    EXPECT_EQ(when_retry_due(state, 3'600'000).step, retry_step::nothing);
    // The network comes back: at once.
    auto back = when_network_changed(state, true);
    EXPECT_EQ(back.step, retry_step::load_again);
    EXPECT_FALSE(back.next.due_ms);
    EXPECT_TRUE(back.next.network_up);
    // A second report of the same network does nothing more.
    EXPECT_EQ(when_network_changed(back.next, true).step, retry_step::nothing);

    // While the timer runs, after a few failed retries: the network goes
    // and the timer stops; it comes back, and the schedule starts anew.
    state = after_error_page_shown({}, address, load_failure::unreachable, 0);
    for (std::uint64_t t : {2000u, 6100u, 14'200u}) {
        state = after_load_started(when_retry_due(state, t).next, address);
        state = after_error_page_shown(state, address, load_failure::unreachable, t + 100);
    }
    EXPECT_EQ(state.failed_retries, 3u);
    state = when_network_changed(state, false).next;
    EXPECT_FALSE(state.due_ms);
    back = when_network_changed(state, true);
    ASSERT_EQ(back.step, retry_step::load_again);
    state = after_load_started(back.next, address);
    state = after_error_page_shown(state, address, load_failure::unreachable, 50'000);
    EXPECT_EQ(state.failed_retries, 0u);
    EXPECT_EQ(*state.due_ms, 52'000u);

    // No error page shown: the network's return loads nothing.
    EXPECT_EQ(when_network_changed(when_network_changed({}, false).next, true).step, retry_step::nothing);
}

TEST(error_retry, a_server_on_this_computer_is_retried_on_the_schedule_without_a_network) {
    // An offline laptop has no default route, so the monitor says there is
    // no network; a server on the loopback interface that starts after the
    // shell must still be found by the timed retries.
    struct row {
        const char* address;
        bool local;
    };
    const std::vector<row> rows = {
        {"http://127.0.0.1:1880/", true},
        {"http://127.1.2.3/", true},
        {"http://localhost:1880/ui/", true},
        {"http://LOCALHOST/", true},
        {"http://app.localhost/", true},
        {"http://[::1]:8080/", true},
        {"http://2130706433/", true},
        {"https://app.mistlane.app/", false},
        {"http://127.0.0.1.example/", false},
        {"http://localhost.example/", false},
        {"http://10.0.0.1/", false},
        {"http://[::2]/", false},
        {"file:///tmp/x", false},
        {"not an address", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(reached_without_network(r.address), r.local);
        error_retry_state state = when_network_changed({}, false).next;
        state = after_error_page_shown(state, r.address, load_failure::unreachable, 0);
        EXPECT_EQ(state.due_ms.has_value(), r.local);
        if (r.local) {
            EXPECT_EQ(*state.due_ms, 2000u);
            EXPECT_EQ(when_retry_due(state, 2000).step, retry_step::load_again);
        }
        // The network going while the page is shown stops only the others.
        state = after_error_page_shown(when_network_changed({}, true).next, r.address, load_failure::unreachable, 0);
        state = when_network_changed(state, false).next;
        EXPECT_EQ(state.due_ms.has_value(), r.local);
    }
    // A certificate error on this computer still waits for the button.
    const error_retry_state cert = after_error_page_shown(when_network_changed({}, false).next, "https://localhost/",
                                                          load_failure::certificate, 0);
    EXPECT_FALSE(cert.due_ms);
}

TEST(error_retry, a_certificate_error_waits_for_the_network_or_the_button) {
    const std::string address = "https://app.mistlane.app/";
    error_retry_state state = after_error_page_shown({}, address, load_failure::certificate, 0);
    EXPECT_EQ(state.at, phase::shown);
    EXPECT_FALSE(state.due_ms);
    EXPECT_EQ(when_retry_due(state, 3'600'000).step, retry_step::nothing);
    state = when_network_changed(state, false).next;
    EXPECT_EQ(when_network_changed(state, true).step, retry_step::load_again);
}

}  // namespace
}  // namespace mistlane::shell
