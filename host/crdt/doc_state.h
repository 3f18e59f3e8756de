// The inside of a Document: the change log (the source of truth) and the materialized
// state derived from it (objects, registers, sequences, marks).
//
// Every applied change is appended to the compact log (change_log.h) and then replayed
// onto the state; ops staged in the open transaction are kept decoded beside it until
// commit. Anything that has to be undone (a rollback, a change that fails validation
// halfway) truncates the log and rebuilds the state from it, so a change is never
// half-applied. Op ids are packed into 64 bits: counter << 20 | document actor index.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/crdt/change.h"
#include "host/crdt/change_hashes.h"
#include "host/crdt/change_log.h"
#include "host/crdt/chunked.h"
#include "host/crdt/document.h"
#include "host/crdt/elem_regs.h"
#include "host/crdt/list_index.h"
#include "host/crdt/registers.h"
#include "host/crdt/seq_tree.h"
#include "host/crdt/string_arena.h"
#include "host/crdt/value_store.h"

namespace crdt {

constexpr size_t kMaxActors = kActorMask;
constexpr uint32_t kNoObj = 0xffffffffu;
constexpr size_t kMaxDumpDepth = 64;
// Text runs address the arena with 32-bit offsets.
constexpr size_t kMaxTextArena = UINT32_MAX;

// A mark as the state keeps it: enough to resolve it against the sequence.
struct MarkRec {
  uint64_t id;
  uint64_t elem;
  uint64_t elem2;
  uint32_t name;   // interned
  uint32_t value;  // values_ index
  AnchorSide start_side;
  AnchorSide end_side;
};

// What only lists and texts carry: the element sequence, the list element registers and
// the marks. The registers (lists only) and the marks (texts with marks only) take a
// pointer each until used: a structured document holds a text per block, most of them one
// run and no mark.
struct SeqState {
  SeqTree tree;
  ElemRegs regs;  // list elements, by SeqRun::value
  DeepBox<std::vector<MarkRec>> marks;
};
// One 64-byte heap chunk (malloc adds 8 bytes to what is asked).
static_assert(sizeof(SeqState) <= 56);

// The sequence part of an object, behind a pointer so that maps (most objects of a
// structured document) do not carry it, made on the first write: an empty sequence (a
// table's empty cells) holds none. Reads of an empty one see an empty tree.
class SeqBox {
 public:
  SeqTree* operator->() { return &box_.make().tree; }
  const SeqTree* operator->() const { return &state().tree; }
  ElemRegs& regs() { return box_.make().regs; }
  const ElemRegs& regs() const { return state().regs; }
  std::vector<MarkRec>& marks() { return box_.make().marks.make(); }
  const std::vector<MarkRec>& marks() const { return or_none(state().marks.get()); }

 private:
  const SeqState& state() const {
    static const SeqState kEmpty;
    return box_.get() ? *box_.get() : kEmpty;
  }
  template <class T>
  static const std::vector<T>& or_none(const std::vector<T>* v) {
    static const std::vector<T> kNone;
    return v ? *v : kNone;
  }
  DeepBox<SeqState> box_;
};

// Where a mark's anchor stands among the elements of `seq`, tombstones counted: before
// the first, after the last, or before or after element `elem` (which must be there).
size_t anchor_gap(const SeqBox& seq, AnchorSide side, uint64_t elem);

// A map key index beyond any a document can intern; where an object made in a list has its
// parent key.
constexpr uint32_t kNoParentKey = (uint32_t{1} << 30) - 1;

// 24 bytes: a document of many small objects holds one per map, text and list.
struct ObjState {
  uint64_t id = 0;  // 0: the root
  // By type: a map's registers, or a list's or text's sequence (never both).
  union {
    KeyRegisters map;
    SeqBox seq;
  };
  uint32_t parent = 0;  // the index of the object it was made in (0: the root)
  // The map key it was made under (kNoParentKey in a list), beside the type in one word.
  uint32_t parent_key : 30 = kNoParentKey;
  ObjType type : 2 = ObjType::kMap;

