// The agent as a person in the room meets it: a real vorn-broker and vorn-agent
// process, with this program as the word processor that hosts the document.
//
//   latency  from the host's update carrying a settled instruction ("Claude: add a
//            row to the table", typed as a new last paragraph) to the agent's update
//            that removes it, with --pace-ms 0 and the keyword vocabulary;
//   typing   the agent's CPU while the host types 20 characters a second into a
//            paragraph of a document that holds no instruction;
//   memory   the agent's peak RSS (VmHWM) with a 1 MB document, after it has
//            answered a few instructions.
//
// Usage: agent_room_bench [--quick] [--only=latency-1k|latency-100k|typing|memory]. The broker and
// agent binaries are those of the same build. Each scenario starts its own agent in its own room.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/document_host.h"
#include "bench/process_util.h"
#include "host/folio/doc_mut.h"

namespace {

namespace fm = folio::model;
using bench::Clock;
using bench::cpu_seconds;
using bench::die;
using bench::ms_since;
using bench::percentile;
using bench::slurp;
using bench::spawn;
using bench::status_kb;
using bench::stop;

constexpr char kInstruction[] = "Claude: add a row to the table";

// The word processor hosting the document: merges the agent's updates, types.
class Host {
 public:
  Host(const std::string& socket, const std::string& room, size_t paragraphs)
      : host_(socket, room, [&](fm::DocMut& mut) {
          for (size_t i = 0; i < paragraphs; ++i) {
            auto id = mut.append_block_in(fm::Region::kBody, fm::kParagraph);
            if (!id.ok()) die("append a paragraph");
            (void)mut.splice_text(*id, 0, 0, sentence());
            if (i == paragraphs / 2) typing_block_ = *id;
          }
        }) {}

  size_t saved_bytes() { return host_.saved_bytes(); }

  // Handles what has arrived; true when some agent update was merged.
  bool pump() { return host_.pump(); }

  // Appends a paragraph with `text`; the new block's id.
  std::string type_paragraph(const std::string& text) { return host_.append_paragraph(text); }

  // One keystroke at the end of the paragraph in the middle of the document.
  void type_character(char c) {
    auto text = host_.block_text(typing_block_);
    if (!text) die("the typing paragraph is gone");
    host_.edit([&](fm::DocMut& mut) {
      if (!mut.splice_text(typing_block_, text->size(), 0, std::string(1, c)).ok()) die("type");
    });
  }

  bool holds(const std::string& block) { return host_.block_text(block).has_value(); }

 private:
  // About 90 characters of words drawn at random (so the saved form compresses as prose).
  std::string sentence() {
    static const char* const kWords[] = {
        "quarterly", "numbers",  "came",   "in",     "above",  "plan",      "mostly",
        "on",        "services", "the",    "a",      "team",   "shipped",   "review",
        "budget",    "north",    "region", "hiring", "slow",   "customers", "asked",
        "for",       "exports",  "and",    "faster", "search", "next",      "month"};
    std::string out;
    while (out.size() < 90) {
      seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
      out += kWords[(seed_ >> 33) % (sizeof kWords / sizeof kWords[0])];
      out += ' ';
    }
    return out + std::to_string(seed_ % 100000) + ".";
  }

