// Targets, on a chat of 50 channels x 2,000 messages: sending one message (apply +
// commit) under 5 ms with an incremental save under 1 KB; building and surveying
// the catalogue under 20 ms. Compare CPU time: the machine may be shared.
#include <benchmark/benchmark.h>

#include "apps/chat/src/apply.h"
#include "apps/chat/src/catalogue.h"
#include "apps/chat/src/message_index.h"
#include "apps/chat/src/test_doc.h"
#include "host/actions/survey.h"

namespace {

constexpr int kChannels = 50;
constexpr int kMessages = 2'000;

const crdt::Document& large_chat() {
  static const crdt::Document doc = [] {
    chat::testing::ChatDoc d("bench");
    d.workspace("w", "Team");
    for (int p = 0; p < 30; ++p) d.person("u" + std::to_string(p), "Person " + std::to_string(p));
    for (int c = 0; c < kChannels; ++c) {
      const std::string channel = "c" + std::to_string(c);
      d.channel(channel, "w", "channel " + std::to_string(c), c);
      for (int m = 0; m < kMessages; ++m) {
        d.message(channel, channel + "_m" + std::to_string(m), "a message of some forty bytes",
                  m % 5 == 4 ? channel + "_m0" : "");
      }
      d.doc.commit(0);
    }
    return d.doc;
  }();
  return doc;
}

void BM_SendMessage(benchmark::State& state) {
  crdt::Document doc = large_chat();
  (void)doc.set_actor(crdt::ActorId("Claude"));
  doc.reset_save_point();
  // A replica's message index is built once, on the first look-up.
  benchmark::DoNotOptimize(chat::indexed_id_taken(doc, "m_none"));
  size_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    chat::SendMessage m{
        "c25", "m_bench" + std::to_string(n++),     "", 1'765'000'000, "hello team @person 3", {},
        {},    {chat::Mention{"u3", 11, 9, false}}, {}};
    (void)chat::apply_chat_action(m, doc);
    doc.commit(1'765'000'000);
    state.PauseTiming();
    bytes = doc.save_incremental().size();
    state.ResumeTiming();
  }
  state.counters["incremental_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SendMessage)->Unit(benchmark::kMillisecond);

void BM_SurveyCatalogue(benchmark::State& state) {
  const crdt::Document& doc = large_chat();
  chat::ChatView view = chat::agent_view();
  size_t records = 0;
  for (auto _ : state) {
    auto records_now = vorn_actions::door::survey(chat::chat_resources(view, doc));
    records = records_now.size();
    benchmark::DoNotOptimize(records_now);
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_SurveyCatalogue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
