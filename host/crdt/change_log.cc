/*
 * Keeps changes as an append-only byte log of length-prefixed records: a header coded as
 * differences from the change before, then ops whose references are relative to the op's own
 * counter. A record is written whole by append(), or by begin(), add_ops() and end() in that
 * order. The differences restart from a zero header at each multiple of kBlock changes, so a
 * Cursor can enter there. Older blocks are compressed into chunks while newer ones stay plain in
 * bytes_. Positions count uncompressed bytes, so sealing leaves them valid and view() resolves
 * them in either place. Readers must take fields in exactly the order the writers put them.
 */
#include "host/crdt/change_log.h"

#include <zstd.h>

#include <algorithm>
#include <cstdlib>

#include "host/crdt/codec.h"
#include "host/crdt/seq_tree.h"

namespace crdt {
namespace {

// One of zstd's fastest levels: sealing is paid on the commit path, and -1 takes a tenth
// off level 1's ratio on a watch session's log (3.4x) at a lower cost per byte. Chunks of
// 16 KB rather than 8 win back part of that ratio and cost less time per byte: levels 1
// to 3 would save another 5 to 10% of the sealed bytes for a third more sealing time.
constexpr int kSealLevel = -1;

// One compression and one decompression context per thread, reused: making one per chunk
// cost more than compressing a small chunk.
ZSTD_CCtx* compressor() {
  // Null if zstd cannot allocate: maybe_seal() then leaves the blocks plain, whereas view() has no
  // other copy to read and aborts.
  thread_local std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> c(ZSTD_createCCtx(),
                                                                    ZSTD_freeCCtx);
  return c.get();
}
ZSTD_DCtx* decompressor() {
  thread_local std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> d(ZSTD_createDCtx(),
                                                                    ZSTD_freeDCtx);
  return d.get();
}

using codec::put_svarint;
using codec::put_uvarint;

// Header flags.
constexpr uint8_t kHasMessage = 1;
constexpr uint8_t kDepOnPrevious = 2;
constexpr uint8_t kSeqFollows = 4;
constexpr uint8_t kStartFollows = 8;
constexpr uint8_t kNoValues = 16;
constexpr uint8_t kOneOp = 32;
constexpr uint8_t kWidthIsOps = 64;
// This takes the last bit of the flags byte; a further flag would need another byte in both
// write_head() and read_head().
constexpr uint8_t kCausalIsOwn = 128;

// Written as an exclusion, so a new kind counts as naming an element unless it is listed here.
// Marks count too: their elem is the start anchor.
bool has_elem(OpKind k) {
  return k != OpKind::kMapPut && k != OpKind::kMapMake && k != OpKind::kMapDelete;
}

// Interleaves the signs so that small distances either way stay short: 0, -1, 1, -2 become 0, 1,
// 2, 3.
uint64_t zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
// The right-hand term is 0 for even u and all ones for odd u: 3 gives 1 with its bits flipped,
// which is -2.
int64_t unzigzag(uint64_t u) { return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1)); }

// An id relative to the naming op's counter; 0 stays 0 (the root, or "at the start").
void put_rel(codec::Sink& out, uint64_t counter, uint64_t id) {
  if (id == 0) {
    out.byte(0);
    return;
  }
  // The added one keeps 0 free for the null id. An op at counter 10 naming counter 9 has distance
  // 1, zigzag 2, and writes 3; read_rel() undoes the steps in reverse.
  out.uvarint(zigzag(static_cast<int64_t>(counter) - static_cast<int64_t>(counter_of(id))) + 1);
  out.uvarint(actor_of(id));
}

// An object id: counters of objects are small next to the ops that name them later.
void put_id(codec::Sink& out, uint64_t id) {
  out.uvarint(counter_of(id));
  if (id != 0) out.uvarint(actor_of(id));
}

// A zero counter ends the id with no actor after it, so a nonzero id must have a nonzero counter.
uint64_t read_id(codec::Reader& in) {
  uint64_t c = in.uvarint();
  if (c == 0) return 0;
  return pack_id(c, static_cast<uint32_t>(in.uvarint()));
}

