#include "mistlane/shell/error_page.hpp"

#include <string>
#include <string_view>

#include "mistlane/url/url.hpp"

namespace mistlane::shell {

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string error_page_host(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed) return {};
    const auto host = parsed->host_text();
    return host ? std::string(*host) : std::string();
}

error_page_text error_page_words(load_failure failure, std::string_view host) {
    // The host stands where a sentence does not begin with it, so the words
    // read the same with the fallback for an address without one.
    const std::string where = host.empty() ? std::string("this address") : std::string(host);
    const std::string by_itself = "This window tries again by itself as soon as the page can be reached.";
    switch (failure) {
    case load_failure::unreachable:
        return {"Can't reach " + where, "This page isn't answering",
                "The server at " + where +
                    " is not answering. It may be down for a moment, or this computer may "
                    "be offline.",
                by_itself};
    case load_failure::host_not_found:
        return {"Can't find " + where, "This page can't be found",
                "The server at " + where +
                    " could not be found. Check that this computer is connected to the "
                    "internet.",
                by_itself};
    case load_failure::certificate:
        return {"Connection not private", "Your connection is not private",
                "The server at " + where +
                    " did not prove that it is who it says it is: its certificate is not "
                    "valid. Someone may be trying to see or change what you send, so the "
                    "page was not opened.",
                "This cannot be bypassed. Try again once the server's certificate has been fixed, or on another "
                "network."};
    case load_failure::other: break;
    }
    return {"Can't open " + where, "This page could not be opened",
            "Something went wrong while loading the page from " + where + ".", by_itself};
}

namespace {

// The page's colours: the windows' background colours (dark 17, 17, 17;
// light 250, 250, 250) with text and button colours that read on them. The
// page follows the appearance the engine tells it, live.
constexpr std::string_view page_style =
    ":root{color-scheme:light dark;--bg:rgb(250,250,250);--fg:#1f2328;--dim:#59636e;--btn:#1f6feb;--btn-fg:#fff}"
    "@media (prefers-color-scheme:dark){:root{--bg:rgb(17,17,17);--fg:#e6e6e6;--dim:#9da5ae;--btn:#4493f8;"
    "--btn-fg:#0d1117}}"
    "html,body{margin:0;height:100%;background:var(--bg);color:var(--fg)}"
    "body{display:flex;align-items:center;justify-content:center;"
    "font:16px/1.5 system-ui,-apple-system,'Segoe UI',Cantarell,'DejaVu Sans',sans-serif}"
    "main{max-width:36em;padding:2em}"
    "h1{font-size:1.6em;font-weight:600;margin:0 0 .6em}"
    "p{margin:0 0 1em}.note,.details{color:var(--dim);font-size:.9em}.details{word-break:break-word}"
    "button{font:inherit;padding:.5em 1.4em;border:0;border-radius:6px;background:var(--btn);"
    "color:var(--btn-fg);cursor:pointer}button:focus-visible{outline:2px solid var(--fg);outline-offset:2px}";

}  // namespace

std::string error_page_html(load_failure failure, std::string_view address, std::string_view details) {
    const std::string host = error_page_host(address);
    const error_page_text words = error_page_words(failure, host);
    // The words carry the host as plain text; it is escaped with them. A
    // reload of the page loads the failed address again: the engine keeps
    // it as the address of this alternate content.
    std::string html;
    html += "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">";
    html += "<meta name=\"viewport\" content=\"width=device-width\">";
    html += "<title>" + html_escape(words.title) + "</title><style>";
    html += page_style;
    html += "</style></head><body><main>";
    html += "<h1>" + html_escape(words.heading) + "</h1>";
    html += "<p>" + html_escape(words.body) + "</p>";
    html += "<p><button id=\"try-again\" type=\"button\" autofocus onclick=\"location.reload()\">Try again</button>"
            "</p>";
    html += "<p class=\"note\">" + html_escape(words.note) + "</p>";
    if (!details.empty()) html += "<p class=\"details\">" + html_escape(details) + "</p>";
    html += "</main></body></html>";
    return html;
}

// ---- Retrying by itself -----------------------------------------------------

bool reached_without_network(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed) return false;
    const auto host = parsed->host_text();
    if (!host || host->empty()) return false;
    const std::string_view name = *host;
    if (name == "localhost" || name.ends_with(".localhost") || name == "[::1]") return true;
    // The URL parser writes an IPv4 host as four decimal numbers: 127.x.y.z.
    if (!name.starts_with("127.")) return false;
    int dots = 0;
    for (const char c : name) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3;
}

namespace {

using phase = error_retry_state::phase;

// Sets the next timed retry of a shown page, when one is to come.
void plan_next(error_retry_state& state, std::uint64_t now_ms) {
    state.due_ms.reset();
    if (state.at == phase::shown && (state.network_up || reached_without_network(state.address)) &&
        retried_on_timer(state.failure)) {
        state.due_ms = now_ms + error_retry_delay_ms(state.failed_retries);
    }
}

}  // namespace

error_retry_state after_error_page_shown(error_retry_state state, std::string_view address, load_failure failure,
                                         std::uint64_t now_ms) {
    const bool again = state.at != phase::idle && state.address == address;
    if (again && state.at == phase::retrying) {
        if (state.failed_retries != UINT32_MAX) ++state.failed_retries;
    } else if (!again) {
        state.failed_retries = 0;
    }
    state.at = phase::shown;
    state.address = std::string(address);
    state.failure = failure;
    plan_next(state, now_ms);
    return state;
}

error_retry_state after_load_started(error_retry_state state, std::string_view address) {
    if (state.at == phase::idle) return state;
    state.due_ms.reset();
    if (address == state.address) {
        state.at = phase::retrying;
    } else {
        const bool network_up = state.network_up;
        state = error_retry_state{};
        state.network_up = network_up;
    }
    return state;
}

error_retry_state after_page_shown(error_retry_state state) {
    const bool network_up = state.network_up;
    state = error_retry_state{};
    state.network_up = network_up;
    return state;
}

retry_decision when_retry_due(error_retry_state state, std::uint64_t now_ms) {
    retry_decision out{std::move(state), retry_step::nothing};
    if (out.next.at == phase::shown && out.next.due_ms && now_ms >= *out.next.due_ms) {
        out.next.due_ms.reset();
        out.next.at = phase::retrying;
        out.step = retry_step::load_again;
    }
    return out;
}

retry_decision when_network_changed(error_retry_state state, bool available) {
    retry_decision out{std::move(state), retry_step::nothing};
    const bool came_back = available && !out.next.network_up;
    out.next.network_up = available;
    if (out.next.at != phase::shown) return out;
    if (came_back) {
        // A new network: should this load fail too, its page is a first
        // failure again, retried after the shortest wait.
        out.next.failed_retries = 0;
        out.next.due_ms.reset();
        out.next.at = phase::idle;
        out.step = retry_step::load_again;
    } else if (!available && !reached_without_network(out.next.address)) {
        out.next.due_ms.reset();
    }
    return out;
}

}  // namespace mistlane::shell
