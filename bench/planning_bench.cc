// The keyword planner and the listings scan the whole catalogue for every
// clause or call; these measure that scan at catalogue sizes from a small room
// to a large one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "apps/agent/src/plan/keywords.h"
#include "apps/agent/src/plan/tools.h"
#include "bench/catalogue_util.h"

namespace {

using vorn_agent::CatalogueEntry;

// A third of the entries are chat's; labels carry non-ASCII text.
std::vector<CatalogueEntry> make_catalogue(int64_t size) {
  return bench::make_catalogue(
      size, [](int64_t i) { return i % 3 == 0 ? "chat" : "word-processor"; },
      " — Quarterly Résumé");
}

void BM_KeywordPlan(benchmark::State& state) {
  auto catalogue = make_catalogue(state.range(0));
  for (auto _ : state) {
    auto steps = vorn_agent::keyword_plan(
        "turn the bullets into a table and then add a comment \"looks good\"", catalogue);
    benchmark::DoNotOptimize(steps);
  }
  // Counts catalogue entries, not plans, so items per second can be compared across sizes: 50
  // iterations over 1,000 entries count as 50,000.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeywordPlan)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ListOperationsSearch(benchmark::State& state) {
  auto catalogue = make_catalogue(state.range(0));
  vorn_agent::RoomApps apps{{}, {"word-processor"}, {}};
  vorn_agent::RoomView room{catalogue, apps};
  vorn_agent::Json input = {{"search", "insert table"}};
  for (auto _ : state) {
    // Made anew for each call so that no returned ids carry over between iterations; its cost is
    // part of the timing.
    auto returned = vorn_agent::initial_returned_ids();
    benchmark::DoNotOptimize(vorn_agent::list_operations(input, room, returned));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListOperationsSearch)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
