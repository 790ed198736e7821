// What a local-content request costs: the page is expanded afresh for every
// request, so the answer's time is mostly Brotli expansion. Prints figures
// (time per request, expanded bytes per second, stored and expanded size).
#include <benchmark/benchmark.h>

#include "mistlane/content/embedded.hpp"
#include "mistlane/shell/brotli.hpp"
#include "mistlane/shell/local_content.hpp"

namespace {

void stream_sizes(benchmark::State& state, std::size_t expanded) {
    const auto stored = mistlane::content::embedded_table().entries[0].compressed.size();
    state.counters["stored_bytes"] = static_cast<double>(stored);
    state.counters["page_bytes"] = static_cast<double>(expanded);
    state.counters["ratio"] = static_cast<double>(expanded) / static_cast<double>(stored);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * expanded));
}

void bm_expand_page(benchmark::State& state) {
    const auto stream = mistlane::content::embedded_table().entries[0].compressed;
    std::size_t size = 0;
    for (auto _ : state) {
        auto page = mistlane::shell::brotli::expand(stream);
        benchmark::DoNotOptimize(page);
        size = page ? page->size() : 0;
    }
    stream_sizes(state, size);
}
BENCHMARK(bm_expand_page);

void bm_respond(benchmark::State& state, const char* address) {
    std::size_t size = 0;
    for (auto _ : state) {
        auto response = mistlane::shell::local_responder::respond(mistlane::content::embedded_table(), {}, address,
                                                                  "mistlane://localhost");
        benchmark::DoNotOptimize(response);
        size = response.body.size();
    }
    stream_sizes(state, size);
}
BENCHMARK_CAPTURE(bm_respond, root, "mistlane://localhost/");
// Every candidate misses until the last: four lookups before the page.
BENCHMARK_CAPTURE(bm_respond, missing_path, "mistlane://localhost/a/b/c/favicon.ico?x=1#y");

}  // namespace

BENCHMARK_MAIN();
