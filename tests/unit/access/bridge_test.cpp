#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mistlane/json/json.hpp"
#include "mistlane/manifest/permissions.hpp"
#include "mistlane/shell/access.hpp"
#include "mistlane/shell/bridge.hpp"

namespace mistlane::shell::bridge {
namespace {

// A back end that only answers the bridge's questions and counts them.
class fake_backend final : public backend {
public:
    window_facts facts_value;
    bool facts_fail = false;
    int facts_calls = 0;
    int toggles = 0;

    result<void> init(const manifest::manifest&, const result<std::string>&, backend_events&) override { return {}; }
    std::string local_origin(bool) const override { return "mistlane://localhost"; }
    result<void> run(std::function<void()>) override { return {}; }
    bool post(std::function<void()>) override { return false; }
    bool is_loop_thread() const override { return true; }
    void quit() override {}
    result<void> create_window(const native_window_spec&) override { return fail("unused"); }
    result<void> show(window_id) override { return fail("unused"); }
    result<void> focus(window_id) override { return fail("unused"); }
    result<void> close(window_id) override { return fail("unused"); }
    result<theme> current_theme(window_id) override { return theme::dark; }
    result<void> set_window_background(window_id, rgba) override { return fail("unused"); }
    result<void> set_webview_background(window_id, rgba) override { return fail("unused"); }
    result<window_facts> facts(window_id id) override {
        ++facts_calls;
        if (facts_fail || id != 7) return fail("no window with id " + std::to_string(id));
        return facts_value;
    }
    result<void> toggle_maximize(window_id) override {
        ++toggles;
        return {};
    }
};

manifest::manifest test_manifest() {
    manifest::manifest m;
    m.product_name = "Mistlane";
    m.version_text = "0.2.1";
    m.identifier = "app.mistlane.desktop";
    m.package.name = "Mistlane";
    m.permissions = manifest::make_permission_data();
    return m;
}

class Bridge : public ::testing::Test {
protected:
    Bridge() {
        native.facts_value.title = "Mistlane";
        native.facts_value.inner_width = 1440;
        native.facts_value.inner_height = 900;
        native.facts_value.outer_x = -4;
        native.facts_value.outer_y = 20;
        native.facts_value.maximized = true;
        native.facts_value.scale_factor = 2;
        native.facts_value.monitors = {
            {"left", 0, 0, 1920, 1080, 0, 32, 1920, 1048, 1.0},
            {"right", 1920, 0, 2560, 1440, 1920, 0, 2560, 1400, 2.0},
        };
        native.facts_value.current_monitor = 1;
        native.facts_value.primary_monitor = 0;
    }

    bridge_answer call(std::string message, std::string page = "mistlane://localhost/",
                       std::string_view label = "main") {
        const context ctx{app,
                          label,
                          label,
                          "mistlane://localhost",
                          "mistlane://localhost",
                          native,
                          7,
                          [] {
                              return std::vector<std::string>{"splash", "main"};
                          },
                          bus,
                          profile};
        return handle(ctx, bridge_call{std::move(message), std::move(page)});
    }
    bridge_answer invoke(std::string_view cmd, std::string_view args = "{}", std::string page = "mistlane://localhost/",
                         std::string_view label = "main") {
        std::string message = R"({"cmd":)";
        json::write_string(message, cmd);
        message += R"(,"args":)";
        message += args;
        message += '}';
        return call(std::move(message), std::move(page), label);
    }
    // The error text of a failed answer, which must be a JSON string.
    static std::string error_text(const bridge_answer& a) {
        EXPECT_FALSE(a.ok);
        auto v = json::parse(a.json);
        if (!v || !v->is_string()) {
            ADD_FAILURE() << "error answer is not a JSON string: " << a.json;
            return {};
        }
        return v->as_string();
    }

