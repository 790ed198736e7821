// Parsing speed of the URL library, in nanoseconds per address, and heap
// allocations per address, over four corpora: every input of the URL
// Standard's conformance data (with its base), long addresses shaped like
// the web application's real ones, addresses whose hosts go through IDNA,
// and the default start address alone. Figures: url_bench_results.md.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mistlane/json/json.hpp"
#include "mistlane/url/url.hpp"

namespace url = mistlane::url;
namespace json = mistlane::json;

// Counts heap allocations, to show how many a parse makes. GCC sees the
// replaced operator delete inlined next to library code and warns that
// free() does not match new, although both are ours and match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
static std::atomic<std::uint64_t> g_allocations{0};

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct sample {
    std::string input;
    std::optional<url::url> base;
};

std::vector<sample> conformance_corpus() {
    std::vector<sample> out;
    std::ifstream in(std::string(MISTLANE_URL_TESTDATA) + "/urltestdata.json", std::ios::binary);
    if (!in) return out;
    std::stringstream ss;
    ss << in.rdbuf();
    auto data = json::parse(ss.str());
    if (!data || !data->is_array()) return out;
    for (const auto& c : data->as_array()) {
        if (!c.is_object()) continue;
        sample s{c.find("input")->as_string(), std::nullopt};
        const auto* b = c.find("base");
        if (b && b->is_string()) {
            auto base = url::parse(b->as_string());
            if (!base) continue;
            s.base = std::move(*base);
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<sample> real_world_corpus() {
    const char* inputs[] = {
        "https://app.mistlane.example/?app=desktop",
        "https://app.mistlane.example/workspace/8f3c2a91-44b7-4e0c-9d1a-7b2e6f5c3d10/projects/roadmap-2027/"
        "boards/42?view=kanban&filter=assignee%3Ame%20status%3Aopen&sort=-updated&page=3#card-1187",
        "https://accounts.mistlane.example/oauth2/authorize?response_type=code&client_id=desktop-shell&"
        "redirect_uri=https%3A%2F%2Fapp.mistlane.example%2Fauth%2Fcallback&scope=openid%20profile%20email%20"
        "offline_access&state=eyJyZXR1cm5UbyI6Ii93b3Jrc3BhY2UvOGYzYyJ9&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8"
        "URWbuGJSstw-cM&code_challenge_method=S256&prompt=select_account",
        "https://cdn.mistlane.example/assets/v0.2.1/js/app.4f9d2c1b7e.chunk.js?integrity=sha384-oqVuAfXRKap7fdgcCY5"
        "uykM6%2BR9GqQ8K%2FuxOd8ZQ7%2B%2BkVWZT0lYRGz%3D",
        "https://www.example.com/search?q=how+to+parse+a+url+correctly&source=hp&ei=Xy4kY_abcdEFGHijkl&iflsig="
        "AJiK0e8AAAAAYyQ8&ved=0ahUKEwi&uact=5&oq=how+to+parse&gs_lcp=Cgdnd3Mtd2l6EAMyBQgAEIAE&sclient=gws-wiz",
        "http://localhost:5173/src/components/Editor/../Toolbar/./index.tsx?t=1734512345678&import",
        "https://[2001:db8:85a3::8a2e:370:7334]:8443/api/v2/health?verbose=1",
        "https://user.name%40corp:s3cr%3At@git.mistlane.example:443/team/repo.git/info/refs?service=git-upload-pack",
        "https://b\xC3\xBC"
        "cher.example/kategorie/sachb\xC3\xBC"
        "cher?sortierung=preis",
        "file:///C:/Users/Alex%20Doe/AppData/Local/Mistlane/Desktop/logs/../profile/Default/Preferences",
        "mailto:support@mistlane.example?subject=Desktop%20shell%200.2.1&body=Steps%20to%20reproduce%3A",
        "data:image/svg+xml;charset=utf-8,%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22%20viewBox%3D"
        "%220%200%2016%2016%22%3E%3Cpath%20d%3D%22M8%200L16%208L8%2016L0%208Z%22%2F%3E%3C%2Fsvg%3E",
        "  https://APP.Mistlane.EXAMPLE:443/Docs/Guide/Getting Started/#section-2  ",
        "https://docs.mistlane.example/reference/api/v1/endpoints/workspaces/{id}/members?include=roles,invitations"
        "&fields[members]=name,email,avatar&fields[roles]=name&page[size]=50&page[number]=2",
    };
    std::vector<sample> out;
    for (const char* in : inputs) out.push_back({in, std::nullopt});
    return out;
}

// Addresses whose hosts go through IDNA: non-ASCII labels of several
// scripts (case mapping, NFC, right-to-left labels, joiners) and ASCII
// "xn--" labels that are decoded and checked.
std::vector<sample> idna_host_corpus() {
    const char* inputs[] = {
        "https://b\xC3\xBC"
        "cher.example/",  // bücher
        "https://M\xC3\x9C"
        "NCHEN.example/",  // MÜNCHEN: mapping
        "https://stra\xC3\x9F"
        "e.example/",                                                                  // ß kept (nontransitional)
        "https://\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.jp/",                            // 日本語
        "https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/",  // пример.рф
        "https://\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.example/",                           // مثال: Bidi rule
        "https://\xE0\xA4\x89\xE0\xA4\xA6\xE0\xA4\xBE\xE0\xA4\xB9\xE0\xA4\xB0\xE0\xA4\xA3.example/",  // उदाहरण
        "https://e\xCC\x81"
        "cole.example/",                                                      // e + U+0301: NFC
        "https://\xEF\xBC\xA1\xEF\xBC\xB0\xEF\xBC\xB0.example/",              // fullwidth APP
        "https://\xE0\xB7\x81\xE0\xB7\x8A\xE2\x80\x8D\xE0\xB6\xBB.example/",  // Sinhala with ZWJ: ContextJ
        "https://xn--bcher-kva.example/",                                     // decoded and checked
        "https://www.xn--mnchen-3ya.xn--p1ai/",
    };
    std::vector<sample> out;
    for (const char* in : inputs) out.push_back({in, std::nullopt});
    return out;
}

void run(benchmark::State& state, const std::vector<sample>& corpus) {
    if (corpus.empty()) {
        state.SkipWithError("empty corpus (conformance data missing?)");
        return;
    }
    std::size_t ok = 0;
    const std::uint64_t allocations_before = g_allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        for (const auto& s : corpus) {
            auto r = url::parse(s.input, s.base ? &*s.base : nullptr);
            ok += r.has_value();
            benchmark::DoNotOptimize(r);
        }
    }
    const double allocations = static_cast<double>(g_allocations.load(std::memory_order_relaxed) - allocations_before);
    const double parses = static_cast<double>(corpus.size()) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(parses));
    // Time per address (seconds, printed with an SI prefix: "n" is ns).
    state.counters["time_per_address"] = benchmark::Counter(static_cast<double>(corpus.size()),
                                                            benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
    state.counters["allocs_per_address"] = allocations / parses;
    state.counters["addresses"] = static_cast<double>(corpus.size());
    state.counters["parsed_ok"] = static_cast<double>(ok) / static_cast<double>(state.iterations());
}

void conformance_inputs(benchmark::State& state) {
    static const auto corpus = conformance_corpus();
    run(state, corpus);
}
void real_world_addresses(benchmark::State& state) {
    static const auto corpus = real_world_corpus();
    run(state, corpus);
}
void idna_hosts(benchmark::State& state) {
    static const auto corpus = idna_host_corpus();
    run(state, corpus);
}
void start_address(benchmark::State& state) {
    static const std::vector<sample> corpus{{"https://app.mistlane.example/?app=desktop", std::nullopt}};
    run(state, corpus);
}

// The floor to compare with: copying each address into a new string and
// lower-casing it, which any parser that returns an owned href must beat
// only by a small factor.
void copy_baseline(benchmark::State& state) {
    static const auto corpus = real_world_corpus();
    for (auto _ : state) {
        for (const auto& s : corpus) {
            std::string copy(s.input);
            for (char& c : copy) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
            benchmark::DoNotOptimize(copy);
        }
    }
    state.counters["time_per_address"] = benchmark::Counter(static_cast<double>(corpus.size()),
                                                            benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

// A page's address whose host is one long label of many distinct
// characters (Punycode's worst case: its textbook loop walks the label once
// per distinct code point). range(0): the count of code points, all distinct
// CJK ideographs, about 3 bytes each.
void long_distinct_host(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string address = "https://";
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<char32_t>(0x4E00 + (i % 20000));
        address += static_cast<char>(0xE0 | (c >> 12));
        address += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        address += static_cast<char>(0x80 | (c & 0x3F));
    }
    address += "/";
    bool parsed = false;
    for (auto _ : state) {
        auto r = url::parse(address);
        parsed = r.has_value();
        benchmark::DoNotOptimize(r);
    }
    state.counters["address_bytes"] = static_cast<double>(address.size());
    state.counters["parsed"] = parsed ? 1 : 0;
}

// One letter followed by range(0) combining marks of two alternating classes:
// the longest run of non-starters NFC must sort (a sort in place costs the
// square of its length).
void long_mark_run(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string address = "https://a";
    for (std::size_t i = 0; i < n; ++i) address += i % 2 ? "\xCC\x96" : "\xCC\x80";  // U+0316, U+0300
    address += "/";
    bool parsed = false;
    for (auto _ : state) {
        auto r = url::parse(address);
        parsed = r.has_value();
        benchmark::DoNotOptimize(r);
    }
    state.counters["address_bytes"] = static_cast<double>(address.size());
    state.counters["parsed"] = parsed ? 1 : 0;
}

// A host with one "xn--" label of range(0) distinct code points in falling
// order (each decoded code point goes before all the earlier ones) beside a
// label that is not ASCII, so the Punycode is decoded.
void long_punycode_label(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string host;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<char32_t>(0x20000 + (n - i));  // CJK Extension B and on, 4 bytes
        host += static_cast<char>(0xF0 | (c >> 18));
        host += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        host += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        host += static_cast<char>(0x80 | (c & 0x3F));
    }
    auto encoded = url::parse("https://" + host + "/");
    if (!encoded) {
        state.SkipWithError("the host did not encode");
        return;
    }
    std::string address(encoded->href());
    address.insert(address.size() - 1, ".\xC3\xA9");
    bool parsed = false;
    for (auto _ : state) {
        auto r = url::parse(address);
        parsed = r.has_value();
        benchmark::DoNotOptimize(r);
    }
    state.counters["address_bytes"] = static_cast<double>(address.size());
    state.counters["parsed"] = parsed ? 1 : 0;
}

// range(0) "xn--" labels and one label that is not ASCII, so that every
// label is decoded and checked.
void many_punycode_labels(benchmark::State& state) {
    std::string address = "https://";
    for (std::int64_t i = 0; i < state.range(0); ++i) address += "xn--ls8h.";
    address += "\xC3\xA9/";
    bool parsed = false;
    for (auto _ : state) {
        auto r = url::parse(address);
        parsed = r.has_value();
        benchmark::DoNotOptimize(r);
    }
    state.counters["address_bytes"] = static_cast<double>(address.size());
    state.counters["parsed"] = parsed ? 1 : 0;
}

BENCHMARK(conformance_inputs);
BENCHMARK(real_world_addresses);
BENCHMARK(idna_hosts);
BENCHMARK(start_address);
BENCHMARK(copy_baseline);
BENCHMARK(long_distinct_host)->Arg(1000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(long_mark_run)->Arg(1000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(long_punycode_label)->Arg(1000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(many_punycode_labels)->Arg(1000)->Arg(80000)->Unit(benchmark::kMillisecond);

// Prints the usual table, then ns per address and the ratio of parsing the
// real-world corpus to the copy baseline over the same addresses.
class summary_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark; otherwise
        // its single run.
        for (const auto& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!median && (r.run_type != Run::RT_Iteration || r.iterations == 0)) continue;
            const auto it = r.counters.find("time_per_address");
            if (it == r.counters.end()) continue;
            const std::string& name = r.run_name.function_name;
            if (median || !m_from_median.count(name)) m_ns[name] = it->second.value * 1e9;
            if (median) m_from_median.insert(name);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, ns] : m_ns) std::printf("%-22s %10.1f ns per address\n", name.c_str(), ns);
        const auto parse = m_ns.find("real_world_addresses");
        const auto copy = m_ns.find("copy_baseline");
        if (parse != m_ns.end() && copy != m_ns.end() && copy->second > 0) {
            std::printf("real-world parse / copy baseline: %.2f\n", parse->second / copy->second);
        }
    }

private:
    std::map<std::string, double> m_ns;
    std::set<std::string> m_from_median;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
