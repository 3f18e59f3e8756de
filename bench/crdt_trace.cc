// Replays a sequential editing trace ({startContent, endContent, txns[].patches[[pos, del,
// ins]]}, gzip or plain JSON) into one text object, one committed change per txn, checks
// the final text, then times save and load and takes the peak RSS. apply_ms times the
// replay (apply + commit) with no clock read inside it; commit_ms, the commits alone, comes
// from a second replay that reads the clock around each commit. Then, for the cost of
// pasted text: the trace's inserts alone, as typed and as 40-fold pastes (CPU time of
// apply + commit), and the store's load of a saved 10,000-block document. Prints one JSON
// line, with hash_floor_ms: the time to encode and SHA-256 every change of the trace alone,
// the least a store that hashes each change pays.
//
// usage: crdt_trace [TRACE.json[.gz]]   (default: the automerge-paper trace)
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <istream>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <string>
#include <vector>

#include "host/crdt/change.h"
#include "host/crdt/document.h"

namespace {

constexpr const char* kDefaultTrace = "/work/shared/bench/traces/automerge-paper.json.gz";

struct Patch {
  uint32_t pos, del, ins_off, ins_len;
};

// The trace, kept compact: the JSON is parsed with SAX so no DOM is ever built.
struct Trace {
  std::string start, end, inserts;
  std::vector<Patch> patches;
  std::vector<uint32_t> txn_start;  // index of each txn's first patch
  std::vector<uint32_t> txn_time;   // seconds since the epoch
};

int64_t parse_time(const std::string& iso) {
  std::tm tm{};
  if (!strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) return 0;
  return static_cast<int64_t>(timegm(&tm));
}

class TraceSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TraceSax(Trace& t) : t_(t) {}
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t v) override { return number(static_cast<uint32_t>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<uint32_t>(v)); }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool string(string_t& s) override {
    if (depth_ == 1 && key_ == "startContent") t_.start = s;
    if (depth_ == 1 && key_ == "endContent") t_.end = s;
    if (depth_ == 3 && key_ == "time") t_.txn_time.back() = static_cast<uint32_t>(parse_time(s));
    if (depth_ == 5 && field_ == 2) {
      t_.patches.back().ins_off = static_cast<uint32_t>(t_.inserts.size());
      t_.patches.back().ins_len = static_cast<uint32_t>(s.size());
      t_.inserts += s;
    }
    ++field_;
    return true;
  }
  bool start_object(std::size_t) override {
    if (++depth_ == 3) {
      t_.txn_start.push_back(static_cast<uint32_t>(t_.patches.size()));
      t_.txn_time.push_back(0);
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (++depth_ == 5) {
      t_.patches.push_back({});
      field_ = 0;
    }
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::fprintf(stderr, "trace: %s\n", e.what());
    return false;
  }

 private:
  bool number(uint32_t v) {
    if (depth_ == 5) {
      if (field_ == 0) t_.patches.back().pos = v;
      if (field_ == 1) t_.patches.back().del = v;
      ++field_;
    }
    return true;
  }
  Trace& t_;
  int depth_ = 0;  // 1: top object, 3: one txn, 5: one patch
  int field_ = 0;
  std::string key_;
};

// Reads a gzip (or plain) file in 64 KiB pieces, so that the JSON text is never held whole:
// the process's peak memory is then the store's, not the trace's.
class GzBuf : public std::streambuf {
 public:
  explicit GzBuf(gzFile f) : f_(f) {}