uint64_t read_rel(codec::Reader& in, uint64_t counter) {
  uint64_t v = in.uvarint();
  if (v == 0) return 0;
  uint64_t c = static_cast<uint64_t>(static_cast<int64_t>(counter) - unzigzag(v - 1));
  return pack_id(c, static_cast<uint32_t>(in.uvarint()));
}

}  // namespace

// These predicates decide which fields a record holds. write_ops() and OpReader::read() both ask
// them, so a kind added to one changes what is written and read together.
bool op_has_key(OpKind k) {
  return k == OpKind::kMapPut || k == OpKind::kMapMake || k == OpKind::kMapDelete ||
         k == OpKind::kMark;
}
// Values are not written per op: the reader numbers them by counting the ops this accepts,
// starting from the header's value_off.
bool op_has_value(OpKind k) {
  return k == OpKind::kMapPut || k == OpKind::kListPut || k == OpKind::kListInsert ||
         k == OpKind::kMark;
}
bool op_has_pred(OpKind k) {
  return k == OpKind::kMapPut || k == OpKind::kMapMake || k == OpKind::kMapDelete ||
         k == OpKind::kListPut || k == OpKind::kListMake || k == OpKind::kListDelete;
}

// h.nops must equal nops, since the reader learns the op count from the header alone.
void ChangeLog::append(const ChangeHead& h, const OpRec* ops, size_t nops, const uint64_t* preds) {
  // All ops are at hand: the record is written in place behind one byte for its length,
  // which is all most records need (longer ones move it along).
  open_at_ = bytes_.size();
  open_counter_ = h.start_op;
  const ChangeHead& prev = start_record();
  bytes_.push_back(0);
  codec::Sink out(codec::append_to, &bytes_);
  write_head(h, prev, out);
  const size_t head = out.written();
  write_ops(out, ops, nops, preds);
  out.flush();
  const size_t len = out.written();
  size_t ops_at = tail_at_ + open_at_ + 1 + head;
  // A length below 128 fits the one byte reserved. A 300-byte record needs two, so the rest moves
  // along by one and ops_at with it.
  if (len < 0x80) {
    bytes_[open_at_] = static_cast<char>(len);
  } else {
    len_.clear();
    put_uvarint(len_, len);
    bytes_.replace(open_at_, 1, len_);
    ops_at += len_.size() - 1;
  }
  close_record(h, ops_at);
}

// Only the place and first counter are noted, as the header's totals may not be known yet. No
// other record may be started before end().
void ChangeLog::begin(uint64_t start_op) {
  open_at_ = bytes_.size();
  open_counter_ = start_op;
}

// May be called repeatedly for one record: open_counter_ carries on from the last call, while
// pred_off indexes the preds passed with this one.
void ChangeLog::add_ops(const OpRec* ops, size_t nops, const uint64_t* preds) {
  codec::Sink out(codec::append_to, &bytes_);
  write_ops(out, ops, nops, preds);
  out.flush();
}

void ChangeLog::write_ops(codec::Sink& out, const OpRec* ops, size_t nops, const uint64_t* preds) {
  uint64_t& counter = open_counter_;
  for (size_t k = 0; k < nops; ++k) {
    const OpRec& op = ops[k];
    const bool ascii = op.kind == OpKind::kTextInsert && op.chars == op.len;
    // Kind in the low four bits, make_type in the next two, and 64 for text whose character count
    // equals its byte length, so that chars is omitted. An ASCII insert with make_type 0 is 8 + 64
    // = 72.
    out.byte(static_cast<uint8_t>(static_cast<uint8_t>(op.kind) |
                                  static_cast<uint8_t>(op.make_type) << 4 | (ascii ? 64 : 0)));
    put_id(out, op.obj);
    if (op_has_key(op.kind)) out.uvarint(op.key);
    if (has_elem(op.kind)) put_rel(out, counter, op.elem);
    if (op.kind == OpKind::kMark) {
      out.byte(static_cast<uint8_t>(static_cast<uint8_t>(op.start_side) << 2 |
                                    static_cast<uint8_t>(op.end_side)));
      put_rel(out, counter, op.elem2);
    }
    if (op.kind == OpKind::kTextInsert) {
      out.uvarint(op.len);
      if (!ascii) out.uvarint(op.chars);
    }
    if (op_has_pred(op.kind)) {
      out.uvarint(op.pred_n);
      for (uint32_t p = 0; p < op.pred_n; ++p) put_rel(out, counter, preds[op.pred_off + p]);
    }
    // Op ids are not stored, so the ops must follow one another without gaps from start_op; the
    // reader advances by the same widths to recover them.
    counter += op_width(op);
  }
}

