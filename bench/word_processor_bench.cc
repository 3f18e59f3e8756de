// Targets: catalogue tree + survey of a 10,000-block document with 100 tables and
// 64 revisions under 20 ms; one SpliceText on a 1 MB document under 1 ms
// (excluding the commit). Compare CPU time: the machine may be shared.
#include <benchmark/benchmark.h>

#include "apps/word-processor/src/apply.h"
#include "apps/word-processor/src/catalogue.h"
#include "apps/word-processor/src/test_doc.h"
#include "host/actions/survey.h"

namespace {

using word_processor::testing::TestDoc;
namespace fm = folio::model;

// 10,000 blocks: 100 tables of 2x2 cells, 100 headings, 10 images, the rest
// paragraphs of `chars` characters; committed in 64 changes.
crdt::Document large_document(size_t chars, std::string* middle_block = nullptr) {
  TestDoc d("bench");
  const std::string text(chars, 'x');
  constexpr size_t kBlocks = 10'000;
  size_t added = 0, tables = 0;
  while (added < kBlocks) {
    if (added % 100 == 0 && tables < 100) {
      const std::string table = "t" + std::to_string(tables++);
      for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) d.add_cell(table, r, c);
      }
      added += 4;
      d.add("Section " + std::to_string(tables), fm::kHeading);
    } else if (added % 1000 == 500) {
      d.add("", fm::kImage);
    } else {
      std::string id = d.add(text);
      if (middle_block && middle_block->empty() && added >= kBlocks / 2) *middle_block = id;
    }
    ++added;
    if (added % (kBlocks / 62) == 0) d.doc.commit(0);
  }
  d.doc.commit(0);
  return d.doc;
}

void BM_CatalogueTreeAndSurvey(benchmark::State& state) {
  const crdt::Document doc = large_document(40);
  auto view = word_processor::make_view(std::nullopt, {}, {}, std::nullopt, 0,
                                        word_processor::Region::kBody, doc);
  size_t records = 0;
  for (auto _ : state) {
    auto tree = word_processor::word_processor_resources(view, doc);
    records = vorn_actions::door::survey(tree).size();
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_CatalogueTreeAndSurvey)->Unit(benchmark::kMillisecond);

// The same with the document model kept between surveys, as a session that keeps
// a handle per replica does: unchanged blocks are served from the handle's cache.
void BM_CatalogueTreeAndSurveyKeptModel(benchmark::State& state) {
  const crdt::Document doc = large_document(40);
  auto model = folio::model::open(doc);
  auto view = word_processor::make_view(std::nullopt, {}, {}, std::nullopt, 0,
                                        word_processor::Region::kBody, doc);
  for (auto _ : state) {
    auto tree = word_processor::word_processor_resources(view, doc, &*model);
    benchmark::DoNotOptimize(vorn_actions::door::survey(tree).size());
  }
}
BENCHMARK(BM_CatalogueTreeAndSurveyKeptModel)->Unit(benchmark::kMillisecond);

void BM_SpliceTextOn1MbDocument(benchmark::State& state) {
  std::string block;
  crdt::Document doc = large_document(100, &block);  // about 1 MB of text
  size_t n = 0;
  for (auto _ : state) {
    auto status = word_processor::apply_word_processor_action(
        word_processor::SpliceText{word_processor::Region::kBody, block, 50, 0, "y"}, doc);
    if (!status.ok()) state.SkipWithError(status.error().message().c_str());
    if (++n % 256 == 0) {
      state.PauseTiming();
      doc.commit(0);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_SpliceTextOn1MbDocument)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
