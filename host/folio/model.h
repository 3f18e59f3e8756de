// The word-processor document model on the CRDT store.
//
// Schema (root map of the store; written once by the schema genesis change,
// see genesis.h):
//   "folio"      map   {"schema": "folio", "version": 1}: marks a word-processor document
//   "body", "header", "footer"
//                map   a region: "order" list of block ids (text scalars, document order)
//                      and "blocks" map block id -> block map
//   block map          "kind" text, "text" text object, "attrs" map of scalars,
//                      "tombstone" true once removed (its id also leaves "order")
//   "styles"     map   style id -> {"props": map of scalars, "tombstone": flag}
//   "comments"   map   comment id -> {"author", "date" text, "anchor" block id,
//                      "blocks": a region-like {"order", "blocks"} of text blocks,
//                      "tombstone" flag}; the anchor is the "comment" mark (value
//                      the comment id) on the anchor block's text
//   "replies"    map   comment id -> map reply id -> {"author", "date", "text" text object}
//   "changes"    map   tracked change id -> {"kind" "insertion"|"deletion", "author",
//                      "date", "region", "block", "tombstone"}; its range is the
//                      "tracked_change" mark (value the change id) on the block's text
//   "notes"      map   note id -> {"marker" text, "text" text object, "tombstone"}
//   "bookmarks"  map   name -> {"block" id, "at" integer}
//   "settings"   map   key -> text
//   "blobs"      map   SHA-256 hex -> bytes
//   "runs"       list  run records (host/ui/history_source.h)
// Block positions count Unicode scalar values. A page-number field is one
// U+FFFC character carrying the mark "field" = "page-number".
//
// A Model is a handle on one document: the object ids of the schema plus a
// cache of materialized blocks. It does not own the document; the document must
// outlive it, and a handle serves only the document it was opened on. Handles
// opened on one document share its cache (kept in the document's derived-data
// slot), so opening a fresh handle is cheap and its first materialize reads only
// what changed since any handle last read. Reads take the document and the
// handle; edits go through DocMut (doc_mut.h). Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/attrs.h"

namespace folio::model {

enum class Region { kBody, kHeader, kFooter };
const char* region_name(Region region);  // "Body", "Header", "Footer"
std::optional<Region> region_from_name(std::string_view name);

inline constexpr char kParagraph[] = "paragraph";
inline constexpr char kHeading[] = "heading";
inline constexpr char kListItem[] = "list_item";
inline constexpr char kImage[] = "image";
inline constexpr char kCell[] = "cell";

// The character that stands for a field (page number) inside block text.
inline constexpr char kFieldChar[] = "\xef\xbf\xbc";

struct Block {
  std::string id;
  std::string kind;
  std::string text;
  Attrs attrs;
  size_t chars = 0;  // characters of text
  // The "style" attribute, empty when absent or not text.
  std::string_view style() const { return attrs.text("style").value_or(std::string_view()); }
  bool operator==(const Block&) const = default;
};

// What keeps an index of block ids for a listing it handed out (the model's cache).
class BlockIndex {
 public:
  virtual ~BlockIndex() = default;
  // The index of block `id` in `blocks`; nullopt when it is not there. `known` is false
  // when no index for that listing is kept any more.
  virtual std::optional<size_t> position_in(const std::vector<Block>& blocks, std::string_view id,
                                            bool& known) const = 0;
};

// The materialized blocks of a region: an immutable, shared snapshot that
// reads like a const std::vector<Block>. Copies are cheap; a snapshot stays
// valid (and unchanged) after the document and the model move on.
class BlockList {
 public:
  BlockList() : blocks_(std::make_shared<const std::vector<Block>>()) {}
  explicit BlockList(std::shared_ptr<const std::vector<Block>> blocks,
                     std::weak_ptr<const BlockIndex> index = {})
      : blocks_(std::move(blocks)), index_(std::move(index)) {}

  size_t size() const { return blocks_->size(); }
  bool empty() const { return blocks_->empty(); }
  const Block& operator[](size_t i) const { return (*blocks_)[i]; }
  const Block& front() const { return blocks_->front(); }
  const Block& back() const { return blocks_->back(); }
  std::vector<Block>::const_iterator begin() const { return blocks_->begin(); }
  std::vector<Block>::const_iterator end() const { return blocks_->end(); }
  const std::vector<Block>& vector() const { return *blocks_; }
  operator const std::vector<Block>&() const { return *blocks_; }

  // The block with that id, or null. While the snapshot is the region's current
  // listing the model's index answers; an older snapshot walks the list.
  const Block* find(std::string_view id) const;
  // Its index in the list, on the same terms.
  std::optional<size_t> index_of(std::string_view id) const;

