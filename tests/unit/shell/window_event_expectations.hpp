// The window events every back end owes for the same platform actions, read
// from tests/fixtures/window_events.json, and the check that holds a back
// end to them. The simulated back end (shell_tests), the GTK back end in
// real windows (gtk_window_events_tests) and the Win32 back end under the
// stand-in runtime (win32_window_tests) run the same file.
//
// A scenario's steps are platform actions (move or resize the window's
// client area, in logical pixels; close it as the user does) with the
// events each one leads to. Events before the first step's first event
// (the window's creation) are not looked at; from there on, the window's
// sizes, positions, close requests and destruction must be exactly the
// listed ones, in order. Focus, scale and theme changes are left out: the
// actions do not make them.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "mistlane/json/json.hpp"
#include "mistlane/result.hpp"
#include "mistlane/shell/window_shell.hpp"

namespace mistlane::shell::testing {

struct window_action {
    enum class kind { move, resize, close } what = kind::move;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::string> expect;
};

struct window_scenario {
    std::string name;
    logical_size size;
    std::vector<window_action> steps;
    // Every step's events, in order.
    std::vector<std::string> expected() const {
        std::vector<std::string> all;
        for (const auto& s : steps) all.insert(all.end(), s.expect.begin(), s.expect.end());
        return all;
    }
};

// The event as the expectations write it; empty for the kinds left out.
inline std::string event_text(const window_event& e) {
    if (const auto* r = std::get_if<resized>(&e))
        return "resized " + std::to_string(r->size.width) + "x" + std::to_string(r->size.height);
    if (const auto* m = std::get_if<moved>(&e)) return "moved " + std::to_string(m->x) + "," + std::to_string(m->y);
    if (std::holds_alternative<close_requested>(e)) return "close_requested";
    if (std::holds_alternative<destroyed>(e)) return "destroyed";
    return {};
}

inline result<std::vector<window_scenario>> load_window_scenarios(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return json::parse(text).and_then([&path](const json::value& root) -> result<std::vector<window_scenario>> {
        if (!root.is_array() || root.as_array().empty()) return fail(path + " holds no scenarios");
        std::vector<window_scenario> out;
        for (const auto& row : root.as_array()) {
            const json::value* name = row.find("name");
            const json::value* geometry = row.find("window");
            const json::value* steps = row.find("steps");
            if (name == nullptr || !name->is_string() || geometry == nullptr || steps == nullptr ||
                !steps->is_array() || steps->as_array().empty())
                return fail(path + ": a scenario needs a name, a window and steps");
            window_scenario s;
            s.name = name->as_string();
            s.size = {static_cast<std::uint32_t>(geometry->find("width")->as_number()),
                      static_cast<std::uint32_t>(geometry->find("height")->as_number())};
            for (const auto& step : steps->as_array()) {
                window_action a;
                const std::string what = step.find("do")->as_string();
                if (what == "move") {
                    a.what = window_action::kind::move;
                    a.x = static_cast<std::int32_t>(step.find("x")->as_number());
                    a.y = static_cast<std::int32_t>(step.find("y")->as_number());
                } else if (what == "resize") {
                    a.what = window_action::kind::resize;
                    a.width = static_cast<std::uint32_t>(step.find("width")->as_number());
                    a.height = static_cast<std::uint32_t>(step.find("height")->as_number());
                } else if (what == "close") {
                    a.what = window_action::kind::close;
                } else {
                    return fail(path + ": unknown step \"" + what + "\" in " + s.name);
                }
                for (const auto& e : step.find("expect")->as_array()) a.expect.push_back(e.as_string());
                s.steps.push_back(std::move(a));
            }
            if (s.steps.front().expect.empty())
                return fail(path + ": the first step of " + s.name + " expects nothing");
            out.push_back(std::move(s));
        }
        return out;
    });
}

// The events a window's listener saw, as the expectations write them, from
// the first step's first event on.
class window_event_record {
public:
    explicit window_event_record(std::string first) : m_first(std::move(first)) {}
    void add(const window_event& e) {
        std::string text = event_text(e);
        if (text.empty()) return;
        if (!m_started && text != m_first) return;
        m_started = true;
        m_seen.push_back(std::move(text));
    }
    const std::vector<std::string>& seen() const noexcept { return m_seen; }

private:
    std::string m_first;
    bool m_started = false;
    std::vector<std::string> m_seen;
};

}  // namespace mistlane::shell::testing