void ChangeLog::end(const ChangeHead& h) {
  const ChangeHead& prev = start_record();
  // The header goes in front of the ops written so far, with the record's length first.
  head_.clear();
  codec::Sink out(codec::append_to, &head_);
  write_head(h, prev, out);
  out.flush();
  const size_t ops_bytes = bytes_.size() - open_at_;
  std::string& len = len_;
  len.clear();
  put_uvarint(len, head_.size() + ops_bytes);
  len += head_;
  // This shifts the ops already written, which contain no absolute positions and so survive the
  // move.
  bytes_.insert(open_at_, len);
  close_record(h, tail_at_ + open_at_ + len.size());
}

// Call once per record, before count_ moves on. The result may refer to last_, so it must be used
// before close_record() overwrites that.
const ChangeHead& ChangeLog::start_record() {
  static const ChangeHead kZero;
  if (count_ % kBlock == 0) blocks_.push_back(tail_at_ + open_at_);
  return count_ % kBlock == 0 ? kZero : last_;
}

void ChangeLog::write_head(const ChangeHead& h, const ChangeHead& prev, codec::Sink& out) const {
  const uint32_t nops = h.nops;
  // The common shapes (one op, one dependency on the change before, counters and seq
  // following on) cost a bit each instead of a field.
  const uint64_t width = h.end_op - h.start_op;
  uint8_t flags = 0;
  if (h.has_message) flags |= kHasMessage;
  // count_ is still this change's own index here, as close_record() has not run.
  if (h.deps.size() == 1 && h.deps[0] + 1 == count_) flags |= kDepOnPrevious;
  if (h.seq == prev.seq + 1) flags |= kSeqFollows;
  if (h.start_op == prev.end_op) flags |= kStartFollows;
  // value_off is where a change's values start, so within a block an equal offset means that the
  // change before used none.
  if (h.value_off == prev.value_off) flags |= kNoValues;
  if (nops == 1) flags |= kOneOp;
  if (width == nops) flags |= kWidthIsOps;
  if (h.causal_max == h.end_op - 1) flags |= kCausalIsOwn;
  out.byte(flags);
  out.uvarint(h.actor);
  if (!(flags & kSeqFollows)) out.svarint(static_cast<int64_t>(h.seq - prev.seq));
  if (!(flags & kStartFollows)) {
    out.svarint(static_cast<int64_t>(h.start_op - prev.start_op));
  }
  if (!(flags & kWidthIsOps)) out.uvarint(width);
  // Unsigned, so causal_max must be at least end_op - 1.
  if (!(flags & kCausalIsOwn)) out.uvarint(h.causal_max - (h.end_op - 1));
  // Subtracted as unsigned so that distant times wrap instead of overflowing; read_head() adds
  // with the same wrap.
  out.svarint(
      static_cast<int64_t>(static_cast<uint64_t>(h.time) - static_cast<uint64_t>(prev.time)));
  if (h.has_message) out.bytes(h.message);
  if (!(flags & kDepOnPrevious)) {
    out.uvarint(h.deps.size());
    // Dependencies are distances back: change 100 depending on 97 writes 3.
    for (uint32_t d : h.deps) out.uvarint(count_ - d);
  }
  if (!(flags & kNoValues)) out.uvarint(h.value_off - prev.value_off);
  out.uvarint(h.text_off - prev.text_off);
  if (!(flags & kOneOp)) out.uvarint(nops);
}

void ChangeLog::close_record(const ChangeHead& h, size_t ops_at) {
  last_ = h;
  last_.ops_at = ops_at;
  recent_causal_[count_ % kBlock] = h.causal_max;
  ++count_;
  // Sealing is tried only as a block completes, when no record is half written.
  if (count_ % kBlock == 0) maybe_seal();
}

