// The applied history of a document, kept compact: one varint-encoded record per change
// (its header and ops) in one byte string, decoded on demand.
//
// Op ids are packed (seq_tree.h); ids an op names are written relative to the op's own
// counter. Values and inserted text are not copied into the log: they live in the
// document's value list and text arena in log order, so a change records only where its
// values and text start. Records are grouped in blocks of kBlock changes; each header is
// written relative to the one before it in its block, so reading change i decodes at most
// kBlock - 1 headers before it.
//
// Older records are sealed: the blocks behind the last kSealBlocks are kept
// zstd-compressed in chunks of at least kSealBytes (a long session's history of small
// changes compresses about threefold) and decompressed on demand into a small cache.
// Positions (ChangeHead::ops_at, the block offsets) count the uncompressed bytes from the
// start of the log, sealed or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/crdt/change.h"
#include "host/crdt/codec.h"

namespace crdt {

// One op, decoded (or staged in the open transaction).
struct OpRec {
  OpKind kind;
  ObjType make_type;
  AnchorSide start_side;
  AnchorSide end_side;
  uint32_t key;    // map key or mark name (interned)
  uint32_t value;  // values index; text insert: offset in the text arena
  uint32_t len;    // text insert: bytes
  uint32_t chars;  // text insert: scalar values
  uint32_t pred_off;
  uint32_t pred_n;
  uint64_t obj;  // packed id of the object, 0 for the root
  uint64_t elem;
  uint64_t elem2;
  uint64_t id;  // packed id, set when the op is applied
};

bool op_has_key(OpKind k);
bool op_has_value(OpKind k);
bool op_has_pred(OpKind k);
inline uint64_t op_width(const OpRec& op) { return op.kind == OpKind::kTextInsert ? op.chars : 1; }

struct ChangeHead {
  uint32_t actor = 0;  // document actor index
  uint64_t seq = 0;
  uint64_t start_op = 0;
  uint64_t end_op = 0;      // exclusive
  uint64_t causal_max = 0;  // greatest counter in this change and its ancestors
  int64_t time = 0;
  bool has_message = false;
  std::string message;
  std::vector<uint32_t> deps;  // change indices
  uint64_t value_off = 0;      // its first value in the document's value list
  uint64_t text_off = 0;       // its first inserted byte in the text arena
  uint32_t nops = 0;
  size_t ops_at = 0;  // decoding state: where its ops start in the log
};

class ChangeLog {
 public:
  static constexpr uint32_t kBlock = 16;
  static constexpr uint32_t kSealBlocks = 8;
  static constexpr size_t kSealBytes = 16 * 1024;

  size_t size() const { return count_; }
  // Bytes held: the sealed frames, the unsealed tail and the block offsets.
  size_t bytes() const;
  // Appends a change; `preds` holds the ops' predecessors (at pred_off, pred_n).
  void append(const ChangeHead& head, const OpRec* ops, size_t nops, const uint64_t* preds);
  // The same in pieces, for a change whose ops come in batches: begin, add_ops for each
  // batch (pred_off relative to its `preds`), then end with the complete header.
  void begin(uint64_t start_op);
  void add_ops(const OpRec* ops, size_t nops, const uint64_t* preds);
  void end(const ChangeHead& head);
  // The header of change ci (ci < size()).
  ChangeHead head(uint32_t ci) const;
  // The header of the last change (size() > 0).
  const ChangeHead& last() const { return last_; }
  // The greatest counter in change ci and its ancestors (recent changes: no decoding).
  uint64_t causal_max(uint32_t ci) const;

  // Reads headers; reading on from the last one read costs one header.
  class Cursor {
   public:
    explicit Cursor(const ChangeLog& log) : log_(log) {}
    const ChangeHead& at(uint32_t ci);

   private:
    friend class ChangeLog;
    const ChangeLog& log_;
    uint32_t next_ = 0;
    bool has_ = false;
    size_t pos_ = 0;
    ChangeHead prev_, cur_;
  };
  // The ops of a change whose header was read by head(); ids, values and text offsets
  // filled in. Predecessors are appended to `preds`.
  void ops(const ChangeHead& head, std::vector<OpRec>& out, std::vector<uint64_t>& preds) const;
  // Reads the ops of a change in batches, so that a change of any size is read in bounded
  // memory.
  class OpReader {
   public:
    OpReader(const ChangeLog& log, const ChangeHead& head);
    size_t left() const { return left_; }
    // The next (at most) `max` ops into `out`, as ops() fills them in.
    void read(std::vector<OpRec>& out, std::vector<uint64_t>& preds, size_t max);

   private:
    std::shared_ptr<const std::string> hold_;  // the sealed chunk read, kept while reading
    codec::Reader in_;
    uint32_t actor_;
    uint64_t counter_, value_, text_;
    size_t left_;
  };
  // Gives back what growing left unused (after a load), keeping room for the changes
  // that follow: the first of them would otherwise copy the whole log.
  void fit_after_load();
  // Keeps the first `changes` changes.
  void truncate(size_t changes);

 private:
  struct Sealed {
    std::string frame;       // zstd
    size_t raw = 0;          // bytes before compression
    size_t first_block = 0;  // the chunk holds blocks [first_block, the next chunk's)
  };
  size_t chunk_start(size_t k) const { return blocks_[sealed_[k].first_block]; }
  // The bytes from position `pos` to the end of the chunk holding it; a sealed chunk is
  // decompressed and `hold` keeps it alive for as long as the view is used.
  std::string_view view(size_t pos, std::shared_ptr<const std::string>* hold) const;
  // Compresses the tail's blocks but the last kSealBlocks once they hold kSealBytes, so
  // that the recent changes (what readers of new changes walk) stay plain and each chunk
  // is large enough to compress well and cheaply.
  void maybe_seal();
  // Moves the last sealed chunk back in front of the tail.
  void unseal_last();

  void write_ops(codec::Sink& out, const OpRec* ops, size_t nops, const uint64_t* preds);
  // Opens the record of the next change; returns the header it is written relative to.
  const ChangeHead& start_record();
  void write_head(const ChangeHead& h, const ChangeHead& prev, codec::Sink& out) const;
  // Counts the record written, its ops starting at `ops_at`.
  void close_record(const ChangeHead& h, size_t ops_at);
  // Decodes the header at `pos` relative to `prev`; returns where the next record starts.
  size_t read_head(size_t pos, const ChangeHead& prev, ChangeHead& out) const;

  std::vector<Sealed> sealed_;    // in log order
  size_t tail_at_ = 0;            // the position of bytes_[0]
  size_t tail_block_ = 0;         // the block bytes_ starts with
  std::string bytes_;             // the unsealed tail
  std::vector<uint64_t> blocks_;  // position of each block's first record
  // Sealed chunks last decompressed (chunk index, bytes), the newer one first. A buffer no
  // reader holds is decompressed into again: a walk over the whole history (every run
  // lists it) allocates nothing that could pin the heap.
  mutable std::pair<size_t, std::shared_ptr<std::string>> cache_[2];
  size_t count_ = 0;
  ChangeHead last_;                      // the header of the last change (the base of the next one)
  std::string head_;                     // end(): the header being written
  std::string len_;                      // a record's length (end(): then its header)
  size_t open_at_ = 0;                   // where the change being appended starts
  uint64_t open_counter_ = 0;            // the counter of its next op
  uint64_t recent_causal_[kBlock] = {};  // causal_max of the last kBlock changes, by ci % kBlock
};

}  // namespace crdt
