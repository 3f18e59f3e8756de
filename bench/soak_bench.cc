// A long watch session as a person meets it: a real vorn-broker and a vorn-agent in
// watch mode (--no-model), with this program as the word processor that hosts the
// document and as the person who uses it. The person types into a paragraph a few
// characters a second and, every few seconds, writes "Claude: add a row to the
// table" as a new paragraph in one change; once the agent has handled it, the
// person deletes the row it added, so the visible document stays the same size.
//
// It prints, at each sample, the agent's RSS (and its anonymous part, which leaves
// out the program's file pages) next to this program's RSS and heap in use (it holds the
// same document: what the document itself costs); at the end the counts of instructions written,
// handled and handled twice (a second row or a second run record for one instruction), and the
// agent's growth after the warm-up, also as a rate and extrapolated to 30 minutes.
//
// Usage: soak_bench [--duration=S] [--instruction-every=S] [--chars-per-second=N]
//                   [--sample-every=S] [--warm-up=S] [--paragraphs=N]
// With VORN_BENCH_AGENT_WRAPPER="heaptrack -o FILE" (split at spaces) the agent runs
// under that command. Exits 1 when an instruction was handled twice or left unhandled.
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_util.h"
#include "host/common/clock.h"
#include "host/folio/codecs/markdown.h"
#include "host/folio/doc_mut.h"
#include "host/folio/genesis.h"
#include "host/folio/history.h"
#include "host/ui/collaboration.h"
#include "host/ui/history_source.h"
#include "host/wire/connection.h"

namespace {

namespace fm = folio::model;
using bench::Clock;
using bench::die;
using bench::ms_since;
using bench::slurp;
using bench::spawn;
using bench::status_kb;
using bench::stop;
using vorn_ui::collaboration::CollaborationManager;

constexpr char kApp[] = "so.vorn.word-processor";
constexpr char kRoom[] = "5d0c8f8e-7a61-4c1b-9a0e-50a4b0000001";
constexpr char kInstruction[] = "Claude: add a row to the table";
constexpr char kPrefix[] = "Claude:";
constexpr size_t kTableColumns = 2;
// The person starts a new paragraph after this many characters.
constexpr size_t kParagraphChars = 80;

// The defaults are the short run `make bench` starts; `make soak` runs for longer.
struct Options {
  double duration_s = 120;
  double instruction_every_s = 5;
  double chars_per_second = 3;
  double sample_every_s = 30;
  double warm_up_s = 30;
  size_t paragraphs = 200;
};

// The word processor hosting the document, and the person typing into it.
class Person {
 public:
  Person(const std::string& socket, size_t paragraphs) : route_{kApp, kRoom, std::nullopt} {
    auto doc = fm::create_document(crdt::ActorId("Host"));
    if (!doc.ok()) die("create the document");
    doc_ = std::move(*doc);
    model_.emplace(std::move(*fm::open(doc_)));
    fm::IdGen ids = fm::seeded_id_gen(doc_, *model_);
    fm::DocMut mut(doc_, *model_, ids);
    auto imported = folio::codecs::markdown::MarkdownCodec().import(
        mut, "# Owners\n\n| Owner | Task |\n| --- | --- |\n| Ada | Copy |\n");
    if (!imported.ok()) die("import the table");
    for (size_t i = 0; i < paragraphs; ++i) {
      auto id = mut.append_block_in(fm::Region::kBody, fm::kParagraph);
      if (!id.ok() ||
          !mut.splice_text(*id, 0, 0,
                           "Notes from the weekly review, item " + std::to_string(i) + ".")
               .ok())
        die("append a paragraph");
    }
    folio::history::commit_stamped_with_message(doc_, clock_, "built the document");
    for (const fm::Block& block : blocks()) {
      if (block.kind == fm::kCell) table_cells_.insert(block.id);
    }
    if (table_cells_.empty()) die("the table has no cells");
    new_typing_paragraph();

    auto fd = vorn_wire::connect_unix(socket);
    if (!fd.ok()) die("connect to the broker: " + fd.error().chain());
    auto mgr =
        CollaborationManager::for_route_from(std::move(*fd), route_, "Host", "app", std::nullopt);
    if (!mgr.ok()) die("start the host's client");
    mgr_.emplace(std::move(*mgr));
    if (!mgr_->join_route(route_).ok()) die("join");
    send_snapshot();
  }