size_t ChangeLog::bytes() const {
  size_t n = bytes_.size() + blocks_.size() * sizeof(uint64_t);
  for (const Sealed& s : sealed_) n += s.frame.size();
  return n;
}

// Leaves the newest kSealBlocks complete blocks plain. If kSealBlocks were 4 and tail_block_ 10,
// nothing would happen until 15 blocks were complete; then end is 11 and block 10 is the
// candidate.
void ChangeLog::maybe_seal() {
  const size_t complete = count_ / kBlock;
  if (complete < tail_block_ + kSealBlocks + 1) return;
  const size_t end = complete - kSealBlocks;
  const size_t raw = blocks_[end] - tail_at_;
  // Too little to be worth a chunk: the blocks wait and are sealed with later ones.
  if (raw < kSealBytes) return;
  ZSTD_CCtx* cctx = compressor();
  Sealed s;
  s.frame.resize(ZSTD_compressBound(raw));
  const size_t n =
      cctx ? ZSTD_compressCCtx(cctx, s.frame.data(), s.frame.size(), bytes_.data(), raw, kSealLevel)
           : 0;
  if (!cctx || ZSTD_isError(n)) return;  // out of memory: the blocks stay plain
  s.frame.resize(n);
  s.frame.shrink_to_fit();
  s.raw = raw;
  s.first_block = tail_block_;
  sealed_.push_back(std::move(s));
  bytes_.erase(0, raw);
  // Raising tail_at_ by what was erased keeps positions true: after 20000 bytes go from a log
  // starting at 0, position 25000 is offset 5000 in bytes_.
  tail_at_ += raw;
  tail_block_ = end;
}

// Undoes the last seal, for truncate(); sealed_ must not be empty. The local raw keeps the
// decompressed bytes alive while they are copied back.
void ChangeLog::unseal_last() {
  const size_t k = sealed_.size() - 1;
  std::shared_ptr<const std::string> raw;
  std::string_view all = view(chunk_start(k), &raw);
  bytes_.insert(0, all);
  tail_at_ -= all.size();
  tail_block_ = sealed_[k].first_block;
  sealed_.pop_back();
  // A later seal will reuse this chunk number, so a cached copy left under it would be served for
  // the wrong bytes.
  for (auto& c : cache_) {
    if (c.second && c.first >= sealed_.size()) c.second.reset();
  }
}

// Gives the bytes from pos to the end of its chunk or of the tail. A chunk's view lasts as long as
// *hold; a tail view, only until bytes_ changes. Although const, this reorders and refills cache_,
// so concurrent readers need outside synchronization.
std::string_view ChangeLog::view(size_t pos, std::shared_ptr<const std::string>* hold) const {
  if (pos >= tail_at_) return std::string_view(bytes_).substr(pos - tail_at_);
  if (cache_[0].second) {
    // A walk reads on in the chunk it read last.
    const size_t start = chunk_start(cache_[0].first);
    if (pos >= start && pos - start < cache_[0].second->size()) {
      *hold = cache_[0].second;
      return std::string_view(**hold).substr(pos - start);
    }
  }
  // The first chunk starting after pos, less one. With starts 0, 17000 and 34000, position 20000
  // finds index 2 and so gives chunk 1.
  const size_t k = static_cast<size_t>(
      std::upper_bound(sealed_.begin(), sealed_.end(), pos,
                       [this](size_t p, const Sealed& s) { return p < blocks_[s.first_block]; }) -
      sealed_.begin() - 1);
  if (!cache_[0].second || cache_[0].first != k) {
    // The swap brings the older entry to the front: either it is the wanted chunk, or it is the
    // one to replace.
    std::swap(cache_[0], cache_[1]);
    if (!cache_[0].second || cache_[0].first != k) {
      const Sealed& s = sealed_[k];
      std::shared_ptr<std::string>& raw = cache_[0].second;
      // A buffer some reader still holds is left to it and a new one made, since refilling it
      // would change bytes under that reader's view.
      if (!raw || raw.use_count() > 1) raw = std::make_shared<std::string>();
      raw->resize(s.raw);
      ZSTD_DCtx* dctx = decompressor();
      // The frame was written by maybe_seal and never leaves the process: only a failure
      // to allocate could keep it from being read back.
      if (!dctx) std::abort();
      const size_t n =
          ZSTD_decompressDCtx(dctx, raw->data(), raw->size(), s.frame.data(), s.frame.size());
      if (ZSTD_isError(n) || n != s.raw) std::abort();
      cache_[0].first = k;
    }
  }
  *hold = cache_[0].second;
  return std::string_view(**hold).substr(pos - chunk_start(k));
}

