/*
 * Converts changes to canonical bytes and back, hashes bytes with SHA-256, and frames encoded
 * changes into chunks. The encoder and decoder must handle the same fields in the same order.
 * decode_change first reads the structure, then checks ranges, ordering and actor use, and last
 * re-encodes the result and compares it with the input, so a change has one accepted byte form.
 * Ids name actors by index: 0 is the change's own actor, and 1 upwards are the entries of
 * `others`.
 */
#include "host/crdt/change.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "host/common/utf8.h"
#include "host/crdt/codec.h"
#include "host/crdt/value_store.h"

namespace crdt {
namespace {

using codec::put_bytes;
using codec::put_svarint;
using codec::put_uvarint;

// Decides whether an op's bytes end with a pred list. Both encode_op and decode_op ask it, so
// moving a kind between the branches changes the byte format. Inserts, text deletes and marks
// carry no list.
bool has_pred(OpKind k) {
  switch (k) {
    case OpKind::kMapPut:
    case OpKind::kMapMake:
    case OpKind::kMapDelete:
    case OpKind::kListPut:
    case OpKind::kListMake:
    case OpKind::kListDelete:
      return true;
    default:
      return false;
  }
}

// A zero counter is written alone, with no actor after it, so an actor set on such an id is lost.
// read_id mirrors this.
void put_id(std::string& out, const RawId& id) {
  put_uvarint(out, id.counter);
  if (id.counter != 0) put_uvarint(out, id.actor);
}

RawId read_id(codec::Reader& in, uint32_t actors) {
  RawId id;
  id.counter = in.uvarint();
  if (id.counter > kMaxCounter) in.fail();
  if (id.counter != 0) {
    uint64_t a = in.uvarint();
    // `actors` is the number of valid indexes: with 3, the indexes 0 to 2 pass. A bad index is
    // still stored below, so callers must check in.ok() before indexing with id.actor.
    if (a >= actors) in.fail();
    id.actor = static_cast<uint32_t>(a);
  }
  return id;
}

// The kind's numeric value is the first byte, so renumbering OpKind changes the format. A new kind
// needs a matching case in decode_op, and an entry in has_pred if it carries preds.
void encode_op(std::string& out, const RawOp& op) {
  out.push_back(static_cast<char>(op.kind));
  put_id(out, op.obj);
  switch (op.kind) {
    case OpKind::kMapPut:
      put_bytes(out, op.key);
      encode_scalar(out, op.value);
      break;
    case OpKind::kMapMake:
      put_bytes(out, op.key);
      out.push_back(static_cast<char>(op.make_type));
      break;
    case OpKind::kMapDelete:
      put_bytes(out, op.key);
      break;
    case OpKind::kListInsert:
    case OpKind::kListPut:
      put_id(out, op.elem);
      encode_scalar(out, op.value);
      break;
    case OpKind::kListInsertMake:
    case OpKind::kListMake:
      put_id(out, op.elem);
      out.push_back(static_cast<char>(op.make_type));
      break;
    case OpKind::kListDelete:
    case OpKind::kTextDelete:
      put_id(out, op.elem);
      break;
    case OpKind::kTextInsert:
      put_id(out, op.elem);
      put_bytes(out, op.text);
      break;
    case OpKind::kMark:
      out.push_back(static_cast<char>(op.start_side));
      // Only these two sides are anchored to an element. For the others no id is written, and the
      // decoder leaves elem at its default.
      if (op.start_side == AnchorSide::kBefore || op.start_side == AnchorSide::kAfter) {
        put_id(out, op.elem);
      }
      out.push_back(static_cast<char>(op.end_side));
      if (op.end_side == AnchorSide::kBefore || op.end_side == AnchorSide::kAfter) {
        put_id(out, op.elem2);
      }
      put_bytes(out, op.key);
      encode_scalar(out, op.value);
      break;
  }
  // Preds set on a kind without a list are not written, so they do not survive a round trip.
  if (has_pred(op.kind)) {
    put_uvarint(out, op.pred.size());
    for (const auto& p : op.pred) put_id(out, p);
  }
}

ObjType read_type(codec::Reader& in) {
  uint8_t t = in.byte();
  if (t > 2) in.fail();
  return static_cast<ObjType>(t);
}

AnchorSide read_side(codec::Reader& in) {
  uint8_t s = in.byte();
  if (s > 3) in.fail();
  return static_cast<AnchorSide>(s);
}

RawOp decode_op(codec::Reader& in, uint32_t actors) {
  RawOp op;
  uint8_t kind = in.byte();
  // The kind selects the layout of the rest, so an unknown one ends decoding of this op before the
  // cast.
  if (kind >= kOpKindCount) {
    in.fail();
    return op;
  }
  op.kind = static_cast<OpKind>(kind);
  op.obj = read_id(in, actors);
  switch (op.kind) {
    case OpKind::kMapPut:
      op.key = in.bytes(kMaxKeyBytes);
      op.value = decode_scalar(in);
      break;
    case OpKind::kMapMake:
      op.key = in.bytes(kMaxKeyBytes);
      op.make_type = read_type(in);
      break;
    case OpKind::kMapDelete:
      op.key = in.bytes(kMaxKeyBytes);
      break;
    case OpKind::kListInsert:
    case OpKind::kListPut:
      op.elem = read_id(in, actors);
      op.value = decode_scalar(in);
      break;
    case OpKind::kListInsertMake:
    case OpKind::kListMake:
      op.elem = read_id(in, actors);
      op.make_type = read_type(in);
      break;
    case OpKind::kListDelete:
    case OpKind::kTextDelete:
      op.elem = read_id(in, actors);
      break;
    case OpKind::kTextInsert:
      op.elem = read_id(in, actors);
      op.text = in.bytes(kMaxStringBytes);
      // An empty insert would have width 0 and so take up no op counter.
      if (op.text.empty() || !vorn::utf8::is_valid(op.text)) in.fail();
      break;
    case OpKind::kMark:
      op.start_side = read_side(in);
      if (op.start_side == AnchorSide::kBefore || op.start_side == AnchorSide::kAfter) {
        op.elem = read_id(in, actors);
      }
      op.end_side = read_side(in);
      if (op.end_side == AnchorSide::kBefore || op.end_side == AnchorSide::kAfter) {
        op.elem2 = read_id(in, actors);
      }
      op.key = in.bytes(kMaxKeyBytes);
      if (op.key.empty()) in.fail();
      op.value = decode_scalar(in);
      break;
  }
  if (has_pred(op.kind)) {
    size_t n = in.count(1 << 20, 1);
    op.pred.reserve(n);
    for (size_t i = 0; i < n && in.ok(); ++i) op.pred.push_back(read_id(in, actors));
  }
  // Ids that must name an element or object never use counter 0 except where 0 means
  // "the start" (insert references) or "the root" (objects).
  bool needs_elem = op.kind == OpKind::kListPut || op.kind == OpKind::kListMake ||
                    op.kind == OpKind::kListDelete || op.kind == OpKind::kTextDelete;
  if (needs_elem && op.elem.counter == 0) in.fail();
  for (const auto& p : op.pred) {
    if (p.counter == 0) in.fail();
  }
  // Map keys and mark names are text (a saved document stores them as such).
  if (!vorn::utf8::is_valid(op.key)) in.fail();
  return op;
}

}  // namespace

uint64_t RawOp::width() const {
  return kind == OpKind::kTextInsert ? vorn::utf8::char_count(text) : 1;
}

void encode_scalar(std::string& out, const ScalarValue& v) {
  encode_scalar(out, ScalarView::of(v));
}

void encode_scalar(codec::Sink& out, const ScalarValue& v) {
  encode_scalar(out, ScalarView::of(v));
}

ScalarValue decode_scalar(codec::Reader& in) {
  return decode_scalar_view(in, kMaxStringBytes).value();
}

std::string encode_change(const RawChange& c) {
  std::string out;
  out.reserve(64 + 32 * c.deps.size());
  put_bytes(out, c.actor.bytes());
  put_uvarint(out, c.seq);
  put_uvarint(out, c.start_op);
  put_svarint(out, c.time);
  // The length is stored plus one, so that 0 means no message and 1 means an empty one. "hi" is
  // written as 3 and then its two bytes.
  if (c.message) {
    put_uvarint(out, c.message->size() + 1);
    out.append(*c.message);
  } else {
    put_uvarint(out, 0);
  }
  put_uvarint(out, c.deps.size());
  // Hashes have a fixed size, so they go in without a length.
  for (const auto& d : c.deps) out.append(reinterpret_cast<const char*>(d.bytes().data()), 32);
  put_uvarint(out, c.others.size());
  for (const auto& a : c.others) put_bytes(out, a.bytes());
  put_uvarint(out, c.ops.size());
  for (const auto& op : c.ops) encode_op(out, op);
  return out;
}

Result<RawChange> decode_change(std::string_view bytes) {
  codec::Reader in(bytes);
  RawChange c;
  c.actor = ActorId(std::string(in.bytes(ActorId::kMaxBytes)));
  c.seq = in.uvarint();
  c.start_op = in.uvarint();
  c.time = in.svarint();
  uint64_t msg = in.uvarint();
  if (msg > 0) {
    // The length comes from the input, so it is compared with what is left before any bytes are
    // taken.
    if (msg - 1 > in.remaining()) in.fail();
    if (in.ok()) c.message = std::string(in.raw(msg - 1));
  }
  size_t ndeps = in.count(1 << 20, 32);
  for (size_t i = 0; i < ndeps && in.ok(); ++i) {
    std::array<uint8_t, 32> h;
    auto raw = in.raw(32);
    if (raw.size() == 32) std::memcpy(h.data(), raw.data(), 32);
    c.deps.emplace_back(h);
  }
  size_t nothers = in.count(1 << 16, 2);
  for (size_t i = 0; i < nothers && in.ok(); ++i) {
    c.others.emplace_back(std::string(in.bytes(ActorId::kMaxBytes)));
  }
  size_t nops = in.count(1 << 24, 2);
  // The change's own actor takes index 0, hence the extra one: two entries in `others` make 3
  // valid indexes.
  uint32_t actors = static_cast<uint32_t>(1 + c.others.size());
  c.ops.reserve(nops);
  for (size_t i = 0; i < nops && in.ok(); ++i) c.ops.push_back(decode_op(in, actors));
  // Read faults only mark the reader, and this is where they turn into an error. The checks below
  // rely on it, above all the indexing of `used` by actor. Leftover bytes after the last op fail
  // too.
  if (!in.ok() || !in.at_end()) return Error("malformed change");
  if (c.actor.empty() || c.seq == 0 || c.start_op == 0 || c.ops.empty()) {
    return Error("malformed change: empty actor, zero seq or start op, or no ops");
  }
  uint64_t width = 0;
  for (const auto& op : c.ops) width += op.width();
  // The first test keeps the subtraction from wrapping, and comparing against the difference
  // avoids the overflow that start_op + width could have. If the maximum were 100, a start of 90
  // would allow a width of 10 but not 11.
  if (c.start_op > kMaxCounter || width > kMaxCounter - c.start_op) {
    return Error("change op counters out of range");
  }
  for (size_t i = 0; i < c.deps.size(); ++i) {
    // The comparison is strict, so a repeated dependency fails as well as one out of order.
    if (i > 0 && !(c.deps[i - 1] < c.deps[i])) return Error("change deps not sorted");
  }
  for (size_t i = 0; i < c.others.size(); ++i) {
    // Being non-empty, strictly ascending and different from the author gives each actor exactly
    // one index.
    if (c.others[i].empty() || c.others[i] == c.actor ||
        (i > 0 && !(c.others[i - 1] < c.others[i]))) {
      return Error("change actor list not canonical");
    }
  }
  // One slot per actor index. Ids with counter 0 carry no actor and mark nothing. Slot 0 is not
  // checked below, because the author belongs to the change even when no op refers to it.
  std::vector<bool> used(c.others.size() + 1, false);
  auto use = [&](const RawId& id) {
    if (id.counter != 0) used[id.actor] = true;
  };
  for (const auto& op : c.ops) {
    use(op.obj), use(op.elem), use(op.elem2);
    for (const auto& p : op.pred) use(p);
  }
  for (size_t i = 1; i < used.size(); ++i) {
    if (!used[i]) return Error("change names an actor it does not use");
  }
  // Catches whatever the reader accepts but the encoder would write differently. Otherwise equal
  // changes could have different bytes, and so different hashes.
  if (encode_change(c) != bytes) return Error("change encoding not canonical");
  return c;
}

// Nettle rather than OpenSSL: the same SHA instructions, and a process that only hashes
// does not map OpenSSL's 4.5 MB library (some 3.5 MB of it resident once linked).
Sha256::Sha256() : ctx_(std::make_unique<sha256_ctx>()) { sha256_init(ctx_.get()); }

// Defined here, where nettle's header makes sha256_ctx complete, as the unique_ptr needs to delete
// it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  sha256_update(ctx_.get(), bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
}

