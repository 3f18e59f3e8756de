// Replays a sequential editing trace ({startContent, endContent, txns[].patches[[pos, del,
// ins]]}, gzip or plain JSON) into one text object, one committed change per txn, checks
// the final text, then times save and load. Prints one JSON line.
//
// usage: crdt_trace [TRACE.json[.gz]]   (default: the automerge-paper trace)
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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
  std::vector<int64_t> txn_time;    // seconds since the epoch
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
    if (depth_ == 3 && key_ == "time") t_.txn_time.back() = parse_time(s);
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

bool read_trace(const char* path, Trace& trace) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  std::string json;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) json.append(buf, n);
  gzclose(f);
  TraceSax sax(trace);
  return nlohmann::json::sax_parse(json, &sax);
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

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : kDefaultTrace;
  Trace trace;
  if (!read_trace(path, trace)) {
    std::fprintf(stderr, "cannot read trace %s\n", path);
    return 1;
  }
  crdt::Document doc;
  auto text = doc.put_object(crdt::ObjId::root(), "text", crdt::ObjType::kText);
  if (!text.ok() || !doc.splice_text(*text, 0, 0, trace.start).ok()) return 1;
  doc.commit(0);

  auto t0 = std::chrono::steady_clock::now();
  double cpu0 = cpu_ms();
  double commit_ms = 0;
  for (size_t t = 0; t < trace.txn_start.size(); ++t) {
    size_t end = t + 1 < trace.txn_start.size() ? trace.txn_start[t + 1] : trace.patches.size();
    for (size_t p = trace.txn_start[t]; p < end; ++p) {
      const Patch& pt = trace.patches[p];
      auto st = doc.splice_text(*text, pt.pos, pt.del,
                                std::string_view(trace.inserts).substr(pt.ins_off, pt.ins_len));
      if (!st.ok()) {
        std::fprintf(stderr, "patch %zu: %s\n", p, st.error().message().c_str());
        return 1;
      }
    }
    auto c0 = std::chrono::steady_clock::now();
    doc.commit(trace.txn_time[t]);
    commit_ms += ms_since(c0);
  }
  double apply_ms = ms_since(t0);
  double apply_cpu_ms = cpu_ms() - cpu0;
  if (doc.text(*text) != trace.end) {
    std::fprintf(stderr, "final text differs from endContent\n");
    return 1;
  }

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
  std::string loaded_text = loaded.ok() ? loaded->text(*text) : std::string();
  double load_ms = ms_since(t0);
  double load_cpu_ms = cpu_ms() - cpu0;
  if (!loaded.ok() || loaded_text != trace.end) {
    std::fprintf(stderr, "loaded text differs: %s\n",
                 loaded.ok() ? "content" : loaded.error().message().c_str());
    return 1;
  }
  if (loaded->heads() != heads) {
    std::fprintf(stderr, "loaded heads differ\n");
    return 1;
  }

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::string name = path;
  name = name.substr(name.find_last_of('/') + 1);
  name = name.substr(0, name.find('.'));
  nlohmann::ordered_json out = {{"trace", name},
                                {"ops", trace.patches.size()},
                                {"apply_ms", round1(apply_ms)},
                                {"commit_ms", round1(commit_ms)},
                                {"save_bytes", saved.size()},
                                {"save_ms", round1(save_ms)},
                                {"load_ms", round1(load_ms)},
                                {"rss_mb", round1(ru.ru_maxrss / 1024.0)},
                                {"apply_cpu_ms", round1(apply_cpu_ms)},
                                {"load_cpu_ms", round1(load_cpu_ms)}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
