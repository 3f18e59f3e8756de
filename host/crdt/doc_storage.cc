// Whole-document bytes: "VRNd\x01", then one zstd frame (with checksum) of a columnar body.
//
// Changes are written in a canonical causal order (topological, ties broken by actor bytes
// and seq, an actor's changes always in seq order), so replicas holding the same changes
// write the same bytes. Each field goes to its own column; values that repeat from one op
// to the next (the object, the distance to the previous character, a backspace's target)
// are written relative to their context so that the columns turn into long runs that zstd
// squeezes to almost nothing. Dependencies are indices, never hashes: the hashes are
// recomputed (lazily) after a load.
//
// Body: actors (sorted), change count, op count, keys, then the columns in Col order, each
// length-prefixed. Loading checks every count and length against what remains and then
// replays the log, which validates every op.
#include <zstd.h>

#include <algorithm>
#include <array>
#include <queue>

#include "host/common/utf8.h"
#include "host/crdt/codec.h"
#include "host/crdt/doc_state.h"

namespace crdt {
namespace {

using codec::put_svarint;
using codec::put_uvarint;

// Bounds on what one saved document may hold, so that hostile bytes cannot make a load
// allocate without limit (a loaded change keeps a hash prefix and a few bytes of log per op).
// Four times what the largest markdown import makes (its input is cut at 64 MiB and
// becomes about 1.2 times as many bytes), so that any document built that way loads.
constexpr size_t kMaxDocBytes = size_t{256} << 20;  // decompressed
constexpr size_t kMaxDocOps = 3'000'000;
constexpr size_t kMaxDocChanges = 3'000'000;
constexpr size_t kLoadBatch = 4096;  // ops decoded at a time
constexpr int kLevel = 6;            // level 9+ gains ~2% for 4x the time and memory
constexpr int kWindowLog = 20;       // columns repeat locally: a 1 MiB window keeps the ratio

enum Col : int {
  kChActor,
  kChStart,
  kChOps,
  kChTime,
  kChMsg,
  kChDepN,
  kChDeps,
  kOpKind,
  kOpObj,
  kOpKey,
  kOpRef,
  kOpTarget,
  kOpActor,
  kOpType,
  kOpValue,
  kOpTextLen,
  kOpText,
  kOpPred,
  kOpMark,
  kColCount
};

// What the canonical order needs of every change, read in one pass over the log.
struct LogShape {
  std::vector<uint32_t> actor;
  std::vector<uint64_t> seq;
  std::vector<std::pair<uint32_t, uint32_t>> deps;  // (dependency, dependent)
};

LogShape log_shape(const Document::Impl& d) {
  LogShape out;
  size_t n = d.log_.size();
  out.actor.resize(n);
  out.seq.resize(n);
  ChangeLog::Cursor cursor(d.log_);
  for (uint32_t ci = 0; ci < n; ++ci) {
    const ChangeHead& h = cursor.at(ci);
    out.actor[ci] = h.actor;
    out.seq[ci] = h.seq;
    for (uint32_t dep : h.deps) out.deps.emplace_back(dep, ci);
  }
  return out;
}

// Topological order of the change log; ties broken by (actor bytes, seq). An actor's change
// also waits for that actor's previous change, so seq order always holds on reload.
std::vector<uint32_t> canonical_order(const Document::Impl& d, LogShape& shape) {
  size_t n = shape.actor.size();
  // Edges in compressed rows: first[ci]..first[ci + 1] index the dependents of ci.
  std::vector<uint32_t> first(n + 1, 0), missing(n, 0), edges;
  std::vector<int64_t> prev_of_actor(d.actors_.size(), -1);
  std::vector<std::pair<uint32_t, uint32_t>> pairs = std::move(shape.deps);
  for (uint32_t ci = 0; ci < n; ++ci) {
    if (prev_of_actor[shape.actor[ci]] >= 0) pairs.emplace_back(prev_of_actor[shape.actor[ci]], ci);
    prev_of_actor[shape.actor[ci]] = ci;
  }
  for (const auto& [from, to] : pairs) ++first[from + 1], ++missing[to];
  for (size_t i = 0; i < n; ++i) first[i + 1] += first[i];
  edges.resize(pairs.size());
  std::vector<uint32_t> fill(first.begin(), first.end() - 1);
  for (const auto& [from, to] : pairs) edges[fill[from]++] = to;
  pairs = {};
  auto later = [&](uint32_t a, uint32_t b) {
    if (shape.actor[a] != shape.actor[b]) return d.rank_[shape.actor[a]] > d.rank_[shape.actor[b]];
    return shape.seq[a] > shape.seq[b];
  };
  std::priority_queue<uint32_t, std::vector<uint32_t>, decltype(later)> ready(later);
  for (uint32_t ci = 0; ci < n; ++ci) {
    if (missing[ci] == 0) ready.push(ci);
  }
  std::vector<uint32_t> out;
  out.reserve(n);
  while (!ready.empty()) {
    uint32_t ci = ready.top();
    ready.pop();
    out.push_back(ci);
    for (uint32_t e = first[ci]; e < first[ci + 1]; ++e) {
      if (--missing[edges[e]] == 0) ready.push(edges[e]);
    }
  }
  return out;
}

bool has_key(OpKind k) {
  return k == OpKind::kMapPut || k == OpKind::kMapMake || k == OpKind::kMapDelete ||
         k == OpKind::kMark;
}
bool has_value(OpKind k) {
  return k == OpKind::kMapPut || k == OpKind::kListPut || k == OpKind::kListInsert ||
         k == OpKind::kMark;
}
bool has_ref(OpKind k) {
  return k == OpKind::kListInsert || k == OpKind::kListInsertMake || k == OpKind::kTextInsert;
}
bool has_target(OpKind k) {
  return k == OpKind::kListPut || k == OpKind::kListMake || k == OpKind::kListDelete ||
         k == OpKind::kTextDelete;
}
bool has_type(OpKind k) {
  return k == OpKind::kMapMake || k == OpKind::kListMake || k == OpKind::kListInsertMake;
}
bool has_pred(OpKind k) {
  return k == OpKind::kMapPut || k == OpKind::kMapMake || k == OpKind::kMapDelete ||
         k == OpKind::kListPut || k == OpKind::kListMake || k == OpKind::kListDelete;
}
bool anchored(AnchorSide s) { return s == AnchorSide::kBefore || s == AnchorSide::kAfter; }

class Writer {
 public:
  explicit Writer(const Document::Impl& d) : d_(d), canon_(d.actors_.size(), 0) {}