    manifest::manifest app = test_manifest();
    access::event_bus bus;
    result<std::string> profile = std::string("/data/app.mistlane.test");
    fake_backend native;
};

TEST_F(Bridge, AnswersGrantedQueriesFromTheManifestAndTheWindowFacts) {
    struct row {
        const char* cmd;
        const char* args;
        const char* expected;
    };
    const row rows[] = {
        {"app/get-name", "{}", R"("Mistlane")"},
        {"app/get-version", "{}", R"("0.2.1")"},
        {"app/get-identifier", "{}", R"("app.mistlane.desktop")"},
        {"app/get-packaging-kind", "{}", "null"},
        {"app/supports-multiple-windows", "{}", "true"},
        {"windows/get-title", "{}", R"("Mistlane")"},
        {"windows/get-theme", "{}", R"("dark")"},
        {"windows/get-inner-size", "{}", R"({"width":1440,"height":900})"},
        {"windows/get-outer-position", "{}", R"({"x":-4,"y":20})"},
        {"windows/get-scale-factor", "{}", "2"},
        {"windows/is-maximised", "{}", "true"},
        {"windows/is-fullscreen", "{}", "false"},
        {"windows/list", "{}", R"(["splash","main"])"},
        {"windows/get-current-monitor", "{}",
         R"({"name":"right","position":{"x":1920,"y":0},"size":{"width":2560,"height":1440},)"
         R"("workArea":{"position":{"x":1920,"y":0},"size":{"width":2560,"height":1400}},"scaleFactor":2})"},
        {"windows/get-monitor-at-point", R"({"x":100,"y":1079})",
         R"({"name":"left","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},)"
         R"("workArea":{"position":{"x":0,"y":32},"size":{"width":1920,"height":1048}},"scaleFactor":1})"},
        {"windows/get-monitor-at-point", R"({"x":100,"y":1080})", "null"},
        {"windows/get-activity-name", "{}", "null"},
        {"webviews/list", "{}", R"(["splash","main"])"},
        {"webviews/get-size", "{}", R"({"width":1440,"height":900})"},
        {"webviews/get-position", "{}", R"({"x":0,"y":0})"},
        {"paths/is-absolute", R"({"path":"relative"})", "false"},
        {"paths/basename", R"({"path":"a.tar.gz"})", R"("a.tar.gz")"},
        {"paths/extname", R"({"path":"a.tar.gz"})", R"(".gz")"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.cmd);
        const auto a = invoke(r.cmd, r.args);
        EXPECT_TRUE(a.ok) << a.json;
        EXPECT_EQ(a.json, r.expected);
    }
    const auto joined = invoke("paths/join", R"({"paths":["a","b"]})");
    ASSERT_TRUE(joined.ok);
    EXPECT_TRUE(joined.json == R"("a/b")" || joined.json == R"("a\\b")") << joined.json;
}