 private:
  std::shared_ptr<const std::vector<Block>> blocks_;
  std::weak_ptr<const BlockIndex> index_;
};

struct TextSpan {
  std::string block;
  size_t start = 0;
  size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

struct Comment {
  std::string id;
  std::string author;
  std::string date;
  std::vector<std::string> texts;  // text of each comment block, in order
  std::optional<TextSpan> anchor;
};

struct Reply {
  std::string id;
  std::string author;
  std::string date;
  std::string text;
};

enum class ChangeKind { kInsertion, kDeletion };

struct TrackedChange {
  std::string id;
  ChangeKind kind = ChangeKind::kInsertion;
  std::string author;
  std::string date;
  Region region = Region::kBody;
  std::optional<TextSpan> range;
};

struct Note {
  std::string id;
  std::string marker;
  std::string text;
};

struct Bookmark {
  std::string name;
  std::string block;
  int64_t at = 0;
};

class Model;

// Opens the model on `doc` as it is now. Fails with a cause when the document
// has no word-processor schema (an empty document, a chat or photos document).
vorn::Result<Model> open(const crdt::Document& doc);

// The live blocks of a region in document order. Served from the cache when
// the document has not changed; after changes, local or remote, only the
// blocks whose objects were written are read again (and the order list when it
// was written).
vorn::Result<BlockList> materialize(const crdt::Document& doc, Model& model);
vorn::Result<BlockList> materialize_region(const crdt::Document& doc, Model& model, Region region);

// Point reads (by id). Unknown or tombstoned ids read as nullopt / empty.
std::vector<std::string> blocks_in_order(const crdt::Document& doc, const Model& model,
                                         Region region = Region::kBody);
std::optional<std::string> block_text(const crdt::Document& doc, const Model& model,
                                      std::string_view block, Region region = Region::kBody);
std::optional<crdt::ObjId> block_obj(const crdt::Document& doc, const Model& model,
                                     std::string_view block, Region region = Region::kBody);
crdt::ObjId region_obj(const Model& model, Region region);
std::vector<std::string> style_ids(const crdt::Document& doc, const Model& model);
bool style_is_tombstoned(const crdt::Document& doc, const Model& model, std::string_view style);
std::optional<Attrs> style_props(const crdt::Document& doc, const Model& model,
                                 std::string_view style);
// Whether a live style's props hold `key` as true: one read, where style_props reads all.
bool style_flag(const crdt::Document& doc, const Model& model, std::string_view style,
                std::string_view key);
std::vector<std::string> change_ids(const crdt::Document& doc, const Model& model);
std::optional<TextSpan> change_range(const crdt::Document& doc, const Model& model,
                                     std::string_view change);
std::optional<TextSpan> comment_range(const crdt::Document& doc, const Model& model,
                                      std::string_view comment);
std::vector<std::string> comment_reply_ids(const crdt::Document& doc, const Model& model,
                                           std::string_view comment);

// Whole records, for catalogues and rendering; ids in ascending order.
std::vector<Comment> comments(const crdt::Document& doc, const Model& model);
std::vector<Reply> comment_replies(const crdt::Document& doc, const Model& model,
                                   std::string_view comment);
std::vector<TrackedChange> tracked_changes(const crdt::Document& doc, const Model& model);
std::vector<Note> notes(const crdt::Document& doc, const Model& model);
std::vector<Bookmark> bookmarks(const crdt::Document& doc, const Model& model);
std::optional<std::string> meta_str(const crdt::Document& doc, const Model& model,
                                    std::string_view key);
bool has_reply_store(const Model& model);

// Mints fresh ids: "{actor tag}-{seed}-{n}" where the tag is 12 hex digits of
// the SHA-256 of the actor hex. Two actors never share a tag (barring a hash
// collision) and one actor's generators differ in their seed.
class IdGen {
 public:
  // A generator for `actor_hex` with a random seed.
  static IdGen with_random_seed(std::string_view actor_hex);
  IdGen(std::string_view actor_hex, uint64_t seed);

  std::string mint();

 private:
  std::string prefix_;
  uint64_t next_ = 0;
};

// A generator for the document's actor, seeded with the document's next
// operation counter: ids minted after any later write never repeat earlier ones.
IdGen seeded_id_gen(const crdt::Document& doc, const Model& model);

namespace detail {
struct Cache;
}

class Model {
 public:
  struct RegionObjs {
    crdt::ObjId region, order, blocks;
    bool operator==(const RegionObjs&) const = default;
  };

  Model(Model&&) noexcept;
  Model& operator=(Model&&) noexcept;
  ~Model();

  const RegionObjs& region(Region r) const { return regions_[static_cast<int>(r)]; }
  const crdt::ObjId& styles() const { return styles_; }
  const crdt::ObjId& comments() const { return comments_; }
  const std::optional<crdt::ObjId>& replies() const { return replies_; }
  const crdt::ObjId& changes() const { return changes_; }
  const crdt::ObjId& notes() const { return notes_; }
  const crdt::ObjId& bookmarks() const { return bookmarks_; }
  const crdt::ObjId& settings() const { return settings_; }
  const crdt::ObjId& blobs() const { return blobs_; }

  // How often materialize read a region whole, or only its edited blocks (benchmarks, tests).
  size_t full_rebuilds(Region r) const;
  size_t partial_rebuilds(Region r) const;
  // How often a read after a change copied the listing because a snapshot of it was still
  // held (benchmarks, tests).
  size_t listing_copies(Region r) const;

 private:
  friend class DocMut;
  friend vorn::Result<Model> open(const crdt::Document& doc);
  friend vorn::Result<BlockList> materialize_region(const crdt::Document&, Model&, Region);
  Model();
  // A handle made from the schema objects the document's cache kept, while they hold.
  static std::optional<Model> reopen(const crdt::Document& doc);
  // Keeps this handle's schema objects in the cache for reopen.
  void keep_schema(const crdt::Document& doc) const;

  RegionObjs regions_[3];
  crdt::ObjId styles_, comments_, changes_, notes_, bookmarks_, settings_, blobs_;
  std::optional<crdt::ObjId> replies_;
  std::shared_ptr<detail::Cache> cache_;
};

}  // namespace folio::model