  ObjState() : map() {}
  ObjState(const ObjState& o);
  ObjState(ObjState&& o) noexcept;
  ObjState& operator=(const ObjState& o);
  ObjState& operator=(ObjState&& o) noexcept;
  ~ObjState() { destroy(); }
  // Makes a fresh map object a list or text (with an empty sequence) or leaves it a map.
  void make(ObjType t);

 private:
  // Every field but the map or sequence (which the constructors copy or move).
  void take_header(const ObjState& o);
  void destroy();
};
static_assert(sizeof(ObjState) == 24);

// Interned strings by content, so that each string is stored once (map keys are often ids
// of 70+ bytes).
using StringIndex = ListIndex<StringArena, std::string_view>;
// Objects by packed id, each id read from the object itself: 4 bytes a slot instead of a
// copy of the id beside its index (a long session adds objects without end).
using ObjStates = Chunked<ObjState, 256>;
struct ObjIds {
  const ObjStates& objs;
  uint64_t operator[](uint32_t ix) const { return objs[ix].id; }
};
struct IdHash {
  // Packed ids differ in their high bits (the counter): mixed, so the low bits vary too.
  size_t operator()(uint64_t id) const { return (id * 0x9E3779B97F4A7C15ull) >> 32; }
};
using ObjIndex = ListIndex<ObjIds, uint64_t, IdHash>;

// A decoded change waiting to be applied.
struct IncomingChange {
  RawChange change;
  ChangeHash hash;
};

class Document::Impl {
 public:
  Impl();

  // ---- actors and ids
  uint32_t intern_actor(const ActorId& actor);
  std::optional<uint32_t> find_actor(const ActorId& actor) const;
  bool after(uint64_t a, uint64_t b) const {
    uint64_t ca = counter_of(a), cb = counter_of(b);
    if (ca != cb) return ca > cb;
    return rank_[actor_of(a)] > rank_[actor_of(b)];
  }
  OpId public_id(uint64_t id) const { return OpId{counter_of(id), actors_[actor_of(id)]}; }
  std::optional<uint64_t> packed_id(const OpId& id) const;
  // Object index of a public id; nullopt when unknown.
  std::optional<uint32_t> obj_index(const ObjId& obj) const {
    const uint32_t ix = find_obj(obj);
    if (ix == kNoObj) return std::nullopt;
    return ix;
  }
  // The same, kNoObj when unknown (kept out of line: a returned optional of 32 bits is
  // built in memory and read back whole, which stalls).
  uint32_t find_obj(const ObjId& obj) const;
  uint32_t intern_key(std::string_view key);
  std::optional<uint32_t> find_key(std::string_view key) const;
  Value value_of(const RegEntry& e) const;
  // Value `i` of values_, read in place: valid until values_ is truncated below it.
  ScalarView scalar(uint32_t i) const { return values_.view(i, keys_); }
  // Appends a value to values_ (sharing the bytes of an equal interned key); its index.
  uint32_t add_value(const ScalarView& v);
  const Register* map_register(uint32_t obj, std::string_view key) const;
  const Register* list_register(uint32_t obj, size_t index) const;