ChangeHash Sha256::finish() {
  std::array<uint8_t, 32> h{};
  sha256_digest(ctx_.get(), h.size(), h.data());  // also starts over
  return ChangeHash(h);
}

// Each thread reuses one context. This works because finish() resets it, so nothing carries over
// to the next call.
ChangeHash hash_bytes(std::string_view bytes) {
  thread_local Sha256 sha;
  sha.update(bytes);
  return sha.finish();
}

// Writes the magic, the count, then each change with its length in front. The strings go in as
// given, without being checked as changes.
std::string encode_chunk(const std::vector<std::string>& changes) {
  std::string out(kChunkMagic);
  put_uvarint(out, changes.size());
  for (const auto& c : changes) put_bytes(out, c);
  return out;
}

// The returned views point into `bytes`, which must outlive them. Only the framing is checked
// here; the contents of each change are left to decode_change. Input shorter than the magic fails
// the first comparison.
Result<std::vector<std::string_view>> decode_chunk(std::string_view bytes) {
  if (bytes.substr(0, kChunkMagic.size()) != kChunkMagic) return Error("not change bytes");
  codec::Reader in(bytes.substr(kChunkMagic.size()));
  size_t n = in.count(1 << 24, 1);
  std::vector<std::string_view> out;
  out.reserve(n);
  for (size_t i = 0; i < n && in.ok(); ++i) out.push_back(in.bytes(bytes.size()));
  if (!in.ok() || !in.at_end()) return Error("malformed change bytes");
  return out;
}

}  // namespace crdt
