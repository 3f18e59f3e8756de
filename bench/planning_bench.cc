// The keyword planner and the listings scan the whole catalogue for every
// clause or call; these measure that scan at catalogue sizes from a small room
// to a large one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "apps/agent/src/plan/keywords.h"
#include "apps/agent/src/plan/tools.h"

namespace {

using vorn_agent::CatalogueEntry;

// Four consecutive entries share one resource while each has its own action key: of 10 entries, 0
// to 3 belong to block 0, 4 to 7 to block 1, and 8 and 9 to block 2.
std::vector<CatalogueEntry> make_catalogue(int64_t size) {
  static const char* kLabels[] = {"Insert table", "Append row", "Set heading level",
                                  "Add comment",  "Rename",     "Post message in channel"};
  std::vector<CatalogueEntry> catalogue;
  for (int64_t i = 0; i < size; ++i) {
    CatalogueEntry e;
    e.app = i % 3 == 0 ? "chat" : "word-processor";
    e.record.resource_id = "word-processor.block:" + std::to_string(i / 4);
    e.record.action_key = "action-" + std::to_string(i);
    e.record.resource_kind = "word_processor.paragraph";
    // The dash and accented letters put multi-byte UTF-8 in every resource label, so the scan is
    // not timed on plain ASCII alone.
    e.record.resource_label = "Paragraph " + std::to_string(i / 4) + " — Quarterly Résumé";
    // Labels repeat every six entries and apps every three, so a label stays with one app: "Insert
    // table" falls on 0, 6, 12 and so on, which are chat entries.
    e.record.action_label = kLabels[i % 6];
    catalogue.push_back(std::move(e));
  }
  return catalogue;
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
