// The CRDT document store: one replicated JSON-like document with full change history.
//
// A Document has a root map; maps, lists and text objects nest under map keys and list
// elements. Every operation has an OpId (Lamport counter, actor). Map keys and list
// elements are multi-value registers: concurrent writes are all kept, get() returns the
// winner (the greatest OpId) and get_all() returns every concurrent value, winner first,
// then by descending OpId, the same order on every replica. Lists and text are sequences
// of elements with stable ids (RGA); deleting leaves a tombstone. Text counts Unicode scalar
// values. Marks name a range of text with a scalar value; their edges are anchored to
// elements, so they move with concurrent edits; for one name the greatest OpId wins per
// character, and a null value (unmark) hides older marks of that name.
//
// Transaction (implicit): every write is applied at once (reads see it) and staged in the
// open transaction. commit(time, message) closes it into one Change, hashed with SHA-256;
// rollback() undoes every staged op. save(), save_incremental(), apply_incremental(),
// merge(), fork() and set_actor() first commit staged ops (time 0, no message), so nothing
// written is lost; history reads (heads(), get_changes(), ...) see committed changes only.
//
// Causality: a change is applied only when all its dependencies are present. Changes that
// arrive before their dependencies are queued (never half-applied) and applied as soon as
// the missing ones arrive; get_missing_deps() names what is missing. Duplicates are ignored.
// Two documents that have received the same changes, in any order, read the same and save
// to the same bytes.
//
// Bytes given to load/apply are untrusted: any input yields an error or a valid document.
// A change that fails validation is rejected as a whole; the document is left unchanged.
// Map keys and mark names must be UTF-8 (at most 64 KiB); a saved document may hold at most
// 3,000,000 ops and 3,000,000 changes (256 MiB before compression).
//
// Costs: text and list insert/delete/index O(log n); map key read O(1) amortised; load and
// save proportional to the history size. Rollback, and a change rejected halfway through,
// replay the committed history. After a load, change hashes are computed on first use
// (heads(), history reads, the first incremental apply), not during the load; the same
// holds for changes committed before the history is first read (commit hashes each one,
// but only the last is kept).
//
// Threads: a Document is a value with no internal locking; use one from one thread at a
// time. Copies are deep and independent but keep the actor: give a copy that will write
// its own actor (or use fork()), since one actor's changes must form one sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/crdt/change_ops.h"
#include "host/crdt/error.h"
#include "host/crdt/types.h"

namespace crdt {

// What a byte string holds, told by its header.
enum class BytesKind : uint8_t {
  kDocument,  // save(): a whole document
  kChanges,   // save_incremental() and friends: a sequence of changes (possibly empty)
  kUnknown,
};
BytesKind bytes_kind(std::string_view bytes);

// A place in a document: an object, and a key when the place is a map key.
struct Place {
  ObjId obj;
  std::optional<std::string> key;
  bool operator==(const Place&) const = default;
};

// Data that a reader derives from a document and keeps beside it (Document::derived()).
class DerivedData {
 public:
  virtual ~DerivedData() = default;
};

class Document {
 public:
  // An empty document (a root map and no history) with a random 16-byte actor.
  Document();
  ~Document();
  Document(const Document& other);
  Document& operator=(const Document& other);
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;

  // Whole-document bytes (from save()) or change bytes (from save_incremental()); the
  // result has a random actor. Changes with missing dependencies stay queued.
  static Result<Document> load(std::string_view bytes);

  // ---- actor
  const ActorId& actor() const;
  // Rejects an empty id or one longer than ActorId::kMaxBytes. Commits staged ops first.
  Status set_actor(ActorId actor);