// Returns the position of the next record. prev must be the header the writer used: the zero one
// at a block start. The deps come out as distances, which Cursor::at() turns into indices.
size_t ChangeLog::read_head(size_t pos, const ChangeHead& prev, ChangeHead& h) const {
  std::shared_ptr<const std::string> hold;
  codec::Reader in(view(pos, &hold));
  uint64_t len = in.uvarint();
  size_t end = pos + in.pos() + len;
  const uint8_t flags = in.byte();
  h.actor = static_cast<uint32_t>(in.uvarint());
  h.seq = prev.seq + (flags & kSeqFollows ? 1 : static_cast<uint64_t>(in.svarint()));
  h.start_op =
      flags & kStartFollows ? prev.end_op : prev.start_op + static_cast<uint64_t>(in.svarint());
  const uint64_t width = flags & kWidthIsOps ? 0 : in.uvarint();
  const uint64_t causal_extra = flags & kCausalIsOwn ? 0 : in.uvarint();
  h.time =
      static_cast<int64_t>(static_cast<uint64_t>(prev.time) + static_cast<uint64_t>(in.svarint()));
  h.has_message = flags & kHasMessage;
  h.message.clear();
  if (h.has_message) h.message = in.bytes(len);
  if (flags & kDepOnPrevious) {
    h.deps.assign(1, 1);  // relative: the change before
  } else {
    h.deps.resize(in.uvarint());
    for (auto& d : h.deps) d = static_cast<uint32_t>(in.uvarint());  // made absolute later
  }
  h.value_off = prev.value_off + (flags & kNoValues ? 0 : in.uvarint());
  h.text_off = prev.text_off + in.uvarint();
  h.nops = flags & kOneOp ? 1 : static_cast<uint32_t>(in.uvarint());
  // The op count is the header's last field, so end_op and then causal_max can only be worked out
  // here.
  h.end_op = h.start_op + (flags & kWidthIsOps ? h.nops : width);
  h.causal_max = h.end_op - 1 + causal_extra;
  h.ops_at = pos + in.pos();
  return end;
}

// The reference lasts until the next call. Asking for the same change again costs nothing and the
// next one costs one header; any other restarts at its block and reads forward.
const ChangeHead& ChangeLog::Cursor::at(uint32_t ci) {
  if (has_ && ci + 1 == next_) return cur_;
  if (has_ && ci == next_) {
    if (ci % kBlock == 0) {
      prev_ = ChangeHead();
    } else {
      std::swap(prev_, cur_);
    }
  } else {
    pos_ = log_.blocks_[ci / kBlock];
    prev_ = ChangeHead();
    for (uint32_t k = ci - ci % kBlock; k < ci; ++k) {
      pos_ = log_.read_head(pos_, prev_, cur_);
      std::swap(prev_, cur_);
    }
  }
  pos_ = log_.read_head(pos_, prev_, cur_);
  for (auto& d : cur_.deps) d = ci - d;
  next_ = ci + 1;
  has_ = true;
  return cur_;
}

ChangeHead ChangeLog::head(uint32_t ci) const {
  if (ci + 1 == count_) return last_;
  // Copied out on return, before the temporary cursor that owns the header is gone.
  return Cursor(*this).at(ci);
}

uint64_t ChangeLog::causal_max(uint32_t ci) const {
  // The ring covers the last kBlock changes, whose indices all differ modulo kBlock.
  if (ci + kBlock >= count_) return recent_causal_[ci % kBlock];
  return head(ci).causal_max;
}