  // Answers snapshot requests and merges the agent's updates.
  void pump() {
    auto events = mgr_->poll();
    if (!events.ok()) die("host poll: " + events.error().chain());
    for (const auto& event : *events) {
      if (const auto* request = event.get<vorn_wire::SnapshotRequest>()) {
        if (request->app_id == route_.app_id && request->record == route_.record) send_snapshot();
      } else if (const auto* m = event.document_mutation()) {
        if (m->route != route_) continue;
        std::string_view bytes(reinterpret_cast<const char*>(m->bytes.data()), m->bytes.size());
        if (!doc_.apply_incremental(bytes).ok()) die("merge the agent's update");
      }
    }
  }

  // One keystroke at the end of the paragraph being typed.
  void type_character(char c) {
    fm::IdGen ids = fm::seeded_id_gen(doc_, *model_);
    fm::DocMut mut(doc_, *model_, ids);
    if (!mut.splice_text(typing_, typed_, 0, std::string(1, c)).ok()) die("type");
    send_changes();
    if (++typed_ == kParagraphChars) new_typing_paragraph();
  }

  // Appends the instruction as a new last paragraph in one change; the block's id.
  std::string write_instruction() {
    fm::IdGen ids = fm::seeded_id_gen(doc_, *model_);
    fm::DocMut mut(doc_, *model_, ids);
    auto id = mut.append_block_in(fm::Region::kBody, fm::kParagraph);
    if (!id.ok() || !mut.splice_text(*id, 0, 0, kInstruction).ok()) die("write an instruction");
    send_changes();
    return *id;
  }

  // True once the agent has removed the instruction or written its reply over it.
  bool handled(const std::string& block) {
    auto text = fm::block_text(doc_, *model_, block);
    return !text || text->rfind(kPrefix, 0) != 0;
  }

  // Deletes the rows added to the table since the last call; how many there were.
  size_t delete_added_rows() {
    std::vector<std::string> added;
    for (const fm::Block& block : blocks()) {
      if (block.kind == fm::kCell && !table_cells_.count(block.id)) added.push_back(block.id);
    }
    if (added.empty()) return 0;
    fm::IdGen ids = fm::seeded_id_gen(doc_, *model_);
    fm::DocMut mut(doc_, *model_, ids);
    for (const std::string& id : added) {
      if (!mut.tombstone_block_in(fm::Region::kBody, id).ok()) die("delete a row");
    }
    send_changes();
    return (added.size() + kTableColumns - 1) / kTableColumns;
  }

  size_t change_count() const { return doc_.change_count(); }
  size_t runs_recorded() const { return vorn_ui::history_source::runs::read_runs(doc_).size(); }

 private:
  fm::BlockList blocks() {
    auto listing = fm::materialize(doc_, *model_);
    if (!listing.ok()) die("materialize the document");
    return *listing;
  }
  void new_typing_paragraph() {
    fm::IdGen ids = fm::seeded_id_gen(doc_, *model_);
    fm::DocMut mut(doc_, *model_, ids);
    auto id = mut.append_block_in(fm::Region::kBody, fm::kParagraph);
    if (!id.ok()) die("start a paragraph");
    typing_ = *id;
    typed_ = 0;
    if (mgr_) send_changes();
  }
  void send_snapshot() {
    std::string bytes = doc_.save();
    auto sent = mgr_->send_to_route(
        route_, vorn_wire::DocumentSnapshot{route_, vorn_wire::Bytes(bytes.begin(), bytes.end())});
    if (!sent.ok()) die("send the snapshot");
  }
  void send_changes() {
    folio::history::commit_stamped(doc_, clock_);
    std::string bytes = doc_.save_incremental();
    auto sent = mgr_->send(
        vorn_wire::DocumentUpdate{std::nullopt, vorn_wire::Bytes(bytes.begin(), bytes.end())});
    if (!sent.ok()) die("send an update");
  }