  void build() {
    // Only actors that wrote changes are saved (ops can name no others).
    for (uint32_t i = 0; i < d_.actors_.size(); ++i) {
      if (d_.actor_seq_[i] > 0) saved_.push_back(i);
    }
    std::sort(saved_.begin(), saved_.end(),
              [&](uint32_t a, uint32_t b) { return d_.rank_[a] < d_.rank_[b]; });
    for (uint32_t r = 0; r < saved_.size(); ++r) canon_[saved_[r]] = r;
    // When every change saw all changes before it, the log order is the only causal order
    // (and each change's predecessor holds the greatest counter it has seen).
    const size_t n = d_.log_.size();
    const bool linear =
        std::find(d_.sees_all_.begin(), d_.sees_all_.end(), false) == d_.sees_all_.end();
    std::vector<uint32_t> order, position;
    std::vector<uint64_t> causal;
    if (!linear) {
      LogShape shape = log_shape(d_);
      order = canonical_order(d_, shape);
      position.resize(n);
      for (uint32_t i = 0; i < n; ++i) position[order[i]] = i;
      causal.resize(n);
    }
    std::vector<uint64_t> last_op(d_.actors_.size(), 0);
    int64_t prev_time = 0;
    uint64_t prev_causal = 0;
    size_t nops = 0;
    ChangeLog::Cursor cursor(d_.log_);
    std::vector<OpRec> ops;
    std::vector<uint64_t> preds;
    std::vector<uint32_t> deps;
    for (uint32_t i = 0; i < n; ++i) {
      const ChangeHead& c = cursor.at(linear ? i : order[i]);
      uint64_t base = last_op[c.actor];
      deps.clear();
      for (uint32_t dep : c.deps) deps.push_back(linear ? dep : position[dep]);
      if (linear) {
        base = std::max(base, prev_causal);
        prev_causal = std::max(base, c.end_op - 1);
      } else {
        for (uint32_t dep : deps) base = std::max(base, causal[dep]);
        causal[i] = std::max(base, c.end_op - 1);
      }
      last_op[c.actor] = c.end_op - 1;
      put_uvarint(col_[kChActor], canon_[c.actor]);
      put_uvarint(col_[kChStart], c.start_op - base - 1);
      put_uvarint(col_[kChOps], c.nops);
      put_svarint(col_[kChTime], c.time - prev_time);
      prev_time = c.time;
      if (!c.has_message) {
        put_uvarint(col_[kChMsg], 0);
      } else {
        put_uvarint(col_[kChMsg], c.message.size() + 1);
        col_[kChMsg] += c.message;
      }
      std::sort(deps.begin(), deps.end(), std::greater<>());
      put_uvarint(col_[kChDepN], deps.size());
      for (uint32_t dep : deps) put_uvarint(col_[kChDeps], i - dep);
      preds.clear();
      d_.log_.ops(c, ops, preds);
      uint64_t counter = c.start_op;
      for (const OpRec& op : ops) {
        write_op(op, preds, counter);
        counter += op_width(op);
      }
      nops += c.nops;
    }
    flush_kind();
    std::string& out = head_;
    put_uvarint(out, saved_.size());
    for (uint32_t a : saved_) codec::put_bytes(out, d_.actors_[a].bytes());
    put_uvarint(out, n);
    put_uvarint(out, nops);
    put_uvarint(out, keys_.size());
    for (uint32_t k : keys_) codec::put_bytes(out, d_.keys_[k]);
    for (size_t c = 0; c < col_.size(); ++c) put_uvarint(prefix_[c], col_[c].size());
  }

