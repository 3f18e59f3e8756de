// The agent's own share of a model conversation: the first message, building every
// request, answering the discovery calls, reading the responses, parsing and binding
// the plan. The provider answers at once, so what is measured is the agent alone,
// over a 2,000-entry catalogue and a 100,000-block document; divide by the turns
// (kTurns) for the time per turn.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "apps/agent/src/model/conversation.h"
#include "bench/catalogue_util.h"

namespace {

using vorn_agent::CatalogueEntry;
using vorn_agent::Json;

// Eleven discovery replies plus the closing plan; the script below and the per-turn counter both
// use this constant, so they change together.
constexpr int kTurns = 12;

std::vector<CatalogueEntry> make_catalogue(int64_t size) {
  // The lambda ignores the index and answers word-processor each time, matching the one app listed
  // in known_apps and paired_apps below.
  return bench::make_catalogue(size, [](int64_t) { return "word-processor"; });
}

folio::model::BlockList make_document(size_t blocks) {
  auto list = std::make_shared<std::vector<folio::model::Block>>();
  for (size_t i = 0; i < blocks; ++i) {
    list->push_back(
        {"b" + std::to_string(i),
         "paragraph",
         "A paragraph of ordinary length that says something about row " + std::to_string(i),
         {},
         60});
  }
  return folio::model::BlockList(std::move(list));
}

std::string turn_body(const Json& content) { return Json({{"content", content}}).dump(); }

Json tool_use(const std::string& id, const std::string& name, Json input) {
  return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", std::move(input)}};
}

class InstantGateway final : public vorn_agent::ModelGateway {
 public:
  explicit InstantGateway(std::vector<std::string> bodies) : bodies_(std::move(bodies)) {}
  bool available() override { return true; }
  // Ignores what was asked and hands out the scripted bodies in order. The index wraps, so with 12
  // bodies the thirteenth call gets the first again; bodies_ must not be empty, as the modulo
  // would divide by zero.
  vorn_model_gateway::PlanResult plan(const std::string& request, std::string_view,
                                      std::string_view, std::string_view, vorn::Duration) override {
    // Marks the request as used, so that the work of building it is not optimised away.
    benchmark::DoNotOptimize(request.data());
    return bodies_[next_++ % bodies_.size()];
  }
  void reset() { next_ = 0; }

 private:
  std::vector<std::string> bodies_;
  size_t next_ = 0;
};

void BM_ModelConversation(benchmark::State& state) {
  const auto catalogue = make_catalogue(state.range(0));
  const auto document = make_document(100'000);
  vorn_agent::RoomApps apps;
  apps.known_apps = {{"word-processor", "the word processor"}};
  apps.paired_apps = {"word-processor"};
  std::vector<std::string> bodies;
  for (int i = 0; i < kTurns - 1; ++i) {
    bodies.push_back(turn_body(Json::array(
        {{{"type", "text"}, {"text", "Looking."}},
         tool_use("l" + std::to_string(i), "list_operations", {{"search", "append row"}}),
         tool_use("d" + std::to_string(i), "describe_operation",
                  {{"operation", "word-processor.block:1#action-7"}})})));
  }
  // Index 11, the last body: the one reply that calls the plan tool, so it must come after the
  // discovery replies.
  bodies.push_back(turn_body(Json::array(
      {tool_use("p", "plan",
                {{"steps", Json::array({{{"operation", "word-processor.block:1#action-7"},
                                         {"arguments", Json::object()}}})},
                 {"why", "the row"},
                 {"then", nullptr}})})));
  InstantGateway gateway(bodies);
  vorn::FakeClock clock;
  vorn_agent::ModelSettings settings;
  settings.provider = vorn_agent::ModelProvider{"main", "Main", "model-x", {}, true, "messages"};
  settings.timeout = vorn::Duration::from_millis(9000);
  for (auto _ : state) {
    // Each iteration must start at the first discovery reply; otherwise a conversation that did
    // not take exactly 12 calls would leave the next one starting mid-script.
    gateway.reset();
    auto answer = vorn_agent::model_plan(settings, "one more line in that grid please", document,
                                         vorn_agent::RoomView{catalogue, apps}, gateway, clock);
    // std::get throws when the answer holds something other than a Plan, so a failed conversation
    // stops the run instead of being timed.
    auto& plan = std::get<vorn_agent::Plan>(answer);
    auto steps = vorn_agent::plan_to_steps(plan, "one more line", catalogue);
    benchmark::DoNotOptimize(steps);
  }
  state.counters["turns"] = kTurns;
  // kIsRate divides the turns by the measured time and kInvert turns that into seconds per turn:
  // 10 iterations in 0.6 s give 120 / 0.6 = 200 a second, reported as 0.005.
  state.counters["s_per_turn"] =
      benchmark::Counter(static_cast<double>(kTurns) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelConversation)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
