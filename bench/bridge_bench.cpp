// What one bridge message can cost the event-loop thread: parsing, the
// access check and the answer, for the largest messages a page can send.
// Prints time per message and bytes per second; "values" is the count of
// JSON values in the message, "refused" is 1 when the answer is an error.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>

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

// {"cmd":"windows/get-title","args":{...}} with `members` distinct 16-byte
// names that all have one std::hash value under GNU libstdc++ (its string
// hash is a fixed-seed 64-bit multiply-xor, invertible block by block): the
// first 8 bytes are a counter, the last 8 are solved so that the hash state
// after both blocks is the same, kept when they are plain ASCII. A set that
// hashes the names compares each with every earlier one (2.6 s for 30,000
// such names); the reader must stay as fast as on ordinary names.
std::string alike_members(std::size_t members) {
    using u64 = std::uint64_t;
    constexpr u64 mul = (u64{0xc6a4a793} << 32) + 0x5bd1e995;
    const auto inverse = [](u64 a) {
        u64 x = a;
        for (int i = 0; i < 6; ++i) x *= 2 - a * x;
        return x;
    };
    const u64 mul_inverse = inverse(mul);
    const auto shift_mix = [](u64 v) { return v ^ (v >> 47); };
    const auto mix = [&](u64 k) { return shift_mix(k * mul) * mul; };
    const auto unmix = [&](u64 x) { return shift_mix(x * mul_inverse) * mul_inverse; };
    const u64 start = u64{0xc70f6907} ^ (16 * mul);  // seed ^ (length * mul)
    const u64 target = 0x1234567890abcdefULL;

    std::string text = R"({"cmd":"windows/get-title","args":{)";
    std::size_t made = 0;
    for (u64 i = 0; made < members; ++i) {
        char first[9];
        std::snprintf(first, sizeof first, "%08llx", static_cast<unsigned long long>(i));
        u64 a = 0;
        std::memcpy(&a, first, 8);
        const u64 b = unmix(target ^ ((start ^ mix(a)) * mul));
        unsigned char second[8];
        std::memcpy(second, &b, 8);
        bool ascii = true;
        for (const unsigned char c : second) ascii = ascii && c < 0x80;
        if (!ascii) continue;
        text += made++ > 0 ? ",\"" : "\"";
        text.append(first, 8);
        for (const unsigned char c : second) {
            if (c < 0x20 || c == '"' || c == '\\') {
                char escape[7];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                text += escape;
            } else {
                text += static_cast<char>(c);
            }
        }
        text += "\":0";
    }
    return text + "}}";
}

// How many distinct std::hash values the names of a message have (1 when
// alike_members met the standard library it was made for).
std::size_t distinct_name_hashes(const std::string& text) {
    auto parsed = json::parse(text);
    std::unordered_set<std::size_t> hashes;
    if (parsed)
        if (const json::value* args = parsed->find("args"); args != nullptr && args->is_object())
            for (const auto& m : args->as_object()) hashes.insert(std::hash<std::string>{}(m.key));
    return hashes.size();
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

void bm_message(benchmark::State& state, std::string (*make)(std::size_t), std::size_t n, const char* page) {
    const std::string text = make(n);
    manifest::manifest m;
    m.identifier = "app.mistlane.desktop";
    m.permissions = manifest::make_permission_data();
    quiet_backend native;
    shell::access::event_bus bus;
    const result<std::string> profile = std::string("/profile");
    const shell::bridge::context ctx{
        m, "main", "main", "mistlane://localhost", "https://mistlane.localhost", native, 1, nullptr, bus, profile};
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
    if (make == alike_members) state.counters["distinct_hashes"] = static_cast<double>(distinct_name_hashes(text));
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
BENCHMARK_CAPTURE(bm_message, attack_150k_members, many_members, 150000, remote_page)->Unit(benchmark::kMillisecond);
// Names that hash alike, nearly filling a message (32,000 in about 1 MB).
BENCHMARK_CAPTURE(bm_message, names_that_hash_alike, alike_members, 32000, remote_page)->Unit(benchmark::kMillisecond);
// The longest message: one string of 1 MiB.
BENCHMARK_CAPTURE(bm_message, longest_string, one_long_string, shell::bridge::max_message_bytes, local_page)
    ->Unit(benchmark::kMillisecond);
// The most array items a message may hold.
BENCHMARK_CAPTURE(bm_message, most_items, many_items, most_members - 1, local_page)->Unit(benchmark::kMillisecond);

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
