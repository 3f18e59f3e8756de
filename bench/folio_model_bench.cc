// Targets: open + materialize of a 10,000-block (~1 MB) document under 20 ms;
// re-materialize after a one-character edit cheaper than a full rebuild;
// loading a saved 1 MB document under 50 ms; the heap a listing holds per block.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"
#include "host/folio/model.h"

namespace {

using folio::model::Region;

constexpr int kBlocks = 10'000;

crdt::Document build(int blocks) {
  crdt::Document doc = *folio::model::create_document(crdt::ActorId("bench"));
  folio::model::Model model = *folio::model::open(doc);
  folio::model::IdGen ids = folio::model::seeded_id_gen(doc, model);
  folio::model::DocMut mut(doc, model, ids);
  const std::string text(96, 'x');
  for (int i = 0; i < blocks; ++i) {
    auto id = *mut.append_block_in(Region::kBody, i % 10 == 0 ? "heading" : "paragraph");
    (void)mut.splice_text(id, 0, 0, text + std::to_string(i));
    if (i % 10 == 0) (void)mut.stage_attr(id, "level", int64_t{1});
  }
  doc.commit(1);
  return doc;
}

const crdt::Document& shared_doc() {
  static const crdt::Document doc = build(kBlocks);
  return doc;
}

void BM_OpenAndMaterialize(benchmark::State& state) {
  const crdt::Document& doc = shared_doc();
  for (auto _ : state) {
    auto model = folio::model::open(doc);
    auto blocks = folio::model::materialize(doc, *model);
    benchmark::DoNotOptimize(blocks->size());
  }
}
BENCHMARK(BM_OpenAndMaterialize)->Unit(benchmark::kMillisecond);

// A one-character edit from another replica: the store does not say which
// objects a change touched, so the region is read again.
void BM_RematerializeAfterRemoteEdit(benchmark::State& state) {
  crdt::Document doc = shared_doc();
  crdt::Document peer = doc.fork();
  folio::model::Model model = *folio::model::open(doc);
  folio::model::Model peer_model = *folio::model::open(peer);
  std::string target = folio::model::blocks_in_order(peer, peer_model)[kBlocks / 2];
  (void)folio::model::materialize(doc, model);
  folio::model::IdGen ids = folio::model::seeded_id_gen(peer, peer_model);
  folio::model::DocMut peer_mut(peer, peer_model, ids);
  peer.save_incremental();
  for (auto _ : state) {
    state.PauseTiming();
    (void)peer_mut.splice_text(target, 0, 0, "y");
    peer.commit(2);
    (void)doc.apply_incremental(peer.save_incremental());
    state.ResumeTiming();
    auto blocks = folio::model::materialize(doc, model);
    benchmark::DoNotOptimize(blocks->size());
  }
}
BENCHMARK(BM_RematerializeAfterRemoteEdit)->Unit(benchmark::kMillisecond);

// A paragraph another replica inserted in the middle, then one the reader removed:
// the order changes of every typed instruction and its removal.
void BM_RematerializeAfterStructuralEdits(benchmark::State& state) {
  crdt::Document doc = build(static_cast<int>(state.range(0)));
  crdt::Document peer = doc.fork();
  folio::model::Model model = *folio::model::open(doc);
  folio::model::Model peer_model = *folio::model::open(peer);
  folio::model::IdGen ids = folio::model::seeded_id_gen(doc, model);
  folio::model::IdGen peer_ids = folio::model::seeded_id_gen(peer, peer_model);
  folio::model::DocMut mut(doc, model, ids);
  folio::model::DocMut peer_mut(peer, peer_model, peer_ids);
  const std::string middle =
      folio::model::blocks_in_order(peer, peer_model)[static_cast<size_t>(state.range(0)) / 2];
  (void)folio::model::materialize(doc, model);
  (void)peer.save_incremental();
  int64_t time = 2;
  for (auto _ : state) {
    state.PauseTiming();
    std::string id = *peer_mut.insert_block(middle, "paragraph");
    (void)peer_mut.splice_text(id, 0, 0, "Claude: add a row to the table");
    peer.commit(time++);
    (void)doc.apply_incremental(peer.save_incremental());
    state.ResumeTiming();
    benchmark::DoNotOptimize(folio::model::materialize(doc, model)->size());
    state.PauseTiming();
    (void)mut.tombstone_block_in(Region::kBody, id);
    doc.commit(time++);
    (void)peer.apply_incremental(doc.save_incremental());
    state.ResumeTiming();
    benchmark::DoNotOptimize(folio::model::materialize(doc, model)->size());
  }
}
BENCHMARK(BM_RematerializeAfterStructuralEdits)
    ->Arg(kBlocks)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

// A one-character edit made through this model: only the edited block is read.
void BM_RematerializeAfterLocalEdit(benchmark::State& state) {
  crdt::Document doc = shared_doc();
  folio::model::Model model = *folio::model::open(doc);
  std::string target = folio::model::blocks_in_order(doc, model)[kBlocks / 2];
  folio::model::IdGen ids = folio::model::seeded_id_gen(doc, model);
  folio::model::DocMut mut(doc, model, ids);
  (void)folio::model::materialize(doc, model);
  for (auto _ : state) {
    state.PauseTiming();
    (void)mut.splice_text(target, 0, 0, "y");
    doc.commit(2);
    state.ResumeTiming();
    auto blocks = folio::model::materialize(doc, model);
    benchmark::DoNotOptimize(blocks->size());
  }
}
BENCHMARK(BM_RematerializeAfterLocalEdit)->Unit(benchmark::kMillisecond);

void BM_LoadSaved(benchmark::State& state) {
  crdt::Document doc = shared_doc();
  const std::string saved = doc.save();
  state.counters["saved_bytes"] = static_cast<double>(saved.size());
  for (auto _ : state) {
    auto loaded = crdt::Document::load(saved);
    auto model = folio::model::open(*loaded);
    benchmark::DoNotOptimize(model.ok());
  }
}
BENCHMARK(BM_LoadSaved)->Unit(benchmark::kMillisecond);

// The split of a load + open: the store's load alone, and the open with the first
// materialize of the freshly loaded document (what a participant does next).
void BM_LoadStoreOnly(benchmark::State& state) {
  crdt::Document doc = shared_doc();
  const std::string saved = doc.save();
  for (auto _ : state) {
    auto loaded = crdt::Document::load(saved);
    benchmark::DoNotOptimize(loaded.ok());
  }
}
BENCHMARK(BM_LoadStoreOnly)->Unit(benchmark::kMillisecond);

void BM_OpenAndMaterializeLoaded(benchmark::State& state) {
  crdt::Document doc = shared_doc();
  const std::string saved = doc.save();
  std::optional<crdt::Document> loaded;
  for (auto _ : state) {
    state.PauseTiming();
    loaded.reset();  // the previous document's teardown is not timed
    loaded.emplace(std::move(*crdt::Document::load(saved)));
    state.ResumeTiming();
    auto model = folio::model::open(*loaded);
    auto blocks = folio::model::materialize(*loaded, *model);
    benchmark::DoNotOptimize(blocks->size());
  }
}
BENCHMARK(BM_OpenAndMaterializeLoaded)->Unit(benchmark::kMillisecond);

size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The heap the listing holds (the blocks with their ids and texts, and the cache's index)
// per block of a freshly loaded document, and what one block added through the model adds
// to it once no snapshot is held.
void BM_ListingMemory(benchmark::State& state) {
  crdt::Document original = shared_doc();
  const std::string saved = original.save();
  for (auto _ : state) {
    crdt::Document doc = *crdt::Document::load(saved);
    folio::model::Model model = *folio::model::open(doc);
    const size_t before = heap_in_use();
    auto blocks = *folio::model::materialize(doc, model);
    const size_t listed = heap_in_use();
    state.counters["bytes_per_block"] =
        static_cast<double>(listed - before) / static_cast<double>(blocks.size());
    blocks = folio::model::BlockList();
    folio::model::IdGen ids = folio::model::seeded_id_gen(doc, model);
    folio::model::DocMut mut(doc, model, ids);
    (void)mut.splice_text(*mut.append_block_in(Region::kBody, "paragraph"), 0, 0, "added");
    doc.commit(2);
    const size_t edited = heap_in_use();
    blocks = *folio::model::materialize(doc, model);
    state.counters["added_block_bytes"] = static_cast<double>(heap_in_use() - edited);
  }
}
BENCHMARK(BM_ListingMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