  // ---- reads at the current state (staged ops included). An unknown object, an object of
  // the wrong type or an index out of range reads as absent / empty.
  std::optional<ObjType> object_type(const ObjId& obj) const;
  std::optional<Value> get(const ObjId& obj, std::string_view key) const;
  std::optional<Value> get(const ObjId& obj, size_t index) const;  // text: a 1-char string
  std::vector<Value> get_all(const ObjId& obj, std::string_view key) const;
  std::vector<Value> get_all(const ObjId& obj, size_t index) const;
  // Visible keys of a map, in byte-wise ascending order.
  std::vector<std::string> keys(const ObjId& obj) const;
  // Map: visible keys; list: elements; text: Unicode scalar values.
  size_t length(const ObjId& obj) const;
  // The UTF-8 text of a text object ("" for anything else).
  std::string text(const ObjId& obj) const;
  // The values of a list object, in order (winners).
  std::vector<Value> list_values(const ObjId& obj) const;
  // The same winners without copying them: the string of each element, or nullopt where
  // the winner is not a string. The views are valid until the document is next written.
  std::vector<std::optional<std::string_view>> list_string_views(const ObjId& obj) const;
  // Marks over the whole text, ordered by (start, name, end).
  std::vector<Mark> marks(const ObjId& obj) const;
  // Marks that overlap [start, end), clipped to it.
  std::vector<Mark> marks_in(const ObjId& obj, size_t start, size_t end) const;
  // Ids of the visible elements of a list or text, in order.
  std::vector<ElemId> element_ids(const ObjId& obj) const;
  // The same, visited in order without a copy of each id: `visit(counter, actor)`, the
  // actor valid during the call.
  void for_each_element_id(const ObjId& obj,
                           const std::function<void(uint64_t, const ActorId&)>& visit) const;
  std::optional<ElemId> element_id_at(const ObjId& obj, size_t index) const;
  // Current index of an element; nullopt when unknown or deleted.
  std::optional<size_t> index_of(const ObjId& obj, const ElemId& elem) const;

  // ---- writes, staged in the open transaction. Positions count Unicode scalar values for
  // text; an index equal to the length appends. Errors leave the document unchanged.
  Status put(const ObjId& obj, std::string_view key, ScalarValue value);
  Status put(const ObjId& obj, size_t index, ScalarValue value);  // overwrite a list element
  Result<ObjId> put_object(const ObjId& obj, std::string_view key, ObjType type);
  Result<ObjId> put_object(const ObjId& obj, size_t index, ObjType type);
  Status insert(const ObjId& obj, size_t index, ScalarValue value);  // lists only
  Result<ObjId> insert_object(const ObjId& obj, size_t index, ObjType type);
  Status delete_key(const ObjId& obj, std::string_view key);  // absent key: no-op
  Status delete_index(const ObjId& obj, size_t index);        // list or text
  // Deletes `del` elements at `pos` (clamped to the end), then inserts `values` there.
  Status splice_list(const ObjId& obj, size_t pos, size_t del,
                     const std::vector<ScalarValue>& values);
  // The same for text; `text` must be valid UTF-8.
  Status splice_text(const ObjId& obj, size_t pos, size_t del, std::string_view text);
  // Marks [start, end) (start < end <= length) with a non-null value.
  Status mark(const ObjId& obj, size_t start, size_t end, std::string_view name, ScalarValue value,
              Expand expand = Expand::kAfter);
  // Removes mark `name` from [start, end) (a null-valued mark that wins over older ones).
  Status unmark(const ObjId& obj, size_t start, size_t end, std::string_view name,
                Expand expand = Expand::kAfter);

  // ---- the open transaction
  bool has_pending() const;
  size_t pending_ops() const;
  // Closes the transaction into one change with `time` and `message`; nullopt (and nothing
  // recorded) when no op is staged.
  std::optional<ChangeHash> commit(int64_t time, std::optional<std::string> message = {});
  // Undoes every staged op; returns how many there were.
  size_t rollback();
  // Ranges of `obj`'s current text holding characters inserted by the open transaction
  // (still visible), merged and in order: what an author mark should cover.
  std::vector<TextRange> pending_text_ranges(const ObjId& obj) const;
  // The same for committed changes: characters of `obj` inserted by any of `changes`.
  std::vector<TextRange> inserted_text_ranges(const ObjId& obj,
                                              const std::vector<ChangeHash>& changes) const;

  // ---- history (committed changes only)
  // Hashes of the changes no other change depends on, sorted.
  std::vector<ChangeHash> heads() const;
  // Every applied change that is not an ancestor of (or in) `since`, in causal order
  // (the order of application). An empty `since` gives the whole history. Hashes in
  // `since` that this document lacks are ignored.
  std::vector<Change> get_changes(const std::vector<ChangeHash>& since = {}) const;
  std::optional<Change> get_change_by_hash(const ChangeHash& hash) const;
  // Dependencies of queued changes that are absent, plus those of `heads` that are absent;
  // sorted.
  std::vector<ChangeHash> get_missing_deps(const std::vector<ChangeHash>& heads = {}) const;
  // How many applied changes; how many are queued waiting for dependencies.
  size_t change_count() const;
  size_t queued_count() const;
  // The applied changes by their index in the order of application (get_changes()'s
  // order), for readers that walk a long history often: visit(index, time, deps) for each,
  // in order, `deps` the indices of its dependencies. Reads no ops and builds no Change.
  void for_each_change(
      const std::function<void(uint32_t, int64_t, std::span<const uint32_t>)>& visit) const;
  // The hash of the change at `index` (< change_count()). Older changes' hashes are
  // recomputed from the history when asked for: a reader of many takes changes_at().
  ChangeHash change_hash(uint32_t index) const;
  // The whole records of the changes at `indices` (each < change_count()), in that order;
  // the headers are read in one pass.
  std::vector<Change> changes_at(const std::vector<uint32_t>& indices) const;