  // The body in pieces, so that it is never copied into one string: the header, then each
  // column with its length.
  std::vector<std::string_view> pieces() const {
    std::vector<std::string_view> out{head_};
    for (size_t c = 0; c < col_.size(); ++c) out.insert(out.end(), {prefix_[c], col_[c]});
    return out;
  }

 private:
  void put_id(std::string& col, uint64_t id) {
    put_uvarint(col, counter_of(id));
    if (id != 0) put_uvarint(col, canon_[actor_of(id)]);
  }

  void write_kind(OpKind k) {
    if (run_ > 0 && k == kind_) {
      ++run_;
      return;
    }
    flush_kind();
    kind_ = k;
    run_ = 1;
  }
  void flush_kind() {
    if (run_ == 0) return;
    col_[kOpKind].push_back(static_cast<char>(kind_));
    put_uvarint(col_[kOpKind], run_);
    run_ = 0;
  }

  void write_op(const OpRec& op, const std::vector<uint64_t>& preds, uint64_t counter) {
    write_kind(op.kind);
    put_id(col_[kOpObj], op.obj);
    if (has_key(op.kind)) {
      auto [it, fresh] = key_pos_.try_emplace(op.key, static_cast<uint32_t>(keys_.size()));
      if (fresh) keys_.push_back(op.key);
      put_uvarint(col_[kOpKey], it->second);
    }
    if (has_ref(op.kind)) {
      put_uvarint(col_[kOpRef], op.elem == 0 ? 0 : counter - counter_of(op.elem));
      if (op.elem != 0) put_uvarint(col_[kOpActor], canon_[actor_of(op.elem)]);
    }
    if (has_target(op.kind)) {
      int64_t target = static_cast<int64_t>(counter_of(op.elem));
      put_svarint(col_[kOpTarget], target - prev_target_);
      prev_target_ = target;
      put_uvarint(col_[kOpActor], canon_[actor_of(op.elem)]);
    }
    if (has_type(op.kind)) col_[kOpType].push_back(static_cast<char>(op.make_type));
    if (has_value(op.kind)) encode_scalar(col_[kOpValue], d_.scalar(op.value));
    if (op.kind == OpKind::kTextInsert) {
      put_uvarint(col_[kOpTextLen], op.len);
      col_[kOpText].append(d_.text_, op.value, op.len);
    }
    if (has_pred(op.kind)) {
      put_uvarint(col_[kOpPred], op.pred_n);
      for (uint32_t p = 0; p < op.pred_n; ++p) {
        uint64_t pred = preds[op.pred_off + p];
        put_uvarint(col_[kOpPred], counter - counter_of(pred));
        put_uvarint(col_[kOpPred], canon_[actor_of(pred)]);
      }
    }
    if (op.kind == OpKind::kMark) {
      col_[kOpMark].push_back(static_cast<char>(op.start_side));
      if (anchored(op.start_side)) put_id(col_[kOpMark], op.elem);
      col_[kOpMark].push_back(static_cast<char>(op.end_side));
      if (anchored(op.end_side)) put_id(col_[kOpMark], op.elem2);
    }
  }