  // ---- applying (doc_state.cc)
  // Replays the ops of the change at `ci` (decoded in bounded batches); false (state
  // possibly partly changed) when the change is invalid.
  bool replay_change(uint32_t ci);
  bool replay_logged(uint32_t ci, const ChangeHead& h);
  // Replay in three steps, so that a change's ops can come in batches: the header checks
  // that need no ops, the ops (counter: the next op's), then the checks that need them all
  // and the bookkeeping.
  bool replay_begin(uint32_t ci, const ChangeHead& h) const;
  bool replay_ops(const ChangeHead& h, const std::vector<OpRec>& ops,
                  const std::vector<uint64_t>& preds, uint64_t& counter);
  bool replay_end(uint32_t ci, const ChangeHead& h, uint64_t counter);
  // The greatest counter the deps of change ci have seen; ok false when a dep is not
  // before ci.
  uint64_t causal_of_deps(uint32_t ci, const ChangeHead& h, bool& ok) const;
  bool apply_op(const OpRec& op, const uint64_t* preds);
  // Appends a change to the log and replays it; false when it is invalid (the log then
  // holds it: the caller truncates).
  bool log_change(ChangeHead& h, std::vector<OpRec>& ops, const std::vector<uint64_t>& preds);
  // The same for a change whose ops come in batches (a load): open_change with the header
  // (all but end_op, nops and causal_max), add_change_ops per batch (ids filled in), then
  // close_change with end_op and nops set. Each returns false once the change is invalid.
  void open_change(const ChangeHead& h);
  bool add_change_ops(const ChangeHead& h, std::vector<OpRec>& ops,
                      const std::vector<uint64_t>& preds);
  bool close_change(ChangeHead& h);
  // Resets the state and replays the whole log; false when some change is invalid.
  bool rebuild();
  struct Checkpoint {
    size_t changes, values, text;
  };
  Checkpoint checkpoint() const;
  void truncate(const Checkpoint& cp);
  // Applies decoded changes (any order, duplicates skipped, missing deps queued); all or
  // nothing. Returns how many were applied.
  Result<size_t> apply_changes(std::vector<IncomingChange> incoming);
  Status append_raw(const IncomingChange& in);
  RawChange change_to_raw(uint32_t ci) const;
  // Writes the canonical bytes of a logged change to `out` (the caller flushes it); no
  // whole copy is built when `out` drains into a hasher.
  void encode_logged(const ChangeHead& h, codec::Sink& out) const;
  // `deps`: the hashes of h's deps, sorted.
  void encode_head(const ChangeHead& h, std::span<const ChangeHash> deps,
                   const std::vector<uint32_t>& others, codec::Sink& out) const;
  void encode_op(uint32_t actor, const std::vector<uint32_t>& others, const OpRec& op,
                 const uint64_t* preds, codec::Sink& out) const;
  ChangeHash hash_logged(const ChangeHead& h) const;
  // The hash of the change `h` heads, its ops the staged ones (before they are logged).
  ChangeHash hash_staged(const ChangeHead& h) const;
  void ensure_hashed() const;
  // The hash of change ci (< change_count()), computing missing hashes when needed.
  ChangeHash hash_of(uint32_t ci) const;
  // Every change's hash, in log order (a transient copy, for walks over the whole history).
  std::vector<ChangeHash> all_hashes() const;
  void ensure_indexed() const;
  std::optional<uint32_t> change_index(const ChangeHash& h) const;
  // Whether the change is applied (the index must be built: ensure_indexed()).
  bool known(const ChangeHash& h) const { return find_hash(h).has_value(); }
  std::optional<uint32_t> find_hash(const ChangeHash& h) const {
    return hashes_.find(h, [&](uint32_t ci) { return hash_of(ci) == h; });
  }
  Change change_meta(const ChangeHead& h, uint32_t ci) const;
  std::vector<uint32_t> changes_since(const std::vector<ChangeHash>& since) const;
  std::string encode_changes(const std::vector<uint32_t>& indices) const;
  // The changes of change or document bytes; for a document, only those this one lacks,
  // and `known` (when given) counts the ones it holds.
  Result<std::vector<IncomingChange>> decode_any(std::string_view bytes,
                                                 size_t* known = nullptr) const;

  // ---- transaction (doc_write.cc)
  bool has_pending() const { return !staged_.empty(); }
  size_t change_count() const { return log_.size(); }
  uint64_t next_counter() const { return max_op_ + 1; }
  // Appends a local op and applies it with the next counter(s).
  void push_local(const OpRec& op, const std::vector<uint64_t>& preds);
  std::optional<ChangeHash> commit(int64_t time, std::optional<std::string> message);
  size_t rollback();

  // ---- storage (doc_storage.cc)
  std::string save_document() const;
  // With `history_only`, the changes are read and checked as history (ids, sequence
  // numbers, dependencies) but not replayed onto a state: what decoding a whole document
  // for its changes needs, in the memory of its log alone.
  static Result<std::unique_ptr<Impl>> load_document(std::string_view bytes,
                                                     bool history_only = false);

