// The page bridge: parses a page's message, runs the access check, and runs
// the command. Answers carry JSON: the command's value, or a JSON string with
// the error text.
#include "mistlane/shell/bridge.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "mistlane/shell/event_bus.hpp"
#include "mistlane/build_settings.hpp"
#include "mistlane/json/json.hpp"
#include "mistlane/manifest/permissions.hpp"
#include "mistlane/os/os.hpp"
#include "mistlane/shell/access.hpp"
#include "paths.hpp"

namespace mistlane::shell::bridge {

namespace {

using json::value;
namespace paths = access::paths;

// One parsed request. parse_message keeps args a JSON object in each message it returns, so
// handlers can call args.find without checking the type first.
struct message {
    std::string cmd;
    value args;
};

// {"cmd": "<identifier>", "args": {...}}; "args" may be left out. Anything
// else, extra members included, is malformed.
result<message> parse_message(std::string_view text) {
    // The length is looked at before any byte is read.
    auto parsed = json::parse(text, json::parse_limits{max_message_bytes, max_message_values});
    // The parser's own description is passed on, so the page learns where its message broke the
    // syntax or a limit.
    if (!parsed) return fail("malformed bridge message: " + parsed.error().description);
    if (!parsed->is_object()) return fail("malformed bridge message: not an object");
    message m;
    // Starts as an empty object so that a message without "args", such as {"cmd":"app/get-name"},
    // reaches its handler just as one with "args":{} does.
    m.args = json::object{};
    bool have_cmd = false;
    // The loop takes members by mutable reference because the command name and the arguments are
    // moved out of the parsed tree, which is dropped on return.
    for (auto& member : parsed->as_object()) {
        if (member.key == "cmd") {
            // An empty name is refused here, so the access check is never asked about an empty
            // command.
            if (!member.val.is_string() || member.val.as_string().empty())
                return fail("malformed bridge message: \"cmd\" is not a command name");
            m.cmd = std::move(member.val.as_string());
            have_cmd = true;
        } else if (member.key == "args") {
            if (!member.val.is_object()) return fail("malformed bridge message: \"args\" is not an object");
            m.args = std::move(member.val);
        } else {
            // The key comes from the page and is echoed in the error text, so it is made valid
            // UTF-8 before it goes into the JSON answer.
            return fail("malformed bridge message: unexpected member \"" + json::to_valid_utf8(member.key) + "\"");
        }
    }
    if (!have_cmd) return fail("malformed bridge message: no \"cmd\"");
    return m;
}

// Wraps a handler's value as a successful answer. A null value is still a success and is sent as
// the JSON text null.
bridge_answer answer_value(const value& v) { return {true, json::serialize(v)}; }

// ---- Arguments --------------------------------------------------------------

result<std::string> string_arg(const value& args, std::string_view key) {
    // A missing argument and one of the wrong type give the same error, so a caller sees a single
    // rule: the key must be there and hold a string.
    const value* v = args.find(key);
    if (v == nullptr || !v->is_string()) return fail("argument \"" + std::string(key) + "\" must be a string");
    return v->as_string();
}

// Reads a finite number. Infinity and NaN are refused here, which lets id_arg and monitor_at_point
// compare and convert without checking for them again.
result<double> number_arg(const value& args, std::string_view key) {
    const value* v = args.find(key);
    if (v == nullptr || !v->is_number() || !std::isfinite(v->as_number()))
        return fail("argument \"" + std::string(key) + "\" must be a number");
    return v->as_number();
}

// Reads a listener or resource id. JSON numbers arrive as doubles, so the range and wholeness are
// tested before the cast: 0 and -1 fail the lower bound, 2.5 fails because its floor is 2, and
// 4294967296 is above the largest 32-bit value.
result<std::uint32_t> id_arg(const value& args, std::string_view key) {
    return number_arg(args, key).and_then([key](double n) -> result<std::uint32_t> {
        if (n < 1 || n > 4294967295.0 || std::floor(n) != n)
            return fail("argument \"" + std::string(key) + "\" must be a positive whole number");
        // Converting a double that does not fit the target type is undefined behaviour in C++, so
        // this cast relies on the range test above.
        return static_cast<std::uint32_t>(n);
    });
}

// The point {x, y} a command names.
result<std::pair<double, double>> point_arg(const value& args) {
    // "x" is read first, so when both coordinates are bad the error names "x". The lambda may hold
    // args by reference because and_then runs it before returning.
    return number_arg(args, "x").and_then([&args](double x) {
        return number_arg(args, "y").transform([x](double y) { return std::pair{x, y}; });
    });
}

// Reads a list of strings, all or nothing: one item of another type fails the whole argument. An
// empty array is accepted and gives an empty list.
result<std::vector<std::string>> strings_arg(const value& args, std::string_view key) {
    const value* v = args.find(key);
    if (v == nullptr || !v->is_array())
        return fail("argument \"" + std::string(key) + "\" must be an array of strings");
    std::vector<std::string> out;
    for (const auto& item : v->as_array()) {
        if (!item.is_string()) return fail("argument \"" + std::string(key) + "\" must be an array of strings");
        out.push_back(item.as_string());
    }
    return out;
}

// ---- Values -----------------------------------------------------------------

value xy(double x, double y) {
    value v = json::object{};
    v.set("x", x);
    v.set("y", y);
    return v;
}

// Takes doubles, as xy does, so that integer pixel counts and fractional sizes both end up as
// plain JSON numbers.
value wh(double w, double h) {
    value v = json::object{};
    v.set("width", w);
    v.set("height", h);
    return v;
}

// The work area is nested under its own key with the same position and size shape as the monitor
// itself, so a page can read either rectangle with the same code.
value monitor_value(const monitor_facts& m) {
    value v = json::object{};
    v.set("name", m.name);
    v.set("position", xy(m.x, m.y));
    v.set("size", wh(m.width, m.height));
    value work = json::object{};
    work.set("position", xy(m.work_x, m.work_y));
    work.set("size", wh(m.work_width, m.work_height));
    v.set("workArea", std::move(work));
    v.set("scaleFactor", m.scale_factor);
    return v;
}

// Turns an index into the monitor list into a monitor, or null. The bounds test covers an index
// that does not fit the list, so index 2 with two monitors answers null instead of reading past
// the end.
value optional_monitor(const window_facts& f, const std::optional<std::size_t>& index) {
    if (!index || *index >= f.monitors.size()) return nullptr;
    return monitor_value(f.monitors[*index]);
}

// Lists window labels for both "windows/list" and "webviews/list". window_labels is a callback
// that may be unset; the answer is then an empty array and not an error.
value labels_value(const context& ctx) {
    json::array out;
    if (ctx.window_labels) {
        for (auto& label : ctx.window_labels()) out.emplace_back(std::move(label));
    }
    return out;
}

using handler = result<value> (*)(const context&, const value& args);

// One row of the handlers table. The names are views of string literals, which live as long as the
// program, and run is a plain function pointer, so a lambda used in the table must not capture
// anything.
struct command_handler {
    std::string_view module;
    std::string_view command;
    handler run;
};

// Gives transform a named function to call, since a constructor cannot be passed as one.
value text_value(const std::string& text) { return value(text); }

// A command that answers with what `pick` takes from the window's facts,
// read from the back end now.
template <value (*pick)(const window_facts&)>
result<value> fact(const context& ctx, const value&) {
    // pick is a template parameter and not an argument so that each instantiation, such as
    // fact<inner_size>, is an ordinary function that fits the handler pointer. If facts() fails,
    // pick is not run and the error becomes the answer.
    return ctx.native.facts(ctx.id).transform(pick);
}

// A command that answers with one field of the window's facts.
template <auto field>
result<value> fact_field(const context& ctx, const value&) {
    // field is a pointer to a member of window_facts, so one template serves strings, flags and
    // numbers alike. The explicit return type makes the field convert to a JSON value.
    return ctx.native.facts(ctx.id).transform([](const window_facts& f) -> value { return f.*field; });
}

value inner_position(const window_facts& f) { return xy(f.inner_x, f.inner_y); }
value outer_position(const window_facts& f) { return xy(f.outer_x, f.outer_y); }
value inner_size(const window_facts& f) { return wh(f.inner_width, f.inner_height); }
value outer_size(const window_facts& f) { return wh(f.outer_width, f.outer_height); }
value current_monitor(const window_facts& f) { return optional_monitor(f, f.current_monitor); }
value primary_monitor(const window_facts& f) { return optional_monitor(f, f.primary_monitor); }
// Keeps the order of the back end's list. With no monitors the answer is an empty array, while the
// single-monitor commands answer null.
value available_monitors(const window_facts& f) {
    json::array out;
    for (const auto& m : f.monitors) out.push_back(monitor_value(m));
    return value(std::move(out));
}

// Finds the monitor that holds a point. The arguments are checked before the back end is asked,
// and a point outside every monitor is answered with null, not an error.
result<value> monitor_at_point(const context& ctx, const value& args) {
    return point_arg(args).and_then([&ctx](std::pair<double, double> point) {
        return ctx.native.facts(ctx.id).transform([point](const window_facts& f) -> value {
            const auto [x, y] = point;
            for (const auto& m : f.monitors) {
                // The left and top edges belong to the monitor, the right and bottom edges do not.
                // With monitors at x 0 and x 1920, each 1920 wide, x = 1920 falls only in the
                // second. The edge sums are made in double, so a large position plus size cannot
                // overflow an integer.
                if (x >= m.x && x < static_cast<double>(m.x) + m.width && y >= m.y &&
                    y < static_cast<double>(m.y) + m.height)
                    return monitor_value(m);
            }
            return value(nullptr);
        });
    });
}

// Unlike the monitor commands, which answer null when there is nothing to report, this fails when
// either coordinate is missing, so a page never gets half a position.
result<value> cursor_position(const context& ctx, const value&) {
    return ctx.native.facts(ctx.id).and_then([](const window_facts& f) -> result<value> {
        if (!f.cursor_x || !f.cursor_y) return fail("the cursor position is not known");
        return xy(*f.cursor_x, *f.cursor_y);
    });
}

// Shared body for operations on a list of path parts. op is passed in by the table row, and the
// platform's own path style is chosen here, not by the page.
result<value> path_list(const value& args, std::string (*op)(paths::style, std::span<const std::string>)) {
    return strings_arg(args, "paths").transform([op](const std::vector<std::string>& parts) {
        return value(op(paths::native_style, parts));
    });
}

// The same for operations that take a single path and give back text. is-absolute has its own
// lambda in the table because its result does not fit this signature.
result<value> path_one(const value& args, std::string (*op)(paths::style, std::string_view)) {
    return string_arg(args, "path").transform([op](const std::string& path) {
        return value(op(paths::native_style, path));
    });
}

// Maps the page's folder names to directories, so a page can ask only for the names listed here. A
// folder that cannot be determined is an error and not an empty string.
result<value> folder_path(const context& ctx, const std::string& name) {
    if (name == "local-data") return os::local_data_dir().transform(text_value);
    // profile_dir is itself a result; an error stored in it surfaces only when a page asks for
    // this folder.
    if (name == "app-local-data") return ctx.profile_dir.transform(text_value);
    if (name == "download") return os::download_dir().transform(text_value);
    if (name == "temp") {
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing, so the failure
        // can be returned as a result like the others.
        const auto dir = std::filesystem::temp_directory_path(ec);
        if (ec) return fail(ec.message());
        const auto u8 = dir.u8string();
        // u8string() yields char8_t characters, which do not convert to std::string, so the bytes
        // are copied one by one. They are UTF-8 whatever the platform's native path encoding is.
        return value(std::string(u8.begin(), u8.end()));
    }
    return fail("unknown folder \"" + json::to_valid_utf8(name) + "\"");
}

result<value> known_folder(const context& ctx, const value& args) {
    return string_arg(args, "folder").and_then([&ctx](const std::string& name) { return folder_path(ctx, name); });
}

// Resolves path parts against the process's working directory, which is read anew on each call, so
// the same arguments can give another answer after the directory changes.
result<value> current_dir_resolve(const context&, const value& args) {
    return strings_arg(args, "paths").and_then([](const std::vector<std::string>& parts) -> result<value> {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        if (ec) return fail(ec.message());
        const auto u8 = cwd.u8string();
        return value(paths::resolve(paths::native_style, parts, std::string(u8.begin(), u8.end())));
    });
}

// Registers a listener under the calling web view's own label; the page cannot name another one.
// The kind comes from the table row and has to match when the listener is removed.
result<value> events_listen(access::listener_kind kind, const context& ctx, const value& args) {
    // The id is returned as a double because JSON numbers are doubles here; every 32-bit id is
    // held exactly.
    return string_arg(args, "event")
        .and_then([&](const std::string& event) { return ctx.bus.listen(kind, event, ctx.webview_label); })
        .transform([](std::uint32_t id) { return value(static_cast<double>(id)); });
}

// Removes a listener of the calling web view. The same error covers an unknown id and an id
// registered under another event, kind or web view, so the page cannot tell these cases apart.
result<value> events_unlisten(access::listener_kind kind, const context& ctx, const value& args) {
    return string_arg(args, "event").and_then([&](const std::string& event) {
        return id_arg(args, "id").and_then([&](std::uint32_t id) -> result<value> {
            if (!ctx.bus.unlisten(kind, event, id, ctx.webview_label))
                return fail("no listener " + std::to_string(id) + " for this event");
            return value(nullptr);
        });
    });
}

// Queues an event for one web view, or for every listener when target is empty. The answer is the
// number of deliveries queued, so 0 means nobody was listening and is not an error.
result<value> events_emit(const context& ctx, const value& args, std::optional<std::string> target) {
    return string_arg(args, "event").and_then([&](const std::string& event) -> result<value> {
        // The bus does not check names when emitting. Without this test a bad name would quietly
        // answer 0, because no listener can be registered under it.
        if (!access::event_bus::valid_event_name(event)) return fail("invalid event name");
        const value* payload = args.find("payload");
        // The view points into target, a by-value parameter that outlives the call. A missing
        // payload is delivered as null, so listeners always find the member.
        const std::size_t n = ctx.bus.emit(event, target ? std::optional<std::string_view>(*target) : std::nullopt,
                                           payload != nullptr ? *payload : value(nullptr));
        return value(static_cast<double>(n));
    });
}

// The granted commands this build carries out. Every other granted command
// (menus, tray icons, images) passes the check and is answered as not
// available.
const command_handler handlers[] = {
    // application information
    {"app", "get-name",
     [](const context& ctx, const value&) -> result<value> { return value(ctx.app_manifest.package.name); }},
    {"app", "get-version",
     [](const context& ctx, const value&) -> result<value> { return value(ctx.app_manifest.version_text); }},
    {"app", "get-identifier",
     [](const context& ctx, const value&) -> result<value> { return value(ctx.app_manifest.identifier); }},
    // The program does not know how it was installed (package, archive,
    // build tree), so it claims no packaging kind.
    {"app", "get-packaging-kind", [](const context&, const value&) -> result<value> { return value(nullptr); }},
    {"app", "get-shell-version", [](const context&, const value&) -> result<value> { return value(build::version); }},
    {"app", "supports-multiple-windows", [](const context&, const value&) -> result<value> { return value(true); }},
    {"app", "add-event-listener",
     [](const context& ctx, const value& args) { return events_listen(access::listener_kind::app_event, ctx, args); }},
    {"app", "remove-event-listener",
     [](const context& ctx, const value& args) {
         return events_unlisten(access::listener_kind::app_event, ctx, args);
     }},
    // events
    {"events", "emit", [](const context& ctx, const value& args) { return events_emit(ctx, args, std::nullopt); }},
    {"events", "emit-to",
     [](const context& ctx, const value& args) {
         // The target label is not compared with the open windows; a label without listeners
         // simply gives 0.
         return string_arg(args, "target").and_then([&](const std::string& target) {
             return events_emit(ctx, args, target);
         });
     }},
    {"events", "listen",
     [](const context& ctx, const value& args) { return events_listen(access::listener_kind::page_event, ctx, args); }},
    {"events", "unlisten",
     [](const context& ctx, const value& args) {
         return events_unlisten(access::listener_kind::page_event, ctx, args);
     }},
    // paths
    {"paths", "join", [](const context&, const value& args) { return path_list(args, paths::join); }},
    {"paths", "normalise", [](const context&, const value& args) { return path_one(args, paths::normalise); }},
    {"paths", "resolve", current_dir_resolve},
    {"paths", "dirname", [](const context&, const value& args) { return path_one(args, paths::dirname); }},
    {"paths", "basename", [](const context&, const value& args) { return path_one(args, paths::basename); }},
    {"paths", "extname", [](const context&, const value& args) { return path_one(args, paths::extname); }},
    {"paths", "is-absolute",
     [](const context&, const value& args) {
         return string_arg(args, "path").transform([](const std::string& path) {
             return value(paths::is_absolute(paths::native_style, path));
         });
     }},
    {"paths", "known-folder", known_folder},
    // resources: this build hands pages no resources, so there is none to close.
    {"resources", "close",
     [](const context&, const value& args) {
         // The id is validated first, so a malformed rid gets the argument error and only a
         // well-formed one gets the no-resource error.
         return id_arg(args, "rid").and_then([](std::uint32_t rid) -> result<value> {
             return fail("no resource with id " + std::to_string(rid));
         });
     }},
    // web views: each window holds one web view that fills it and bears its label.
    {"webviews", "list", [](const context& ctx, const value&) -> result<value> { return labels_value(ctx); }},
    {"webviews", "get-position", [](const context&, const value&) -> result<value> { return xy(0, 0); }},
    {"webviews", "get-size", fact<inner_size>},
    {"webviews", "toggle-devtools",
     [](const context&, const value&) -> result<value> { return fail("developer tools are disabled in this build"); }},
    // windows: the invoking window.
    {"windows", "list", [](const context& ctx, const value&) -> result<value> { return labels_value(ctx); }},
    {"windows", "get-inner-position", fact<inner_position>},
    {"windows", "get-outer-position", fact<outer_position>},
    {"windows", "get-inner-size", fact<inner_size>},
    {"windows", "get-outer-size", fact<outer_size>},
    {"windows", "get-current-monitor", fact<current_monitor>},
    {"windows", "get-primary-monitor", fact<primary_monitor>},
    {"windows", "get-available-monitors", fact<available_monitors>},
    {"windows", "get-monitor-at-point", monitor_at_point},
    {"windows", "get-scale-factor", fact_field<&window_facts::scale_factor>},
    {"windows", "get-cursor-position", cursor_position},
    {"windows", "get-title", fact_field<&window_facts::title>},
    {"windows", "get-theme",
     [](const context& ctx, const value&) {
         // The theme is asked for on its own and not taken from the window's facts. Whatever is
         // not dark is reported as "light".
         return ctx.native.current_theme(ctx.id).transform(
             [](theme t) { return value(t == theme::dark ? "dark" : "light"); });
     }},
    {"windows", "is-always-on-top", fact_field<&window_facts::always_on_top>},
    {"windows", "is-closable", fact_field<&window_facts::closable>},
    {"windows", "is-decorated", fact_field<&window_facts::decorated>},
    {"windows", "is-enabled", fact_field<&window_facts::enabled>},
    {"windows", "is-focused", fact_field<&window_facts::focused>},
    {"windows", "is-fullscreen", fact_field<&window_facts::fullscreen>},
    {"windows", "is-maximisable", fact_field<&window_facts::maximizable>},
    {"windows", "is-maximised", fact_field<&window_facts::maximized>},
    {"windows", "is-minimisable", fact_field<&window_facts::minimizable>},
    {"windows", "is-minimised", fact_field<&window_facts::minimized>},
    {"windows", "is-resizable", fact_field<&window_facts::resizable>},
    {"windows", "is-visible", fact_field<&window_facts::visible>},
    // Mobile notions (an activity, a scene); a desktop window has neither.
    {"windows", "get-activity-name", [](const context&, const value&) -> result<value> { return value(nullptr); }},
    {"windows", "get-scene-identifier", [](const context&, const value&) -> result<value> { return value(nullptr); }},
    {"windows", "toggle-maximise",
     [](const context& ctx, const value&) {
         // Success carries no value, so the page gets null once the back end has accepted the
         // call.
         return ctx.native.toggle_maximize(ctx.id).transform([] { return value(nullptr); });
     }},
};

// Scans the table in order, so the first of two equal rows would win. The pointer stays valid
// because the table is static; null means the command has no handler.
const command_handler* find_handler(std::string_view module, std::string_view command) {
    for (const auto& h : handlers) {
        if (h.module == module && h.command == command) return &h;
    }
    return nullptr;
}

}  // namespace

// Builds a failed answer. The text is written as a quoted, escaped JSON string, so it can be
// placed in the reply envelope as it stands.
bridge_answer error_answer(std::string_view text) {
    bridge_answer a;
    a.ok = false;
    json::write_string(a.json, text);
    return a;
}

// Runs one call from message to answer. The order matters: the access decision comes before the
// handler lookup and before any argument is read, so a refused page learns nothing about which
// commands exist or which arguments they take. Failures at each step are returned as error
// answers.
bridge_answer handle(const context& ctx, const bridge_call& call) {
    auto msg = parse_message(call.message_json);
    if (!msg) return error_answer(msg.error().description);
    // A command name is shown back to the page; keep it valid text.
    const std::string identifier = json::to_valid_utf8(msg->cmd);

    // protocols and origin stay in scope for the whole function because the exempt branch
    // classifies the page with the same origin the check used.
    const std::array<std::string_view, 1> protocols{access::served_protocol};
    const access::local_origin_settings origin{ctx.local_origin, ctx.local_origin_https, protocols};
    // Without a permission set there is nothing to check against, so every command is refused,
    // including those the check would have exempted.
    if (!ctx.app_manifest.permissions) return error_answer(access::refusal_message(identifier));
    // The cleaned identifier is used for the check and again for the handler lookup, so the name
    // that was granted is the name that runs.
    const auto decision = access::check(*ctx.app_manifest.permissions, origin,
                                        {identifier, ctx.window_label, ctx.webview_label, call.page_address});
    switch (decision.result) {
    case access::outcome::refused: return error_answer(decision.message);
    case access::outcome::not_covered:
        // The shell defines no commands of its own.
        return error_answer(access::not_found_message(identifier));
    case access::outcome::exempt:
        // Deliveries only ever reach listeners of local pages; a remote
        // page that the web view shows later gets none of them.
        if (access::classify(call.page_address, origin) != access::page_kind::local) return answer_value(json::array{});
        // take() empties the queue, so these deliveries are handed out once and a second fetch
        // sees only newer ones.
        return answer_value(ctx.bus.take(ctx.webview_label));
    // The only outcome that leaves the switch; the others have returned by now, so the code below
    // runs for granted commands alone.
    case access::outcome::allowed: break;
    }
    const auto parts = access::split_identifier(identifier);
    const command_handler* h = find_handler(parts.module, parts.command);
    // Reached only after the grant, so a page without permission gets the refusal text instead of
    // this one.
    if (h == nullptr) return error_answer(identifier + " is not available in this build");
    auto out = h->run(ctx, msg->args);
    if (!out) return error_answer(out.error().description);
    return answer_value(*out);
}

}  // namespace mistlane::shell::bridge