  const Document::Impl& d_;
  std::vector<uint32_t> saved_;  // saved actors, sorted by bytes
  std::vector<uint32_t> canon_;  // document actor index -> position in saved_
  std::array<std::string, kColCount> col_;
  std::array<std::string, kColCount> prefix_;
  std::string head_;
  std::vector<uint32_t> keys_;
  std::unordered_map<uint32_t, uint32_t> key_pos_;
  OpKind kind_ = OpKind::kMapPut;
  uint64_t run_ = 0;
  int64_t prev_target_ = 0;
};

// Reads the columns back into the log of a fresh Impl.
class Loader {
 public:
  explicit Loader(Document::Impl& d) : d_(d) {}

  Status load(std::string_view body) {
    codec::Reader in(body);
    size_t nactors = in.count(kMaxActors, 2);
    for (size_t i = 0; i < nactors && in.ok(); ++i) {
      std::string_view a = in.bytes(ActorId::kMaxBytes);
      if (a.empty() || (i > 0 && !(actors_.back() < ActorId(std::string(a))))) in.fail();
      actors_.emplace_back(std::string(a));
    }
    size_t nchanges = in.count(kMaxDocChanges, 1);
    size_t nops = in.count(kMaxDocOps, 1);
    size_t nkeys = in.count(size_t{1} << 26, 1);
    std::vector<uint32_t> keys;
    for (size_t i = 0; i < nkeys && in.ok(); ++i) {
      std::string_view k = in.bytes(kMaxKeyBytes);
      if (!vorn::utf8::is_valid(k)) in.fail();
      keys.push_back(d_.intern_key(k));
    }
    std::array<codec::Reader, kColCount> cols{
        codec::Reader({}), codec::Reader({}), codec::Reader({}), codec::Reader({}),
        codec::Reader({}), codec::Reader({}), codec::Reader({}), codec::Reader({}),
        codec::Reader({}), codec::Reader({}), codec::Reader({}), codec::Reader({}),
        codec::Reader({}), codec::Reader({}), codec::Reader({}), codec::Reader({}),
        codec::Reader({}), codec::Reader({}), codec::Reader({})};
    for (auto& c : cols) c = codec::Reader(in.bytes(body.size()));
    if (!in.ok() || !in.at_end()) return Error("document header is malformed");
    // Every op takes at least one byte of the object column; every change one of the actor
    // column: the counts cannot outgrow the bytes.
    if (nops > cols[kOpObj].remaining() || nchanges > cols[kChActor].remaining()) {
      return Error("document counts exceed its size");
    }
    for (const auto& a : actors_) local_.push_back(d_.intern_actor(a));
    // The text column is the text arena to be: sized once instead of doubling (and
    // holding both copies while it grows), with room for the edits that follow a load
    // (room never written takes no memory).
    const size_t text = cols[kOpText].remaining();
    d_.text_.reserve(text + text / 4 + 4096);
    std::vector<uint64_t> causal(nchanges), last_op(actors_.size(), 0), seq(actors_.size(), 0);
    int64_t time = 0;
    size_t ops_read = 0;
    ChangeHead c;
    std::vector<OpRec> ops;
    std::vector<uint64_t> preds;
    for (size_t i = 0; i < nchanges; ++i) {
      uint64_t a = cols[kChActor].uvarint();
      if (a >= actors_.size()) return Error("document change names an unknown actor");
      c.actor = local_[a];
      c.seq = ++seq[a];
      uint64_t base = last_op[a];
      size_t ndeps = cols[kChDepN].count(i, 0);
      c.deps.clear();
      for (size_t k = 0; k < ndeps; ++k) {
        uint64_t back = cols[kChDeps].uvarint();
        if (back == 0 || back > i) return Error("document dependency out of range");
        c.deps.push_back(static_cast<uint32_t>(i - back));
        base = std::max(base, causal[i - back]);
      }
      uint64_t start = cols[kChStart].uvarint();
      if (start > kMaxCounter || base >= kMaxCounter - start)
        return Error("document op counter overflow");
      c.start_op = base + start + 1;
      time += cols[kChTime].svarint();
      c.time = time;
      uint64_t msg = cols[kChMsg].uvarint();
      c.has_message = msg > 0;
      c.message.clear();
      if (msg > 0) c.message = cols[kChMsg].raw(msg - 1);
      size_t n = cols[kChOps].count(nops - ops_read, 0);
      if (n == 0) return Error("document change without ops");
      c.nops = static_cast<uint32_t>(n);
      c.value_off = d_.values_.size();
      c.text_off = d_.text_.size();
      // Ops are read and replayed in batches: a document saved as one large change never
      // holds all its ops decoded at once.
      d_.open_change(c);
      uint64_t counter = c.start_op;
      for (size_t k = 0; k < n;) {
        ops.clear();
        preds.clear();
        for (const size_t end = std::min(n, k + kLoadBatch); k < end; ++k) {
          OpRec op{};
          if (!read_op(cols, keys, counter, op, preds)) return Error("document op is malformed");
          counter += op_width(op);
          if (counter > kMaxCounter) return Error("document op counter overflow");
          ops.push_back(op);
        }
        for (auto& col : cols) {
          if (!col.ok()) return Error("document column is truncated");
        }
        if (!d_.add_change_ops(c, ops, preds)) return Error("document history is not valid");
      }
      ops_read += n;
      c.end_op = counter;
      causal[i] = std::max(base, counter - 1);
      last_op[a] = counter - 1;
      if (!d_.close_change(c)) return Error("document history is not valid");
    }
    if (run_ > 0 || ops_read != nops) return Error("document op count mismatch");
    for (const auto& col : cols) {
      if (!col.at_end()) return Error("document column has trailing bytes");
    }
    return {};
  }