  // Set while the host builds the document: declared before it.
  uint64_t seed_ = 42;
  std::string typing_block_;
  bench::DocumentHost host_;
};

struct Env {
  std::string dir, socket, agent_bin;
  int rooms = 0;
};

struct Agent {
  bench::Wrapped process;
  std::string log;
  pid_t pid() const { return process.pid; }
};

void stop(const Agent& agent) { bench::stop(agent.process); }

std::string next_room(Env& env) {
  char room[64];
  std::snprintf(room, sizeof room, "5d0c8f8e-7a61-4c1b-9a0e-%012d", ++env.rooms);
  return room;
}

// With VORN_BENCH_AGENT_WRAPPER="heaptrack -o FILE" (words split at spaces) the agent runs
// under that command, e.g. a heap profiler.
Agent start_agent(Env& env, const std::string& room) {
  std::string log = env.dir + "/agent-" + std::to_string(env.rooms) + ".log";
  return {bench::spawn_wrapped(
              "VORN_BENCH_AGENT_WRAPPER", "vorn-agent",
              {env.agent_bin, "--workspace", room, "--endpoint", env.socket, "--no-model",
               "--pace-ms", "0", "--settle-ms", "0", "--await-document-ms", "0"},
              log),
          log};
}

// Pumps the host until the agent logs that it holds the document and has looked at it.
void await_document(Host& host, const Agent& agent) {
  const auto start = Clock::now();
  while (slurp(agent.log).find("received the document") == std::string::npos) {
    host.pump();
    if (ms_since(start) > 300'000) die("the agent did not take the document:\n" + slurp(agent.log));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Pumps the host until the agent has used under 2% of a core for a quarter second: the
// start-up (loading the document, merging the peers' answers to its re-requests) is over.
void await_idle(Host& host, const Agent& agent) {
  const auto start = Clock::now();
  while (ms_since(start) < 300'000) {
    const double before = cpu_seconds(agent.pid());
    const auto window = Clock::now();
    while (ms_since(window) < 250) {
      host.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (cpu_seconds(agent.pid()) - before < 0.005) return;
  }
  die("the agent did not settle");
}

// An agent in `room` that holds the host's document and has settled.
Agent start_settled_agent(Env& env, Host& host, const std::string& room) {
  Agent agent = start_agent(env, room);
  await_document(host, agent);
  await_idle(host, agent);
  return agent;
}

// With VORN_BENCH_PERF_ATTACH=FILE the agent is profiled (perf record, DWARF call graphs)
// while a scenario measures, into FILE.N; with VORN_BENCH_PERF_STAT=FILE its CPU time
// and page faults are counted into FILE.N instead (finer than the CPU time the
// scenario prints). Stop the returned process with SIGINT.
pid_t start_profiler(Env& env, const Agent& agent) {
  const std::string pid = std::to_string(agent.pid());
  const std::string suffix = "." + std::to_string(env.rooms);
  if (const char* out = std::getenv("VORN_BENCH_PERF_STAT")) {
    return spawn({"/usr/bin/perf", "stat", "-e", "task-clock,page-faults", "-o", out + suffix,
                  "-p", pid},
                 env.dir + "/perf.log");
  }
  const char* out = std::getenv("VORN_BENCH_PERF_ATTACH");
  if (!out) return 0;
  return spawn({"/usr/bin/perf", "record", "-F", "20000", "--call-graph", "dwarf", "-o", out + suffix, "-p", pid},
               env.dir + "/perf.log");
}

pid_t attach_profiler(Env& env, const Agent& agent) {
  pid_t profiler = start_profiler(env, agent);
  // perf takes a moment to attach; what it missed would go uncounted.
  if (profiler) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return profiler;
}

// Types an instruction and waits until the agent's update has removed it.
double instruction_latency(Host& host, const Agent& agent) {
  const auto start = Clock::now();
  std::string block = host.type_paragraph(kInstruction);
  while (host.holds(block)) {
    if (!host.pump()) std::this_thread::yield();
    if (ms_since(start) > 120'000)
      die("the agent did not remove the instruction:\n" + slurp(agent.log));
  }
  const double ms = ms_since(start);
  // Let the run record and presence that follow the removal arrive.
  for (int i = 0; i < 20; ++i) {
    host.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ms;
}

void latency(Env& env, size_t paragraphs, int runs) {
  const std::string room = next_room(env);
  Host host(env.socket, room, paragraphs);
  Agent agent = start_settled_agent(env, host, room);
  (void)instruction_latency(host, agent);  // warm-up: the first survey and refresh
  pid_t perf = attach_profiler(env, agent);
  std::vector<double> samples;
  const double cpu_before = cpu_seconds(agent.pid());
  for (int i = 0; i < runs; ++i) samples.push_back(instruction_latency(host, agent));
  const double cpu_ms = 1000.0 * (cpu_seconds(agent.pid()) - cpu_before) / runs;
  if (perf) stop(perf, SIGINT);
  // The agent's CPU per instruction is steadier than wall time on a busy machine.
  std::printf(
      "instruction latency, %zu blocks: median %.2f ms, p90 %.2f ms, agent CPU %.1f ms per "
      "instruction (%d runs)\n",
      paragraphs + 3, percentile(samples, 0.5), percentile(samples, 0.9), cpu_ms, runs);
  stop(agent);
}

void typing(Env& env, size_t paragraphs, int seconds) {
  const std::string room = next_room(env);
  Host host(env.socket, room, paragraphs);
  Agent agent = start_settled_agent(env, host, room);
  pid_t perf = attach_profiler(env, agent);
  const double cpu_before = cpu_seconds(agent.pid());
  const auto start = Clock::now();
  const std::string words = "the quick brown fox jumps over the lazy dog ";
  for (int i = 0; i < seconds * 20; ++i) {
    host.type_character(words[i % words.size()]);
    const auto due = start + std::chrono::milliseconds(50 * (i + 1));
    while (Clock::now() < due) {
      host.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  const double wall = ms_since(start) / 1000.0;
  const double cpu = cpu_seconds(agent.pid()) - cpu_before;
  if (perf) stop(perf, SIGINT);
  std::printf("typing 20 chars/s into %zu blocks for %.1f s: agent CPU %.1f%% of a core\n",
              paragraphs + 3, wall, 100.0 * cpu / wall);
  stop(agent);
}

void memory(Env& env, size_t paragraphs, int instructions) {
  const std::string room = next_room(env);
  Host host(env.socket, room, paragraphs);
  const size_t saved = host.saved_bytes();
  Agent agent = start_agent(env, room);
  await_document(host, agent);
  for (int i = 0; i < instructions; ++i) (void)instruction_latency(host, agent);
  std::printf("agent peak RSS with a %zu-block document (%.2f MB saved): %.1f MB\n", paragraphs + 3,
              static_cast<double>(saved) / 1e6,
              static_cast<double>(status_kb(agent.pid(), "VmHWM")) / 1024.0);
  stop(agent);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--quick") quick = true;
    if (arg.rfind("--only=", 0) == 0) only = arg.substr(7);
  }
  auto wanted = [&](const char* name) { return only.empty() || only == name; };
  Env env;
  env.dir = bench::make_temp_dir("agent_room_bench");
  env.socket = env.dir + "/broker.sock";
  env.agent_bin = VORN_AGENT_BIN;
  ::signal(SIGPIPE, SIG_IGN);
  const pid_t broker = bench::start_broker(VORN_BROKER_BIN, env.socket, env.dir + "/broker.log");

  if (wanted("latency-1k")) latency(env, 1'000, quick ? 5 : 30);
  if (wanted("latency-100k")) latency(env, 100'000, quick ? 3 : 10);
  if (wanted("typing")) typing(env, 100'000, quick ? 3 : 10);
  if (wanted("memory")) memory(env, 27'000, 3);

  stop(broker);
  bench::remove_dir(env.dir);
  return 0;
}
