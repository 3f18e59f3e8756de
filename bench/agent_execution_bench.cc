// apply_edit removing an instruction paragraph at the end of a document of N
// blocks: what the last edit of every handled instruction costs. The host keeps
// one model handle, as the room session does.
#include <benchmark/benchmark.h>

#include "apps/agent/src/execute/run.h"
#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"
#include "host/folio/history.h"

namespace {

namespace fm = folio::model;

// Owns the document and answers the rest of the host interface with fixed values or no-ops, so
// that the measured time is mostly the edit itself and not sending, presence or pacing.
class BenchHost : public vorn_agent::EditHost {
 public:
  // The model is opened from doc_, which works because doc_ is declared before model_ and is
  // therefore initialised first.
  explicit BenchHost(int blocks)
      : doc_(*fm::create_document(crdt::ActorId("Claude"))), model_(*fm::open(doc_)) {
    fm::IdGen ids = fm::seeded_id_gen(doc_, model_);
    fm::DocMut mut(doc_, model_, ids);
    // Each paragraph holds 96 filler characters followed by its index, so no two have the same
    // text.
    const std::string text(96, 'x');
    for (int i = 0; i < blocks; ++i) {
      auto id = *mut.append_block_in(fm::Region::kBody, fm::kParagraph);
      (void)mut.splice_text(id, 0, 0, text + std::to_string(i));
    }
    doc_.commit(1);
    doc_.reset_save_point();
  }

  // A new instruction paragraph at the end; its id.
  std::string add_instruction() {
    fm::IdGen ids = fm::seeded_id_gen(doc_, model_);
    fm::DocMut mut(doc_, model_, ids);
    std::string id = *mut.append_block_in(fm::Region::kBody, fm::kParagraph);
    (void)mut.splice_text(id, 0, 0, "Claude: make a table");
    // The commit, the save-point reset and the read of all blocks below run while
    // BM_RemoveInstruction has its timer paused, so their cost stays out of the result.
    doc_.commit(2);
    doc_.reset_save_point();
    (void)document_blocks();
    return id;
  }

  crdt::Document* document() override { return &doc_; }
  // Materialises the blocks anew on every call through the one model handle kept by this host.
  vorn::Result<fm::BlockList> document_blocks() override { return fm::materialize(doc_, model_); }
  std::optional<vorn_agent::ActionContext>* document_context() override { return &context_; }
  void clear_app_contexts() override {}
  std::optional<vorn_agent::RunRecord>& current_run() override { return run_; }
  vorn::Status send_update(std::string bytes) override {
    benchmark::DoNotOptimize(bytes);
    return {};
  }
  vorn::Status send_presence(vorn_wire::Location, vorn_wire::PresenceState) override { return {}; }
  vorn::Clock& clock() override { return clock_; }
  // A zero pace asks for no delay between steps, which would otherwise be counted as edit time.
  std::chrono::milliseconds pace() const override { return std::chrono::milliseconds(0); }
  const std::string& agent_name() const override { return name_; }
  const std::string& app_id() const override { return app_; }
  const std::optional<std::string>& record() const override { return record_; }

 private:
  crdt::Document doc_;
  fm::Model model_;
  std::optional<vorn_agent::ActionContext> context_;
  std::optional<vorn_agent::RunRecord> run_;
  vorn::FakeClock clock_;
  std::string name_ = "Claude", app_ = "word-processor";
  std::optional<std::string> record_;
};

void BM_RemoveInstruction(benchmark::State& state) {
  BenchHost host(static_cast<int>(state.range(0)));
  // Every iteration adds one paragraph and removes it again, so the number of visible blocks is
  // back at its starting value each time, although the document's history keeps growing.
  for (auto _ : state) {
    state.PauseTiming();
    std::string id = host.add_instruction();
    state.ResumeTiming();
    auto done = vorn_agent::apply_edit(host, id, word_processor::RemoveBlocks{{id}});
    if (!done.ok()) state.SkipWithError(done.error().chain().c_str());
  }
}
// The two sizes are a factor of 100 apart, which shows how the cost of removing one paragraph
// grows with the document.
BENCHMARK(BM_RemoveInstruction)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
