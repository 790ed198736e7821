// What one bridge message can cost the event-loop thread: parsing, the
// access check and the answer, for the largest messages a page can send.
// Prints time per message and bytes per second; "values" is the count of
// JSON values in the message, "refused" is 1 when the answer is an error.
#include <benchmark/benchmark.h>

#include <string>

#include "mistlane/json/json.hpp"
#include "mistlane/manifest/manifest.hpp"
#include "mistlane/manifest/permissions.hpp"
#include "mistlane/shell/bridge.hpp"

namespace {

using namespace mistlane;

// Answers the one query the benchmarked command makes; nothing else runs.
class quiet_backend final : public shell::backend {
public:
    result<void> init(const manifest::manifest&, const result<std::string>&, shell::backend_events&) override {
        return {};
    }
    std::string local_origin(bool) const override { return "mistlane://localhost"; }
    result<void> run(std::function<void()>) override { return {}; }
    bool post(std::function<void()>) override { return false; }
    bool is_loop_thread() const override { return true; }
    void quit() override {}
    result<void> create_window(const shell::native_window_spec&) override { return fail("unused"); }
    result<void> show(shell::window_id) override { return fail("unused"); }
    result<void> focus(shell::window_id) override { return fail("unused"); }
    result<void> close(shell::window_id) override { return fail("unused"); }
    result<shell::theme> current_theme(shell::window_id) override { return shell::theme::light; }
    result<void> set_window_background(shell::window_id, shell::rgba) override { return fail("unused"); }
    result<void> set_webview_background(shell::window_id, shell::rgba) override { return fail("unused"); }
    result<shell::window_facts> facts(shell::window_id) override {
        shell::window_facts f;
        f.title = "Mistlane";
        return f;
    }
};

// {"cmd":"windows/get-title","args":{"k0":0,"k1":0,...}} with `members`
// distinct names in "args": the shape that costs the reader most per byte.
std::string many_members(std::size_t members) {
    std::string text = R"({"cmd":"windows/get-title","args":{)";
    for (std::size_t i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        text += "\"k" + std::to_string(i) + "\":0";
    }
    return text + "}}";
}

// One string that fills the message up to `bytes`.
std::string one_long_string(std::size_t bytes) {
    std::string text = R"({"cmd":"windows/get-title","args":{"s":""}})";
    text.insert(text.size() - 3, bytes - text.size(), 'x');
    return text;
}

// An array of small numbers filling `bytes`: the most values per byte.
std::string many_items(std::size_t items) {
    std::string text = R"({"cmd":"windows/get-title","args":{"a":[)";
    for (std::size_t i = 0; i < items; ++i) text += i > 0 ? ",0" : "0";
    return text + "]}}";
}

void bm_message(benchmark::State& state, std::string (*make)(std::size_t), std::size_t n,
                const char* page) {
    const std::string text = make(n);
    manifest::manifest m;
    m.identifier = "app.mistlane.desktop";
    m.permissions = manifest::make_permission_data();
    quiet_backend native;
    shell::access::event_bus bus;
    const result<std::string> profile = std::string("/profile");
    const shell::bridge::context ctx{m, "main", "main", "mistlane://localhost", "https://mistlane.localhost",
                                     native, 1, nullptr, bus, profile};
    const shell::bridge_call call{text, page};
    bool refused = false;
    for (auto _ : state) {
        auto answer = shell::bridge::handle(ctx, call);
        refused = !answer.ok;
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["message_bytes"] = static_cast<double>(text.size());
    state.counters["refused"] = refused ? 1 : 0;
}

constexpr const char* local_page = "mistlane://localhost/";
constexpr const char* remote_page = "https://app.mistlane.app/";

// The largest object that is still read: the most members under the limit.
constexpr std::size_t most_members = shell::bridge::max_message_values - 3;
BENCHMARK_CAPTURE(bm_message, most_members_local, many_members, most_members, local_page)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_message, most_members_remote, many_members, most_members, remote_page)
    ->Unit(benchmark::kMillisecond);
// The same with one member more: refused while parsing, at the limit.
BENCHMARK_CAPTURE(bm_message, one_member_over, many_members, most_members + 1, remote_page)
    ->Unit(benchmark::kMillisecond);
// The reported attack (150,000 members, 1.7 MB): refused by its length alone.
BENCHMARK_CAPTURE(bm_message, attack_150k_members, many_members, 150000, remote_page)
    ->Unit(benchmark::kMillisecond);
// The longest message: one string of 1 MiB.
BENCHMARK_CAPTURE(bm_message, longest_string, one_long_string, shell::bridge::max_message_bytes, local_page)
    ->Unit(benchmark::kMillisecond);
// The most array items a message may hold.
BENCHMARK_CAPTURE(bm_message, most_items, many_items, most_members - 1, local_page)
    ->Unit(benchmark::kMillisecond);

// The reader alone on objects of growing size, without limits: the time per
// member should stay flat (it grew with the member count when each name was
// compared with every earlier one).
void bm_parse_members(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string text = many_members(n);
    for (auto _ : state) {
        auto v = json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(bm_parse_members)->RangeMultiplier(10)->Range(1000, 200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