// view() fills hold_ while in_ is being initialized, so hold_ must be declared before in_;
// otherwise its own initialization would follow and let go of the chunk.
ChangeLog::OpReader::OpReader(const ChangeLog& log, const ChangeHead& h)
    : in_(log.view(h.ops_at, &hold_)),
      actor_(h.actor),
      counter_(h.start_op),
      value_(h.value_off),
      text_(h.text_off),
      left_(h.nops) {}

// Successive calls continue where the last stopped. out is replaced but preds is appended to, so
// pred_off stays valid for a caller that keeps earlier ops.
void ChangeLog::OpReader::read(std::vector<OpRec>& out, std::vector<uint64_t>& preds, size_t max) {
  out.clear();
  const size_t n = std::min<size_t>(max, left_);
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    OpRec op{};
    uint8_t b = in_.byte();
    op.kind = static_cast<OpKind>(b & 15);
    op.make_type = static_cast<ObjType>(b >> 4 & 3);
    op.obj = read_id(in_);
    if (op_has_key(op.kind)) op.key = static_cast<uint32_t>(in_.uvarint());
    if (has_elem(op.kind)) op.elem = read_rel(in_, counter_);
    if (op.kind == OpKind::kMark) {
      uint8_t s = in_.byte();
      op.start_side = static_cast<AnchorSide>(s >> 2);
      op.end_side = static_cast<AnchorSide>(s & 3);
      op.elem2 = read_rel(in_, counter_);
    }
    if (op_has_value(op.kind)) op.value = static_cast<uint32_t>(value_++);
    if (op.kind == OpKind::kTextInsert) {
      op.len = static_cast<uint32_t>(in_.uvarint());
      op.chars = b & 64 ? op.len : static_cast<uint32_t>(in_.uvarint());
      // For text, value is the offset of its bytes, found by summing the lengths from text_off.
      op.value = static_cast<uint32_t>(text_);
      text_ += op.len;
    }
    if (op_has_pred(op.kind)) {
      op.pred_off = static_cast<uint32_t>(preds.size());
      op.pred_n = static_cast<uint32_t>(in_.uvarint());
      for (uint32_t p = 0; p < op.pred_n; ++p) preds.push_back(read_rel(in_, counter_));
    }
    op.id = pack_id(counter_, actor_);
    counter_ += op_width(op);
    out.push_back(op);
  }
  left_ -= n;
}

void ChangeLog::ops(const ChangeHead& h, std::vector<OpRec>& out,
                    std::vector<uint64_t>& preds) const {
  OpReader(*this, h).read(out, preds, h.nops);
}

void ChangeLog::fit_after_load() {
  const size_t room = bytes_.size() + bytes_.size() / 8 + 4096;
  // The slack lets the next appends go without a reallocation: 80000 bytes get room for 94096.
  // Shrinking to fit would leave none.
  if (bytes_.capacity() > room) {
    std::string fitted;
    fitted.reserve(room);
    fitted.append(bytes_);
    bytes_.swap(fitted);
  } else {
    bytes_.reserve(room);
  }
  blocks_.shrink_to_fit();
  sealed_.shrink_to_fit();
}

void ChangeLog::truncate(size_t changes) {
  if (changes >= count_) return;
  if (changes == 0) {
    *this = ChangeLog();
    return;
  }
  Cursor cursor(*this);
  size_t from = changes > kBlock ? changes - kBlock : 0;
  // The ring still holds causal values of changes being cut, so it is refilled, while the records
  // can still be read.
  for (size_t ci = from; ci < changes; ++ci) {
    recent_causal_[ci % kBlock] = cursor.at(static_cast<uint32_t>(ci)).causal_max;
  }
  // The cursor already stands on this change, so pos_ is now the end of the last record kept: the
  // place to cut.
  last_ = cursor.at(static_cast<uint32_t>(changes - 1));
  while (!sealed_.empty() && cursor.pos_ < tail_at_) unseal_last();
  bytes_.resize(cursor.pos_ - tail_at_);
  // Rounded up, so a partly filled last block keeps its start.
  blocks_.resize((changes + kBlock - 1) / kBlock);
  count_ = changes;
}

}  // namespace crdt