TEST_F(Bridge, ReportsFailuresAsErrorTexts) {
    struct row {
        const char* name;
        const char* cmd;
        const char* args;
        const char* error;
    };
    const row rows[] = {
        {"dev tools", "webviews/toggle-devtools", "{}", "developer tools are disabled in this build"},
        {"menus", "menus/new", "{}", "menus/new is not available in this build"},
        {"tray", "tray/set-tooltip", "{}", "tray/set-tooltip is not available in this build"},
        {"images", "images/from-bytes", "{}", "images/from-bytes is not available in this build"},
        {"cursor unknown", "windows/get-cursor-position", "{}", "the cursor position is not known"},
        {"resource close", "resources/close", R"({"rid":3})", "no resource with id 3"},
        {"bad argument", "paths/basename", R"({"path":1})", "argument \"path\" must be a string"},
        {"missing argument", "windows/get-monitor-at-point", R"({"x":1})", "argument \"y\" must be a number"},
        {"unknown folder", "paths/known-folder", R"({"folder":"secrets"})", "unknown folder \"secrets\""},
        {"unknown name", "frobnicate", "{}", "Command frobnicate not found"},
        {"refused command", "windows/set-title", R"({"title":"x"})", "Command windows/set-title not allowed by ACL"},
        {"opener", "opener/open-address", R"({"address":"https://example.com"})",
         "Command opener/open-address not allowed by ACL"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(error_text(invoke(r.cmd, r.args)), r.error);
    }
    native.facts_fail = true;
    EXPECT_EQ(error_text(invoke("windows/get-title")), "no window with id 7");
}

TEST_F(Bridge, RefusesRemotePagesAndOtherWindowsBeforeRunningAnything) {
    struct row {
        const char* name;
        std::string page;
        std::string_view label;
    };
    const row rows[] = {
        {"the web application", "https://app.mistlane.app/home?app=desktop", "main"},
        {"a loopback page", "http://127.0.0.1:8000/", "main"},
        {"a sub-frame without an address", "", "main"},
        {"the splash page", "mistlane://localhost/", "splash"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (const char* cmd : {"windows/get-title", "windows/toggle-maximise", "events/emit"}) {
            EXPECT_EQ(error_text(invoke(cmd, R"({"event":"x"})", r.page, r.label)),
                      std::string("Command ") + cmd + " not allowed by ACL");
        }
        if (r.label == "main") {
            EXPECT_EQ(error_text(invoke("frobnicate", "{}", r.page, r.label)), "Command frobnicate not allowed by ACL");
        }
    }
    EXPECT_EQ(native.facts_calls, 0);
    EXPECT_EQ(native.toggles, 0);
    EXPECT_EQ(invoke("windows/toggle-maximise").json, "null");
    EXPECT_EQ(native.toggles, 1);
}

TEST_F(Bridge, RefusesMalformedMessagesWithoutRunningAnything) {
    const std::string messages[] = {
        "",
        "null",
        "[]",
        R"("windows/toggle-maximise")",
        R"({"cmd":"windows/toggle-maximise")",
        R"({"cmd":5,"args":{}})",
        R"({"cmd":"","args":{}})",
        R"({"args":{}})",
        R"({"cmd":"windows/toggle-maximise","args":[]})",
        R"({"cmd":"windows/toggle-maximise","args":null})",
        R"({"cmd":"windows/toggle-maximise","args":{},"extra":1})",
        R"({"cmd":"windows/toggle-maximise","cmd":"windows/toggle-maximise"})",
        std::string(R"({"cmd":"windows/toggle-maximise"})") + std::string(1, '\0'),
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(m);
        const auto a = call(m);
        EXPECT_TRUE(error_text(a).starts_with("malformed bridge message")) << a.json;
    }
    EXPECT_EQ(native.toggles, 0);
    // "args" may be left out.
    EXPECT_TRUE(call(R"({"cmd":"windows/toggle-maximise"})").ok);
    EXPECT_EQ(native.toggles, 1);
}

// {"cmd":"windows/toggle-maximise","args":{...}} with `members` members in
// "args", the last one's string padded so that the text is `bytes` long
// (when it can be).
std::string message_of(std::size_t members, std::size_t bytes) {
    std::string text = R"({"cmd":"windows/toggle-maximise","args":{)";
    for (std::size_t i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        text += "\"m" + std::to_string(i) + "\":\"\"";
    }
    text += "}}";
    if (members > 0 && text.size() < bytes) text.insert(text.size() - 3, bytes - text.size(), 'x');
    return text;
}

TEST_F(Bridge, RefusesMessagesPastTheLimitsAtOnce) {
    struct row {
        const char* name;
        std::string message;
        bool runs;
    };
    // The message's own object, "cmd" and "args" are three values.
    const std::size_t most_members = max_message_values - 3;
    const row rows[] = {
        {"longest message", message_of(1, max_message_bytes), true},
        {"one byte longer", message_of(1, max_message_bytes + 1), false},
        {"most values", message_of(most_members, 0), true},
        {"one value more", message_of(most_members + 1, 0), false},
        {"far too long", message_of(1, 8 * max_message_bytes), false},
    };
    int expected_toggles = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto a = call(r.message);
        if (r.runs) {
            ++expected_toggles;
            EXPECT_TRUE(a.ok) << a.json.substr(0, 200);
        } else {
            EXPECT_TRUE(error_text(a).starts_with("malformed bridge message: ")) << a.json.substr(0, 200);
        }
        EXPECT_EQ(native.toggles, expected_toggles);
    }
}

TEST_F(Bridge, EchoesInvalidTextInNamesAsValidUtf8) {
    const auto a = call("{\"cmd\":\"bad\xff\",\"args\":{}}", "https://app.mistlane.app/");
    EXPECT_EQ(error_text(a), "Command bad\xEF\xBF\xBD not allowed by ACL");
}

TEST_F(Bridge, DeliversEventsToLocalListenersOnly) {
    const auto id = invoke("events/listen", R"({"event":"bridge-test-saved"})");
    ASSERT_TRUE(id.ok) << id.json;
    EXPECT_EQ(invoke("events/emit", R"({"event":"bridge-test-saved","payload":{"n":1}})").json, "1");
    EXPECT_EQ(invoke("events/emit-to", R"({"target":"splash","event":"bridge-test-saved"})").json, "0");

    // The channel fetch is exempt from the check but gives remote pages nothing.
    const auto remote = invoke("bridge/fetch", "{}", "https://app.mistlane.app/");
    ASSERT_TRUE(remote.ok);
    EXPECT_EQ(remote.json, "[]");
    const auto local = invoke("bridge/fetch");
    ASSERT_TRUE(local.ok);
    EXPECT_EQ(local.json, R"([{"event":"bridge-test-saved","id":)" + id.json + R"(,"payload":{"n":1}}])");
    EXPECT_EQ(invoke("bridge/fetch").json, "[]");

    EXPECT_EQ(invoke("events/unlisten", R"({"event":"bridge-test-saved","id":)" + id.json + "}").json, "null");
    EXPECT_EQ(error_text(invoke("events/unlisten", R"({"event":"bridge-test-saved","id":)" + id.json + "}")),
              "no listener " + id.json + " for this event");
    EXPECT_EQ(invoke("events/emit", R"({"event":"bridge-test-saved"})").json, "0");
    EXPECT_EQ(error_text(invoke("events/listen", R"({"event":"no spaces"})")), "invalid event name");
}

TEST(BridgeReply, OneEnvelopeForEveryTransport) {
    struct row {
        const char* name;
        bool ok;
        const char* json;
        const char* text;
    };
    const row rows[] = {
        {"a value", true, R"({"a":[1,"x"]})", R"({"ok":true,"value":{"a":[1,"x"]}})"},
        {"no value is null", true, "", R"({"ok":true,"value":null})"},
        {"an error text", false, R"("Command x not allowed by ACL")",
         R"({"ok":false,"error":"Command x not allowed by ACL"})"},
        // The page script takes a reply as an envelope only when the error is
        // a string: a missing text must stay one.
        {"no error text is the empty string", false, "", R"({"ok":false,"error":""})"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(reply_text(bridge_answer{r.ok, r.json}), r.text);
    }
}

TEST(BridgeScript, FetchesDeliveriesWithTheExemptCommand) {
    // The page side polls with the command the check exempts; a rename on one
    // side only would leave listeners without deliveries.
    const std::string quoted = "'" + std::string(access::channel_fetch_command) + "'";
    EXPECT_NE(page_script().find(quoted), std::string::npos);
}

}  // namespace
}  // namespace mistlane::shell::bridge