 private:
  uint64_t read_id(codec::Reader& in) {
    uint64_t counter = in.uvarint();
    if (counter == 0) return 0;
    return actor_id(in, counter);
  }
  uint64_t actor_id(codec::Reader& in, uint64_t counter) {
    uint64_t a = in.uvarint();
    if (a >= local_.size() || counter > kMaxCounter) {
      in.fail();
      return 0;
    }
    return pack_id(counter, local_[a]);
  }

  bool read_op(std::array<codec::Reader, kColCount>& cols, const std::vector<uint32_t>& keys,
               uint64_t counter, OpRec& op, std::vector<uint64_t>& preds) {
    if (run_ == 0) {
      uint8_t k = cols[kOpKind].byte();
      run_ = cols[kOpKind].uvarint();
      if (k >= kOpKindCount || run_ == 0) return false;
      kind_ = static_cast<OpKind>(k);
    }
    --run_;
    op.kind = kind_;
    op.obj = read_id(cols[kOpObj]);
    if (has_key(op.kind)) {
      uint64_t k = cols[kOpKey].uvarint();
      if (k >= keys.size()) return false;
      op.key = keys[k];
    }
    if (has_ref(op.kind)) {
      uint64_t back = cols[kOpRef].uvarint();
      if (back > counter) return false;
      op.elem = back == 0 ? 0 : actor_id(cols[kOpActor], counter - back);
    }
    if (has_target(op.kind)) {
      int64_t delta = cols[kOpTarget].svarint();
      if ((delta > 0 && prev_target_ > INT64_MAX - delta) ||
          (delta < 0 && prev_target_ < INT64_MIN - delta)) {
        return false;
      }
      prev_target_ += delta;
      if (prev_target_ <= 0) return false;
      op.elem = actor_id(cols[kOpActor], static_cast<uint64_t>(prev_target_));
    }
    if (has_type(op.kind)) {
      uint8_t t = cols[kOpType].byte();
      if (t > 2) return false;
      op.make_type = static_cast<ObjType>(t);
    }
    if (has_value(op.kind)) {
      op.value = d_.add_value(decode_scalar_view(cols[kOpValue], kMaxStringBytes));
    }
    if (op.kind == OpKind::kTextInsert) {
      uint64_t len = cols[kOpTextLen].uvarint();
      std::string_view s = cols[kOpText].raw(len);
      if (s.empty() || s.size() != len || !vorn::utf8::is_valid(s)) return false;
      op.value = static_cast<uint32_t>(d_.text_.size());
      op.len = static_cast<uint32_t>(len);
      op.chars = static_cast<uint32_t>(vorn::utf8::char_count(s));
      d_.text_.append(s);
    }
    if (has_pred(op.kind)) {
      size_t n = cols[kOpPred].count(1 << 20, 2);
      op.pred_off = static_cast<uint32_t>(preds.size());
      op.pred_n = static_cast<uint32_t>(n);
      for (size_t p = 0; p < n; ++p) {
        uint64_t back = cols[kOpPred].uvarint();
        if (back == 0 || back >= counter) return false;
        preds.push_back(actor_id(cols[kOpPred], counter - back));
      }
    }
    if (op.kind == OpKind::kMark) {
      uint8_t s1 = cols[kOpMark].byte();
      if (s1 > 3) return false;
      op.start_side = static_cast<AnchorSide>(s1);
      if (anchored(op.start_side)) op.elem = read_id(cols[kOpMark]);
      uint8_t s2 = cols[kOpMark].byte();
      if (s2 > 3) return false;
      op.end_side = static_cast<AnchorSide>(s2);
      if (anchored(op.end_side)) op.elem2 = read_id(cols[kOpMark]);
      if ((anchored(op.start_side) && op.elem == 0) || (anchored(op.end_side) && op.elem2 == 0)) {
        return false;
      }
    }
    return true;
  }

