// A long watch session as a person meets it: a real vorn-broker and a vorn-agent in
// watch mode (--no-model), with this program as the word processor that hosts the
// document and as the person who uses it. The person types into a paragraph a few
// characters a second and, every few seconds, writes "Claude: add a row to the
// table" as a new paragraph in one change; once the agent has handled it, the
// person deletes the row it added, so the visible document stays the same size (with
// --keep-rows the rows stay and the table grows).
//
// It prints, at each sample, the agent's RSS (and its anonymous part, which leaves
// out the program's file pages) next to this program's RSS and heap in use (it holds the
// same document: what the document itself costs); at the end the counts of instructions written,
// handled and handled twice (a second row or a second run record for one instruction), and the
// agent's growth after the warm-up, also as a rate and extrapolated to 30 minutes.
//
// Usage: soak_bench [--duration=S] [--instruction-every=S] [--chars-per-second=N]
//                   [--sample-every=S] [--warm-up=S] [--paragraphs=N] [--keep-rows]
//                   [--save-document=FILE]
// With VORN_BENCH_AGENT_WRAPPER="heaptrack -o FILE" (split at spaces) the agent runs
// under that command. Exits 1 when an instruction was handled twice or left unhandled.
#include <malloc.h>
#include <signal.h>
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

#include "bench/document_host.h"
#include "bench/process_util.h"
#include "host/folio/doc_mut.h"
#include "host/ui/history_source.h"

namespace {

namespace fm = folio::model;
using bench::Clock;
using bench::die;
using bench::ms_since;
using bench::slurp;
using bench::spawn;
using bench::status_kb;
using bench::stop;

constexpr char kRoom[] = "5d0c8f8e-7a61-4c1b-9a0e-50a4b0000001";
constexpr char kInstruction[] = "Claude: add a row to the table";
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
  bool keep_rows = false;     // the person leaves the added rows: the table grows
  std::string save_document;  // where the document is written at the end, when set
};

// The word processor hosting the document, and the person typing into it.
class Person {
 public:
  Person(const std::string& socket, size_t paragraphs)
      : host_(socket, kRoom, [&](fm::DocMut& mut) {
          for (size_t i = 0; i < paragraphs; ++i) {
            auto id = mut.append_block_in(fm::Region::kBody, fm::kParagraph);
            if (!id.ok() ||
                !mut.splice_text(*id, 0, 0,
                                 "Notes from the weekly review, item " + std::to_string(i) + ".")
                     .ok())
              die("append a paragraph");
          }
          start_typing_paragraph(mut);
        }) {
    for (const fm::Block& block : host_.blocks()) {
      if (block.kind == fm::kCell) table_cells_.insert(block.id);
    }
    if (table_cells_.empty()) die("the table has no cells");
  }

  // Answers snapshot requests and merges the agent's updates.
  void pump() { (void)host_.pump(); }

  // One keystroke at the end of the paragraph being typed.
  void type_character(char c) {
    host_.edit([&](fm::DocMut& mut) {
      if (!mut.splice_text(typing_, typed_, 0, std::string(1, c)).ok()) die("type");
      if (++typed_ == kParagraphChars) start_typing_paragraph(mut);
    });
  }

  // Appends the instruction as a new last paragraph in one change; the block's id.
  std::string write_instruction() { return host_.append_paragraph(kInstruction); }

  // True once the agent has removed the instruction or written its reply over it (a reply
  // starts with the agent's name too: past the table's size limit every run ends in one).
  bool handled(const std::string& block) {
    auto text = host_.block_text(block);
    return !text || *text != kInstruction;
  }

  // Deletes the rows added to the table since the last call, or with `keep` takes them
  // into the table; how many there were.
  size_t take_added_rows(bool keep) {
    std::vector<std::string> added;
    for (const fm::Block& block : host_.blocks()) {
      if (block.kind == fm::kCell && !table_cells_.count(block.id)) added.push_back(block.id);
    }
    if (added.empty()) return 0;
    if (keep) {
      table_cells_.insert(added.begin(), added.end());
    } else {
      host_.edit([&](fm::DocMut& mut) {
        for (const std::string& id : added) {
          if (!mut.tombstone_block_in(fm::Region::kBody, id).ok()) die("delete a row");
        }
      });
    }
    return (added.size() + kTableColumns - 1) / kTableColumns;
  }

  size_t change_count() const { return host_.doc().change_count(); }
  std::string save() const { return host_.doc().save_after({}); }
  size_t runs_recorded() const {
    return vorn_ui::history_source::runs::read_runs(host_.doc()).size();
  }

 private:
  void start_typing_paragraph(fm::DocMut& mut) {
    auto id = mut.append_block_in(fm::Region::kBody, fm::kParagraph);
    if (!id.ok()) die("start a paragraph");
    typing_ = *id;
    typed_ = 0;
  }

  // Set while the host builds the document: declared before it.
  std::string typing_;
  size_t typed_ = 0;
  std::set<std::string> table_cells_;
  bench::DocumentHost host_;
};

// With VORN_BENCH_AGENT_WRAPPER="heaptrack -o FILE" (split at spaces) the agent runs
// under that command.
bench::Wrapped start_agent(const std::string& dir, const std::string& socket) {
  return bench::spawn_wrapped("VORN_BENCH_AGENT_WRAPPER", "vorn-agent",
                              {VORN_AGENT_BIN, "--workspace", kRoom, "--endpoint", socket,
                               "--no-model", "--pace-ms", "0", "--await-document-ms", "0"},
                              dir + "/agent.log");
}

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

struct Sample {
  double at_s;
  long agent_rss_kb, agent_anon_kb, host_rss_kb;
  long host_heap_kb;  // in use: what holding the same document costs, without fragmentation
};

Sample sample(const bench::Wrapped& agent, Clock::time_point start) {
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
        !value("--paragraphs", o.paragraphs)) {
      if (arg == "--keep-rows") {
        o.keep_rows = true;
      } else if (arg.rfind("--save-document=", 0) == 0) {
        o.save_document = arg.substr(16);
      } else {
        die("unknown argument " + arg);
      }
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const std::string dir = bench::make_temp_dir("soak_bench"), socket = dir + "/broker.sock";
  ::signal(SIGPIPE, SIG_IGN);
  const pid_t broker = bench::start_broker(VORN_BROKER_BIN, socket, dir + "/broker.log");
  Person person(socket, o.paragraphs);
  const bench::Wrapped agent = start_agent(dir, socket);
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
    if (any) counts.rows += person.take_added_rows(o.keep_rows);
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
  counts.rows += person.take_added_rows(o.keep_rows);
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
  if (!o.save_document.empty()) {
    std::FILE* f = std::fopen(o.save_document.c_str(), "wb");
    const std::string bytes = person.save();
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
      die("write " + o.save_document);
  }
  const bool sound = twice == 0 && counts.handled == counts.written;
  if (!sound) std::printf("the agent's log:\n%s", slurp(log).c_str());
  stop(agent);
  stop(broker);
  bench::remove_dir(dir);
  return sound ? 0 : 1;
}