  vorn_wire::Route route_;
  vorn::SystemClock clock_;
  crdt::Document doc_;
  std::optional<fm::Model> model_;
  std::set<std::string> table_cells_;
  std::string typing_;
  size_t typed_ = 0;
  std::optional<CollaborationManager> mgr_;
};

// The agent process; `wrapper` is the wrapping command's process, when there is one.
struct Agent {
  pid_t pid;
  pid_t wrapper = 0;
};

Agent start_agent(const std::string& dir, const std::string& socket) {
  std::vector<std::string> args = bench::wrapper_words("VORN_BENCH_AGENT_WRAPPER");
  args.insert(args.end(), {VORN_AGENT_BIN, "--workspace", kRoom, "--endpoint", socket, "--no-model",
                           "--pace-ms", "0", "--await-document-ms", "0"});
  const bool wrapped = args.front() != VORN_AGENT_BIN;
  const pid_t pid = spawn(args, dir + "/agent.log");
  if (!wrapped) return {pid};
  return {bench::child_named(pid, "vorn-agent"), pid};
}

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

struct Sample {
  double at_s;
  long agent_rss_kb, agent_anon_kb, host_rss_kb;
  long host_heap_kb;  // in use: what holding the same document costs, without fragmentation
};

Sample sample(const Agent& agent, Clock::time_point start) {
  const struct mallinfo2 heap = ::mallinfo2();
  return {ms_since(start) / 1000.0, status_kb(agent.pid, "VmRSS"), status_kb(agent.pid, "RssAnon"),
          status_kb(::getpid(), "VmRSS"), static_cast<long>((heap.uordblks + heap.hblkhd) / 1024)};
}

struct Counts {
  size_t written = 0, handled = 0, rows = 0;
};

void print(const Sample& s, const Counts& c) {
  std::printf(
      "%6.1f min  agent RSS %6.2f MB (anon %6.2f MB)  host RSS %6.2f MB (heap in use %6.2f MB)  "
      "instructions %zu written, %zu handled\n",
      s.at_s / 60.0, mb(s.agent_rss_kb), mb(s.agent_anon_kb), mb(s.host_rss_kb), mb(s.host_heap_kb),
      c.written, c.handled);
  std::fflush(stdout);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name, auto& out) {
      const std::string prefix = std::string(name) + "=";
      if (arg.rfind(prefix, 0) != 0) return false;
      std::istringstream in(arg.substr(prefix.size()));
      if (!(in >> out) || out <= 0) die("bad value: " + arg);
      return true;
    };
    if (!value("--duration", o.duration_s) &&
        !value("--instruction-every", o.instruction_every_s) &&
        !value("--chars-per-second", o.chars_per_second) &&
        !value("--sample-every", o.sample_every_s) && !value("--warm-up", o.warm_up_s) &&
        !value("--paragraphs", o.paragraphs))
      die("unknown argument " + arg);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  char tmpl[] = "/tmp/soak_bench.XXXXXX";
  if (!::mkdtemp(tmpl)) die("mkdtemp");
  const std::string dir = tmpl, socket = dir + "/broker.sock";
  ::signal(SIGPIPE, SIG_IGN);