  // ---- reads (doc_read.cc)
  std::vector<Mark> marks(uint32_t obj) const;
  std::vector<TextRange> inserted_ranges(uint32_t obj, const std::vector<OpRec>& ops) const;
  void dump(std::string& out, uint32_t obj, size_t depth) const;
  std::string text_of(uint32_t obj) const;

  // Actors (append-only; rank_ orders them by bytes).
  std::vector<ActorId> actors_;
  std::unordered_map<std::string, uint32_t> actor_ix_;
  std::vector<uint32_t> rank_;
  ActorId actor_;
  uint32_t actor_index_ = 0;

  // Interned map keys and mark names; scalar values; inserted text.
  StringArena keys_;
  StringIndex key_ix_;
  ValueStore values_;
  std::string text_;

  // The log, and the ops staged in the open transaction (with their predecessors).
  ChangeLog log_;
  std::vector<OpRec> staged_;
  std::vector<uint64_t> preds_;

  // Hashes, computed lazily after a load, and their index (built on first lookup).
  mutable ChangeHashes hashes_;
  // Hashes worked out and not stored, which hash_of reads rather than recompute: a walk's
  // over many changes (change ci's at ci), and recompute_hash's.
  mutable const std::vector<ChangeHash>* walk_ = nullptr;
  mutable const std::unordered_map<uint32_t, ChangeHash>* found_ = nullptr;
  // The hash of change ci, recomputed from the log with the missing hashes of its
  // ancestors (which it names), oldest first.
  ChangeHash recompute_hash(uint32_t ci) const;
  // Until its history is first read, a document keeps no hash per committed change, only
  // the last one's (the next change's dependency): a document that is only written to
  // then holds no hash bytes per change, and the hashes are computed on first use.
  static constexpr uint32_t kNoTip = UINT32_MAX;
  mutable bool keep_hashes_ = false;
  uint32_t tip_ = kNoTip;  // the change tip_hash_ is of, when hashes_ stops short of it
  ChangeHash tip_hash_;

  // Derived from the log by replay.
  // Chunked: a document of many objects grows without copying them all at each doubling
  // (a load's peak held both copies).
  ObjStates objs_;
  ObjIndex obj_ix_;
  // The index of the object with packed id `id` (not the root's), kNoObj when unknown.
  uint32_t obj_at(uint64_t id) const { return obj_ix_.find(id, ObjIds{objs_}).value_or(kNoObj); }
  // The object last looked up by its public id: a writer names one object many times over,
  // and finding its actor by bytes costs a string hash. Indices hold until a rebuild.
  struct LastObj {
    uint64_t counter = 0;
    ActorId actor;
    uint32_t ix = kNoObj;
  };
  mutable LastObj last_obj_;
  std::vector<uint32_t> heads_;       // change indices, unordered
  std::vector<bool> sees_all_;        // per change: it depends on every change before it
  std::vector<uint64_t> actor_seq_;   // per actor: last applied seq
  std::vector<uint64_t> actor_last_;  // per actor: last applied counter
  uint64_t max_op_ = 0;

  bool history_only_ = false;  // see load_document: ops are not applied to the state
  uint64_t open_counter_ = 0;  // the change being logged in batches: its next counter
  bool open_ok_ = false;       // and whether it is valid so far

  std::vector<IncomingChange> queue_;
  size_t save_point_ = 0;
  uint64_t revision_ = 0;
  mutable std::shared_ptr<DerivedData> derived_;
};

// While it lives, the hashes `d` reads come from a copy of them all, when a walk is to read
// more of them than are kept whole (`reads`): recomputing old hashes one at a time would
// decode each change's block of headers again.
class WalkHashes {
 public:
  WalkHashes(const Document::Impl& d, size_t reads);
  // The same with the copy given (`all`: d.all_hashes(), outliving this).
  WalkHashes(const Document::Impl& d, const std::vector<ChangeHash>& all);
  ~WalkHashes() { d_.walk_ = outer_; }
  WalkHashes(const WalkHashes&) = delete;
  WalkHashes& operator=(const WalkHashes&) = delete;

 private:
  const Document::Impl& d_;
  std::vector<ChangeHash> own_;
  const std::vector<ChangeHash>* outer_;
};

}  // namespace crdt