  // ---- history at the op level (doc_ops.cc), for readers that revert changes
  // The ops of an applied change, with what each overwrote; nullopt when not applied.
  // Costs one pass over the change headers to find the overwritten ops.
  std::optional<std::vector<ChangeOp>> change_ops(const ChangeHash& hash) const;
  // The ops that wrote the current values of a map key or a list element (by id), winner
  // first; empty when absent or deleted.
  std::vector<OpId> value_ops(const ObjId& obj, std::string_view key) const;
  std::vector<OpId> value_ops(const ObjId& obj, const ElemId& elem) const;
  // Every element of a list or text in order, deleted ones included.
  std::vector<SeqElement> sequence(const ObjId& obj) const;
  // The mark ops of a text, in the order applied, positioned in sequence() terms.
  std::vector<MarkOp> mark_ops(const ObjId& obj) const;

  // ---- storage
  // The whole document: compact, compressed, with the full history (queued changes are
  // not included). Also sets the incremental save point.
  std::string save();
  // The changes applied since the last save point (commit first), encoded as change bytes;
  // "" when there are none. Advances the save point.
  std::string save_incremental();
  // Makes the current state the save point without producing bytes.
  void reset_save_point();
  // The changes not in `heads`' history, as change bytes ("" when none).
  std::string save_after(const std::vector<ChangeHash>& heads) const;
  // Applies change bytes or whole-document bytes. Every change is validated; an invalid
  // change fails the call and leaves the document as it was before the call. Returns the
  // number of changes newly applied (queued ones do not count).
  Result<size_t> apply_incremental(std::string_view bytes);
  // True when `bytes` decode and every dependency they name lies in this document's
  // history or among the changes in `bytes`: applying them leaves nothing queued.
  Result<bool> would_apply(std::string_view bytes) const;
  // Applies every change of `other` that this document lacks.
  Status merge(const Document& other);
  // The same for whole-document bytes, read for their history alone (no second state is
  // built): an error when they are not a document or share no change with this one's
  // history (another document altogether), as apply_incremental otherwise.
  Result<size_t> merge_document(std::string_view bytes);
  // A deep copy with a fresh random actor (staged ops committed first).
  Document fork();

  // ---- for readers that keep data derived from the document
  // Moves on with every change of the visible state (a staged write, a rollback, an applied
  // change), never back: one document at two equal revisions reads the same.
  uint64_t revision() const;
  // The objects written by the changes applied after the first `applied` (application order,
  // as change_count() counts them) and by the open transaction: one entry per object and map
  // key written, in the order first written. nullopt when there are more than `limit` entries.
  std::optional<std::vector<Place>> edits_after(size_t applied, size_t limit) const;
  // The elements of list `obj` that the changes applied after the first `applied` and the
  // open transaction inserted (visible now or not), deleted, or overwrote (a put to an
  // element): each once, in the order first written. nullopt when `obj` is not a list or
  // there are more than `limit` in all.
  struct ListEdits {
    std::vector<ElemId> inserted, removed, overwritten;
  };
  std::optional<ListEdits> list_edits_after(const ObjId& obj, size_t applied, size_t limit) const;
  // Where `obj` was created: its parent object and, under a map, the key. nullopt for the
  // root and for unknown objects.
  std::optional<Place> parent_of(const ObjId& obj) const;
  // One slot for a reader's derived data. A copy starts with the slot empty, a move takes it
  // along. The reader checks what it finds against revision() before trusting it.
  std::shared_ptr<DerivedData>& derived() const;

  // ---- helpers for tests and tools
  // A deterministic text of the whole visible state: every object reachable from the root
  // with all conflicting values and marks. Equal for replicas that saw the same changes.
  std::string debug_dump() const;

  class Impl;  // internal (doc_state.h)

 private:
  std::unique_ptr<Impl> impl_;
};

// The same applied history (heads) and the same visible state (debug_dump).
bool same_state(const Document& a, const Document& b);

}  // namespace crdt