  Document::Impl& d_;
  std::vector<ActorId> actors_;
  std::vector<uint32_t> local_;  // canonical actor -> document actor index
  OpKind kind_ = OpKind::kMapPut;
  uint64_t run_ = 0;
  int64_t prev_target_ = 0;
};

Result<std::string> decompress(std::string_view frame) {
  unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) {
    return Error("document bytes are corrupt");
  }
  if (size > kMaxDocBytes) {
    return Error("the document is larger than " + std::to_string(kMaxDocBytes) + " bytes unpacked");
  }
  std::string out(static_cast<size_t>(size), '\0');
  size_t n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(n) || n != out.size()) return Error("document bytes are corrupt");
  return out;
}

}  // namespace

std::string Document::Impl::save_document() const {
  Writer writer(*this);
  writer.build();
  std::vector<std::string_view> pieces = writer.pieces();
  size_t size = 0;
  for (auto p : pieces) size += p.size();
  // Streamed: neither the whole body nor a worst-case output buffer is ever allocated.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, kLevel);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, kWindowLog);
  ZSTD_CCtx_setPledgedSrcSize(cctx, size);
  std::string out(kDocMagic);
  std::string chunk(ZSTD_CStreamOutSize(), '\0');
  bool failed = false;
  for (size_t i = 0; i < pieces.size() && !failed; ++i) {
    ZSTD_inBuffer in{pieces[i].data(), pieces[i].size(), 0};
    const ZSTD_EndDirective mode = i + 1 == pieces.size() ? ZSTD_e_end : ZSTD_e_continue;
    for (;;) {
      ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
      size_t left = ZSTD_compressStream2(cctx, &o, &in, mode);
      if (ZSTD_isError(left)) {
        failed = true;
        break;
      }
      out.append(chunk.data(), o.pos);
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) break;
    }
  }
  ZSTD_freeCCtx(cctx);
  if (failed) out.resize(kDocMagic.size());
  return out;
}

Result<std::unique_ptr<Document::Impl>> Document::Impl::load_document(std::string_view bytes,
                                                                      bool history_only) {
  if (bytes.substr(0, kDocMagic.size()) != kDocMagic) return Error("not document bytes");
  CRDT_ASSIGN_OR_RETURN(auto body, decompress(bytes.substr(kDocMagic.size())));
  auto impl = std::make_unique<Impl>();
  impl->history_only_ = history_only;
  CRDT_TRY(Loader(*impl).load(body));
  impl->log_.fit_after_load();
  impl->save_point_ = impl->log_.size();
  return impl;
}

}  // namespace crdt