 protected:
  int_type underflow() override {
    int n = gzread(f_, buf_, sizeof buf_);
    if (n <= 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  gzFile f_;
  char buf_[1 << 16];
};

bool read_trace(const char* path, Trace& trace) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  GzBuf buf(f);
  std::istream in(&buf);
  TraceSax sax(trace);
  bool ok = nlohmann::json::sax_parse(in, &sax);
  gzclose(f);
  trace.patches.shrink_to_fit();
  trace.inserts.shrink_to_fit();
  return ok;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double round1(double v) { return static_cast<double>(static_cast<int64_t>(v * 10 + 0.5)) / 10; }

double peak_rss_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

// The trace's inserts alone (deletes dropped), each committed as one change, with every
// insert `paste` times longer (its text repeated) at a position `paste` times further in.
// Apply time should follow the number of inserts, not of characters.
double apply_inserts(const Trace& trace, size_t paste, size_t& chars) {
  crdt::Document doc;
  auto text = *doc.put_object(crdt::ObjId::root(), "text", crdt::ObjType::kText);
  doc.commit(0);
  chars = 0;
  std::string s;
  double cpu0 = cpu_ms();
  for (const Patch& pt : trace.patches) {
    if (pt.ins_len == 0) continue;
    s.clear();
    for (size_t k = 0; k < paste; ++k) s.append(trace.inserts, pt.ins_off, pt.ins_len);
    if (!doc.splice_text(text, std::min(chars, pt.pos * paste), 0, s).ok()) return -1;
    chars += s.size();
    doc.commit(1);
  }
  double ms = cpu_ms() - cpu0;
  return doc.length(text) == chars ? ms : -1;
}

// A document shaped like the word processor's: a map of 10,000 blocks (kind, text of
// about 100 characters, attributes) and their order list, saved once. Returns the median
// time of the store's load alone.
double block_document_load(size_t blocks, size_t& saved_bytes) {
  crdt::Document doc;
  const crdt::ObjId root = crdt::ObjId::root();
  auto map = *doc.put_object(root, "blocks", crdt::ObjType::kMap);
  auto order = *doc.put_object(root, "order", crdt::ObjType::kList);
  for (size_t i = 0; i < blocks; ++i) {
    const std::string id = "b" + std::to_string(1000000 + i);
    auto block = *doc.put_object(map, id, crdt::ObjType::kMap);
    (void)doc.put(block, "kind", crdt::ScalarValue::str(i % 10 == 0 ? "heading" : "paragraph"));
    auto text = *doc.put_object(block, "text", crdt::ObjType::kText);
    auto attrs = *doc.put_object(block, "attrs", crdt::ObjType::kMap);
    if (i % 10 == 0) (void)doc.put(attrs, "level", crdt::ScalarValue::int64(1));
    (void)doc.insert(order, i, crdt::ScalarValue::str(id));
    (void)doc.splice_text(text, 0, 0, std::string(96, 'x') + std::to_string(i));
  }
  doc.commit(1);
  const std::string saved = doc.save();
  saved_bytes = saved.size();
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    auto loaded = crdt::Document::load(saved);
    times.push_back(ms_since(t0));
    if (!loaded.ok() || loaded->length(order) != blocks) return -1;
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The floor of a store that hashes every change: each change of `doc`, decoded
// beforehand, encoded to its canonical bytes and SHA-256 hashed, and nothing else. The
// last hash must be the document's head (each hash covers the one before).
double hash_floor(const crdt::Document& doc) {
  const std::string chunk = doc.save_after({});
  auto views = crdt::decode_chunk(chunk);
  const std::vector<crdt::ChangeHash> heads = doc.heads();
  if (!views.ok() || heads.size() != 1) return -1;
  constexpr size_t kBatch = 4096;  // decoded ahead in batches, untimed
  std::vector<crdt::RawChange> batch;
  crdt::ChangeHash last;
  double ms = 0;
  for (size_t i = 0; i < views->size(); i += kBatch) {
    batch.clear();
    for (size_t j = i; j < std::min(views->size(), i + kBatch); ++j) {
      auto raw = crdt::decode_change((*views)[j]);
      if (!raw.ok()) return -1;
      batch.push_back(std::move(*raw));
    }
    auto t0 = std::chrono::steady_clock::now();
    for (const crdt::RawChange& c : batch) last = crdt::hash_bytes(crdt::encode_change(c));
    ms += ms_since(t0);
  }
  return last == heads[0] ? ms : -1;
}

// Replays the trace's txns into `text` of `doc`, one committed change per txn. With
// `commit_ms`, also times each commit: two clock reads per txn, so the run that times the
// whole replay passes nullptr.
bool replay(const Trace& trace, crdt::Document& doc, const crdt::ObjId& text, double* commit_ms) {
  for (size_t t = 0; t < trace.txn_start.size(); ++t) {
    size_t end = t + 1 < trace.txn_start.size() ? trace.txn_start[t + 1] : trace.patches.size();
    for (size_t p = trace.txn_start[t]; p < end; ++p) {
      const Patch& pt = trace.patches[p];
      auto st = doc.splice_text(text, pt.pos, pt.del,
                                std::string_view(trace.inserts).substr(pt.ins_off, pt.ins_len));
      if (!st.ok()) {
        std::fprintf(stderr, "patch %zu: %s\n", p, st.error().message().c_str());
        return false;
      }
    }
    if (!commit_ms) {
      doc.commit(trace.txn_time[t]);
      continue;
    }
    auto c0 = std::chrono::steady_clock::now();
    doc.commit(trace.txn_time[t]);
    *commit_ms += ms_since(c0);
  }
  return true;
}

// A document holding the trace's start text in one committed change, and its text object.
crdt::ObjId start_document(const Trace& trace, crdt::Document& doc) {
  auto text = doc.put_object(crdt::ObjId::root(), "text", crdt::ObjType::kText);
  if (!text.ok() || !doc.splice_text(*text, 0, 0, trace.start).ok()) std::exit(1);
  doc.commit(0);
  return *text;
}

// The time of the commits alone, from a second replay into a fresh document.
double commit_time(const Trace& trace) {
  crdt::Document doc;
  const crdt::ObjId text = start_document(trace, doc);
  double ms = 0;
  return replay(trace, doc, text, &ms) ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : kDefaultTrace;
  Trace trace;
  if (!read_trace(path, trace)) {
    std::fprintf(stderr, "cannot read trace %s\n", path);
    return 1;
  }
  crdt::Document doc;
  const crdt::ObjId text = start_document(trace, doc);

  auto t0 = std::chrono::steady_clock::now();
  double cpu0 = cpu_ms();
  if (!replay(trace, doc, text, nullptr)) return 1;
  double apply_ms = ms_since(t0);
  double apply_cpu_ms = cpu_ms() - cpu0;
  if (doc.text(text) != trace.end) {
    std::fprintf(stderr, "final text differs from endContent\n");
    return 1;
  }
  // The trace's edits are applied: keep only its final text (the synthetic runs below read
  // the trace again).
  const std::string end_text = std::move(trace.end);
  const size_t ops = trace.patches.size();
  trace = Trace();

  t0 = std::chrono::steady_clock::now();
  std::string saved = doc.save();
  if (const char* dump = std::getenv("CRDT_TRACE_SAVE")) {
    std::FILE* f = std::fopen(dump, "wb");
    if (f) std::fwrite(saved.data(), 1, saved.size(), f), std::fclose(f);
  }
  double save_ms = ms_since(t0);

  // The original document is no longer needed: free it so that peak memory is one document.
  std::vector<crdt::ChangeHash> heads = doc.heads();
  doc = crdt::Document();

  t0 = std::chrono::steady_clock::now();
  cpu0 = cpu_ms();
  auto loaded = crdt::Document::load(saved);
  std::string loaded_text = loaded.ok() ? loaded->text(text) : std::string();
  double load_ms = ms_since(t0);
  double load_cpu_ms = cpu_ms() - cpu0;
  if (!loaded.ok() || loaded_text != end_text) {
    std::fprintf(stderr, "loaded text differs: %s\n",
                 loaded.ok() ? "content" : loaded.error().message().c_str());
    return 1;
  }
  if (loaded->heads() != heads) {
    std::fprintf(stderr, "loaded heads differ\n");
    return 1;
  }
  // The peak of the trace's replay, save and load, before the synthetic runs.
  const double rss_mb = peak_rss_mb();
  const double floor_ms = hash_floor(*loaded);
  loaded = crdt::Error("released");

  if (!read_trace(path, trace)) return 1;
  const double commit_ms = commit_time(trace);
  // CRDT_TRACE_ONLY=1 skips the synthetic runs (for profiling the trace alone).
  const bool synthetic = std::getenv("CRDT_TRACE_ONLY") == nullptr;
  size_t typed_chars = 0, pasted_chars = 0, block_bytes = 0;
  const double typed_ms = synthetic ? apply_inserts(trace, 1, typed_chars) : 0;
  const double pasted_ms = synthetic ? apply_inserts(trace, 40, pasted_chars) : 0;
  const double blocks_load_ms = synthetic ? block_document_load(10'000, block_bytes) : 0;

  std::string name = path;
  name = name.substr(name.find_last_of('/') + 1);
  name = name.substr(0, name.find('.'));
  nlohmann::ordered_json out = {{"trace", name},
                                {"ops", ops},
                                {"apply_ms", round1(apply_ms)},
                                {"commit_ms", round1(commit_ms)},
                                {"hash_floor_ms", round1(floor_ms)},
                                {"save_bytes", saved.size()},
                                {"save_ms", round1(save_ms)},
                                {"load_ms", round1(load_ms)},
                                {"rss_mb", round1(rss_mb)},
                                {"apply_cpu_ms", round1(apply_cpu_ms)},
                                {"load_cpu_ms", round1(load_cpu_ms)},
                                {"inserts_cpu_ms", round1(typed_ms)},
                                {"inserts_chars", typed_chars},
                                {"pasted_cpu_ms", round1(pasted_ms)},
                                {"pasted_chars", pasted_chars},
                                {"blocks10k_load_ms", round1(blocks_load_ms)},
                                {"blocks10k_bytes", block_bytes}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