  const pid_t broker = spawn({VORN_BROKER_BIN, "--socket", socket}, dir + "/broker.log");
  for (int i = 0; i < 100; ++i) {
    struct stat st;
    if (::stat(socket.c_str(), &st) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Person person(socket, o.paragraphs);
  const Agent agent = start_agent(dir, socket);
  const std::string log = dir + "/agent.log";
  for (const auto wait = Clock::now();
       slurp(log).find("received the document") == std::string::npos;) {
    person.pump();
    if (ms_since(wait) > 60'000) die("the agent did not take the document:\n" + slurp(log));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf(
      "soak: %.0f s, an instruction every %.1f s, %.1f characters a second, a table and %zu "
      "paragraphs\n",
      o.duration_s, o.instruction_every_s, o.chars_per_second, o.paragraphs);

  const std::string words = "the quick brown fox jumps over the lazy dog ";
  const auto start = Clock::now();
  const auto at = [&](double s) {
    return start + std::chrono::microseconds(static_cast<int64_t>(s * 1e6));
  };
  Counts counts;
  std::deque<std::string> pending;
  std::vector<Sample> samples{sample(agent, start)};
  print(samples.back(), counts);
  size_t keys = 0;
  auto check_handled = [&] {
    bool any = false;
    while (!pending.empty() && person.handled(pending.front())) {
      pending.pop_front();
      ++counts.handled;
      any = true;
    }
    if (any) counts.rows += person.delete_added_rows();
  };
  while (Clock::now() < at(o.duration_s)) {
    person.pump();
    check_handled();
    if (Clock::now() >= at(static_cast<double>(keys) / o.chars_per_second)) {
      person.type_character(words[keys++ % words.size()]);
    }
    if (Clock::now() >= at(o.instruction_every_s * static_cast<double>(counts.written + 1))) {
      pending.push_back(person.write_instruction());
      ++counts.written;
    }
    if (Clock::now() >= at(o.sample_every_s * static_cast<double>(samples.size()))) {
      samples.push_back(sample(agent, start));
      print(samples.back(), counts);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The last instructions get the time a run takes; a second row or run arrives with them.
  for (const auto end = Clock::now();
       ms_since(end) < 5'000 || (!pending.empty() && ms_since(end) < 30'000);) {
    person.pump();
    check_handled();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  counts.rows += person.delete_added_rows();
  samples.push_back(sample(agent, start));
  print(samples.back(), counts);

  const size_t runs = person.runs_recorded();
  const size_t twice = std::max({counts.rows, runs, counts.handled}) - counts.handled;
  std::printf(
      "instructions: %zu written, %zu handled, %zu handled twice (%zu rows added, %zu runs "
      "recorded)\n",
      counts.written, counts.handled, twice, counts.rows, runs);
  // Growth from the first sample at or after the warm-up to the last.
  const Sample* base = nullptr;
  for (const Sample& s : samples) {
    if (s.at_s + 1 >= o.warm_up_s && &s != &samples.back()) {
      base = &s;
      break;
    }
  }
  if (base) {
    const Sample& last = samples.back();
    const double minutes = (last.at_s - base->at_s) / 60.0;
    const double growth = mb(last.agent_rss_kb - base->agent_rss_kb);
    const double rate = minutes > 0 ? growth / minutes : 0;
    std::printf(
        "agent RSS growth after warm-up (%.1f to %.1f min): %+.2f MB (anon %+.2f MB), %+.3f MB "
        "a minute, %+.2f MB over 30 minutes at that rate\n",
        base->at_s / 60.0, last.at_s / 60.0, growth, mb(last.agent_anon_kb - base->agent_anon_kb),
        rate, rate * 30);
    // The document's own growth (its history) is the host's heap growth; what the agent
    // adds beyond it is its creep.
    const double document = mb(last.host_heap_kb - base->host_heap_kb);
    std::printf(
        "the document's growth (host heap in use): %+.2f MB; the agent's anonymous memory "
        "beyond it: %+.2f MB; host RSS %+.2f MB\n",
        document, mb(last.agent_anon_kb - base->agent_anon_kb) - document,
        mb(last.host_rss_kb - base->host_rss_kb));
  }
  std::printf("document: %zu changes\n", person.change_count());
  const bool sound = twice == 0 && counts.handled == counts.written;
  if (!sound) std::printf("the agent's log:\n%s", slurp(log).c_str());
  stop(agent.pid);
  if (agent.wrapper) stop(agent.wrapper, 0);  // let it finish writing what it recorded
  stop(broker);
  const std::string cleanup = "rm -rf " + dir;
  (void)std::system(cleanup.c_str());
  return sound ? 0 : 1;
}
