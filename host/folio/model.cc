/*
 * Reads the word-processor schema out of a CRDT document. open() resolves the schema's fixed root
 * keys to object ids and returns them as a Model; every later read starts from those ids instead
 * of walking down from the root again. Block listings go through a cache that hangs on the
 * document and is shared by handles whose region objects match, while the point reads and record
 * lists query the document directly. A missing or mistyped required object is an error in open(),
 * whereas the point reads answer nullopt, false or an empty result.
 */
#include "host/folio/model.h"

#include <algorithm>
#include <random>
#include <unordered_set>

#include "host/folio/blobstore.h"
#include "host/folio/model_cache.h"
#include "host/folio/schema.h"

namespace folio::model {
namespace {

using crdt::ObjType;
using schema::obj_at;
using schema::str_at;

// The message starts with "its" so that a caller can put the owner in front with context(), as
// open() does for the "order" and "blocks" of a region.
vorn::Result<crdt::ObjId> required(const crdt::Document& doc, const crdt::ObjId& obj,
                                   std::string_view key, ObjType type) {
  auto found = obj_at(doc, obj, key, type);
  if (!found) {
    return vorn::Error("its \"" + std::string(key) + "\" is missing or not a " +
                       crdt::obj_type_name(type));
  }
  return *found;
}

// Only the marker test decides success. The tests after it just choose the most helpful cause, so
// their order matters for the message and not for the outcome.
vorn::Status check_marker(const crdt::Document& doc) {
  const crdt::ObjId root = crdt::ObjId::root();
  auto marker = obj_at(doc, root, schema::kMarker, ObjType::kMap);
  if (marker && str_at(doc, *marker, "schema") == schema::kSchemaName) return {};
  if (doc.length(root) == 0) return vorn::Error("the document is empty");
  auto seeded = doc.get(root, "seeded");
  // The kind is tested step by step before as_bool(), so a "seeded" key holding an object or
  // another scalar falls through to the next test.
  if (seeded && seeded->is_scalar() && seeded->scalar().is_bool() && seeded->scalar().as_bool()) {
    return vorn::Error("it is a chat document");
  }
  if (doc.get(root, "photos_library") || doc.get(root, "photos_edits")) {
    return vorn::Error("it is a photos document");
  }
  return vorn::Error("the root has no \"folio\" schema marker");
}

// Live means that the id names a map in the region's "blocks" and carries no tombstone. The
// "order" list is not consulted, so a block can be live here without being listed.
std::optional<crdt::ObjId> live_block_map(const crdt::Document& doc, const Model& model,
                                          Region region, std::string_view block) {
  auto map = obj_at(doc, model.region(region).blocks, block, ObjType::kMap);
  if (!map || schema::flag_at(doc, *map, schema::kTombstone)) return std::nullopt;
  return map;
}

// Folds all marks with this name and value into one covering span. Marks at 2 to 5 and 8 to 10
// give 2 to 10, the unmarked gap included. The result is nullopt when the block is not live, has
// no text object or carries no such mark.
std::optional<TextSpan> mark_span(const crdt::Document& doc, const Model& model, Region region,
                                  const std::string& block, std::string_view name,
                                  std::string_view value) {
  auto text = block_obj(doc, model, block, region);
  if (!text) return std::nullopt;
  std::optional<TextSpan> span;
  for (const crdt::Mark& m : doc.marks(*text)) {
    // The value holds the comment or change id, so comparing it keeps apart several comments or
    // changes marked on the same text.
    if (m.name != name || !m.value.is_str() || m.value.as_str() != value) continue;
    if (!span) {
      span = TextSpan{block, m.start, m.end};
    } else {
      span->start = std::min(span->start, m.start);
      span->end = std::max(span->end, m.end);
    }
  }
  return span;
}

// Each returned key was seen to hold a map without a tombstone. The record readers below rely on
// this when they dereference obj_at() for these ids without a test.
std::vector<std::string> live_keys(const crdt::Document& doc, const crdt::ObjId& map) {
  std::vector<std::string> out;
  for (std::string& key : doc.keys(map)) {
    auto child = obj_at(doc, map, key, ObjType::kMap);
    if (child && !schema::flag_at(doc, *child, schema::kTombstone)) out.push_back(std::move(key));
  }
  return out;
}

// The cache the document keeps for handles on these region objects; a new one
// (replacing the kept one) when the regions differ.
std::shared_ptr<detail::Cache> shared_cache(const crdt::Document& doc, const Model& m) {
  // A reference to the document's own slot, so the assignment further down is what later handles
  // will find.
  std::shared_ptr<crdt::DerivedData>& slot = doc.derived();
  // The cast gives null for an empty slot as well as for derived data of another type; both lead
  // to a new cache.
  auto kept = std::dynamic_pointer_cast<detail::Cache>(slot);
  bool same = kept != nullptr;
  for (int i = 0; i < 3 && same; ++i) same = kept->objs[i] == m.region(static_cast<Region>(i));
  if (same) return kept;
  auto fresh = std::make_shared<detail::Cache>();
  for (int i = 0; i < 3; ++i) fresh->objs[i] = m.region(static_cast<Region>(i));
  // Handles opened earlier keep the replaced cache alive through their own pointer and go on using
  // it.
  slot = fresh;
  return fresh;
}

std::string tag_of(std::string_view actor_hex) {
  return blobstore::hash_bytes(actor_hex).substr(0, 12);
}

// Past this many writes since the schema was read, reading it again is as cheap.
constexpr size_t kSchemaWriteLimit = 256;

// Whether the kept schema objects hold for `doc` as it reads now: nothing written since
// names the root map, the marker or a region map (whose keys name its order and blocks).
// They are carried over to its present state when nothing is staged.
bool schema_holds(const crdt::Document& doc, detail::Cache& cache) {
  // The caller must have checked that a schema is kept; reopen() does so first.
  detail::Cache::Schema& schema = *cache.schema;
  if (doc.revision() == schema.revision) return true;
  const auto writes = doc.edits_after(schema.applied, kSchemaWriteLimit);
  // Without a list of writes nothing can be ruled out. Answering false is the cautious choice and
  // costs only a full read in open().
  if (!writes) return false;
  // Writes to other objects cannot change which object a schema key names. Typing into a block's
  // text leaves the kept ids valid, while putting a new "order" list into a region map does not.
  for (const crdt::Place& place : *writes) {
    if (place.obj.is_root() || place.obj == schema.marker) return false;
    for (const Model::RegionObjs& region : cache.objs) {
      if (place.obj == region.region) return false;
    }
  }
  // Moving the baseline forward keeps later checks short: after 200 harmless writes and then 100
  // more, the second check looks at 100 and not at 300, which would pass the limit. With staged
  // writes the baseline stays put, since they may still be rolled back.
  if (!doc.has_pending()) {
    schema.revision = doc.revision();
    schema.applied = doc.change_count();
  }
  return true;
}

}  // namespace

// Any value other than header or footer gives "Body", matching the fallback that readers of a
// stored region name use.
const char* region_name(Region region) {
  switch (region) {
    case Region::kHeader:
      return "Header";
    case Region::kFooter:
      return "Footer";
    default:
      return "Body";
  }
}

// The match is exact and case-sensitive. Callers here turn nullopt into the body region.
std::optional<Region> region_from_name(std::string_view name) {
  if (name == "Body") return Region::kBody;
  if (name == "Header") return Region::kHeader;
  if (name == "Footer") return Region::kFooter;
  return std::nullopt;
}

Model::Model() = default;
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;
Model::~Model() = default;
// These counts belong to the shared cache, so they include reads made through other handles on it.
// They need a cache, which a moved-from handle no longer has.
size_t Model::full_rebuilds(Region r) const { return cache_->region(r).full_rebuilds(); }
size_t Model::partial_rebuilds(Region r) const { return cache_->region(r).partial_rebuilds(); }
size_t Model::listing_copies(Region r) const { return cache_->region(r).listing_copies(); }

// Does not look at the marker's content again: a write to the root or the marker makes
// schema_holds() fail, and open() then runs its full checks.
std::optional<Model> Model::reopen(const crdt::Document& doc) {
  auto cache = std::dynamic_pointer_cast<detail::Cache>(doc.derived());
  // The order of the tests matters, because schema_holds() dereferences the kept schema.
  if (!cache || !cache->schema || !schema_holds(doc, *cache)) return std::nullopt;
  const detail::Cache::Schema& s = *cache->schema;
  Model m;
  // The region ids come from the cache itself, which is keyed by them, and not from the kept
  // schema.
  for (int i = 0; i < 3; ++i) m.regions_[i] = cache->objs[i];
  m.styles_ = s.styles;
  m.comments_ = s.comments;
  m.changes_ = s.changes;
  m.notes_ = s.notes;
  m.bookmarks_ = s.bookmarks;
  m.settings_ = s.settings;
  m.blobs_ = s.blobs;
  m.replies_ = s.replies;
  m.cache_ = std::move(cache);
  return m;
}

void Model::keep_schema(const crdt::Document& doc) const {
  if (doc.has_pending()) return;  // a rollback would take what was read away unseen
  // The marker's id is kept along with the rest so that schema_holds() can notice a write to it.
  auto marker = obj_at(doc, crdt::ObjId::root(), schema::kMarker, ObjType::kMap);
  if (!marker) return;
  // The values are matched by position and many share one type, so two swapped ids would compile
  // and send reads to the wrong map.
  cache_->schema = detail::Cache::Schema{*marker,  styles_,        comments_,         changes_,
                                         notes_,   bookmarks_,     settings_,         blobs_,
                                         replies_, doc.revision(), doc.change_count()};
}

vorn::Result<Model> open(const crdt::Document& doc) {
  // Model can be moved but not copied, hence the move out of the optional.
  if (auto kept = Model::reopen(doc)) return std::move(*kept);
  VORN_TRY(check_marker(doc));
  const crdt::ObjId root = crdt::ObjId::root();
  Model m;
  // The index serves both as the Region value and as the position in kRegionKeys, so the enum and
  // that array must keep the same order.
  for (int i = 0; i < 3; ++i) {
    VORN_ASSIGN_OR_RETURN(auto region, required(doc, root, schema::kRegionKeys[i], ObjType::kMap));
    VORN_ASSIGN_OR_RETURN(
        auto order,
        required(doc, region, schema::kOrder, ObjType::kList).context(schema::kRegionKeys[i]));
    VORN_ASSIGN_OR_RETURN(
        auto blocks,
        required(doc, region, schema::kBlocks, ObjType::kMap).context(schema::kRegionKeys[i]));
    m.regions_[i] = {region, order, blocks};
  }
  // Pairs each required root map with the member that receives its id. The pointers lead into the
  // local m, which must stay in place until the loop is done.
  struct Slot {
    const char* key;
    crdt::ObjId* obj;
  } slots[] = {{schema::kStyles, &m.styles_},       {schema::kComments, &m.comments_},
               {schema::kChanges, &m.changes_},     {schema::kNotes, &m.notes_},
               {schema::kBookmarks, &m.bookmarks_}, {schema::kSettings, &m.settings_},
               {schema::kBlobs, &m.blobs_}};
  for (const Slot& s : slots) {
    VORN_ASSIGN_OR_RETURN(auto obj, required(doc, root, s.key, ObjType::kMap));
    *s.obj = obj;
  }
  // Replies are optional: a document without that map still opens, and has_reply_store() reports
  // the difference.
  m.replies_ = obj_at(doc, root, schema::kReplies, ObjType::kMap);
  // The regions must be filled in by now, since they decide whether the kept cache fits.
  // keep_schema() in turn writes through cache_, so it comes last.
  m.cache_ = shared_cache(doc, m);
  m.keep_schema(doc);
  return m;
}

// The index is held weakly, so a snapshot does not keep the cache alive; lock() holds it just for
// this lookup.
std::optional<size_t> BlockList::index_of(std::string_view id) const {
  if (auto index = index_.lock()) {
    bool known = false;
    auto at = index->position_in(*blocks_, id, known);
    // A known listing settles the question even when the id is absent. Only a listing the index no
    // longer covers falls through to the linear search.
    if (known) return at;
  }
  for (size_t i = 0; i < blocks_->size(); ++i) {
    if ((*blocks_)[i].id == id) return i;
  }
  return std::nullopt;
}

// The pointer leads into the shared vector and stays valid as long as some copy of this list holds
// it.
const Block* BlockList::find(std::string_view id) const {
  auto at = index_of(id);
  return at ? &(*blocks_)[*at] : nullptr;
}

vorn::Result<BlockList> materialize(const crdt::Document& doc, Model& model) {
  return materialize_region(doc, model, Region::kBody);
}

vorn::Result<BlockList> materialize_region(const crdt::Document& doc, Model& model, Region region) {
  // The region cache is part of the larger shared cache. The pointer passed below refers to the
  // former but shares ownership of the latter, so a locked index keeps the whole cache alive.
  detail::RegionCache& cache = model.cache_->region(region);
  // The snapshot may ask the cache for positions as long as the cache lives.
  return cache.blocks(doc, model.region(region),
                      std::shared_ptr<const BlockIndex>(model.cache_, &cache));
}

// Reads the order list straight from the document, without building blocks or touching the cache.
std::vector<std::string> blocks_in_order(const crdt::Document& doc, const Model& model,
                                         Region region) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  const Model::RegionObjs& r = model.region(region);
  for (const std::optional<std::string_view>& listed : doc.list_string_views(r.order)) {
    if (!listed) continue;
    std::string id(*listed);
    // Drops dead ids and keeps the first place of a repeated one: with x tombstoned, the order a,
    // b, a, x gives a, b. Liveness is tested first, so dead ids never enter the set.
    if (!live_block_map(doc, model, region, id) || !seen.insert(id).second) continue;
    out.push_back(std::move(id));
  }
  return out;
}

std::optional<crdt::ObjId> block_obj(const crdt::Document& doc, const Model& model,
                                     std::string_view block, Region region) {
  auto map = live_block_map(doc, model, region, block);
  if (!map) return std::nullopt;
  return obj_at(doc, *map, schema::kText, ObjType::kText);
}

// A live block with empty text gives an empty string, which differs from nullopt for a block that
// cannot be read.
std::optional<std::string> block_text(const crdt::Document& doc, const Model& model,
                                      std::string_view block, Region region) {
  auto text = block_obj(doc, model, block, region);
  if (!text) return std::nullopt;
  return doc.text(*text);
}

crdt::ObjId region_obj(const Model& model, Region region) { return model.region(region).region; }

std::vector<std::string> style_ids(const crdt::Document& doc, const Model& model) {
  return live_keys(doc, model.styles());
}

// False covers both a live style and an id that was never defined, so it does not prove that the
// style exists.
bool style_is_tombstoned(const crdt::Document& doc, const Model& model, std::string_view style) {
  auto map = obj_at(doc, model.styles(), style, ObjType::kMap);
  return map && schema::flag_at(doc, *map, schema::kTombstone);
}

std::optional<Attrs> style_props(const crdt::Document& doc, const Model& model,
                                 std::string_view style) {
  auto map = obj_at(doc, model.styles(), style, ObjType::kMap);
  if (!map || schema::flag_at(doc, *map, schema::kTombstone)) return std::nullopt;
  auto props = obj_at(doc, *map, schema::kProps, ObjType::kMap);
  // A live style without a props map reads as empty attributes; nullopt is kept for styles that
  // are unknown or removed.
  return props ? schema::read_attrs(doc, *props) : Attrs();
}

bool style_flag(const crdt::Document& doc, const Model& model, std::string_view style,
                std::string_view key) {
  auto map = obj_at(doc, model.styles(), style, ObjType::kMap);
  if (!map || schema::flag_at(doc, *map, schema::kTombstone)) return false;
  auto props = obj_at(doc, *map, schema::kProps, ObjType::kMap);
  return props && schema::flag_at(doc, *props, key);
}

std::vector<std::string> change_ids(const crdt::Document& doc, const Model& model) {
  return live_keys(doc, model.changes());
}

std::optional<TextSpan> change_range(const crdt::Document& doc, const Model& model,
                                     std::string_view change) {
  auto map = obj_at(doc, model.changes(), change, ObjType::kMap);
  if (!map) return std::nullopt;
  // A region name that is missing or not recognised counts as the body.
  Region region = region_from_name(str_at(doc, *map, "region")).value_or(Region::kBody);
  // The record supplies only the region and block. The offsets come from the marks on the text,
  // not from stored numbers.
  return mark_span(doc, model, region, str_at(doc, *map, "block"), schema::kChangeMark, change);
}

std::optional<TextSpan> comment_range(const crdt::Document& doc, const Model& model,
                                      std::string_view comment) {
  auto map = obj_at(doc, model.comments(), comment, ObjType::kMap);
  if (!map) return std::nullopt;
  // Anchors are looked up in the body only.
  return mark_span(doc, model, Region::kBody, str_at(doc, *map, "anchor"), schema::kCommentMark,
                   comment);
}

std::vector<std::string> comment_reply_ids(const crdt::Document& doc, const Model& model,
                                           std::string_view comment) {
  // A document without a reply store and a comment without replies both give an empty list.
  if (!model.replies()) return {};
  auto thread = obj_at(doc, *model.replies(), comment, ObjType::kMap);
  if (!thread) return {};
  std::vector<std::string> out;
  for (std::string& key : doc.keys(*thread)) {
    if (obj_at(doc, *thread, key, ObjType::kMap)) out.push_back(std::move(key));
  }
  return out;
}

bool has_reply_store(const Model& model) { return model.replies().has_value(); }

std::vector<Comment> comments(const crdt::Document& doc, const Model& model) {
  std::vector<Comment> out;
  for (std::string& id : live_keys(doc, model.comments())) {
    auto map = *obj_at(doc, model.comments(), id, ObjType::kMap);
    Comment c{id, str_at(doc, map, "author"), str_at(doc, map, "date"), {}, {}};
    if (auto blocks = obj_at(doc, map, schema::kBlocks, ObjType::kMap)) {
      auto order = obj_at(doc, map, schema::kOrder, ObjType::kList);
      // A missing order list gives no texts, even if the comment has blocks.
      for (const crdt::Value& v : order ? doc.list_values(*order) : std::vector<crdt::Value>{}) {
        // The kind is checked before as_str(), so order entries that are not text are skipped, as
        // are ids without a block or text object.
        if (!v.is_scalar() || !v.scalar().is_str()) continue;
        auto block = obj_at(doc, *blocks, v.scalar().as_str(), ObjType::kMap);
        auto text = block ? obj_at(doc, *block, schema::kText, ObjType::kText) : std::nullopt;
        if (text) c.texts.push_back(doc.text(*text));
      }
    }
    // Empty when the anchor block is gone or no longer carries the mark; the comment is listed all
    // the same.
    c.anchor = comment_range(doc, model, id);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<Reply> comment_replies(const crdt::Document& doc, const Model& model,
                                   std::string_view comment) {
  std::vector<Reply> out;
  if (!model.replies()) return out;
  auto thread = obj_at(doc, *model.replies(), comment, ObjType::kMap);
  if (!thread) return out;
  for (std::string& id : comment_reply_ids(doc, model, comment)) {
    // Safe to dereference, since comment_reply_ids() returns only keys that hold a map in this
    // same thread.
    auto map = *obj_at(doc, *thread, id, ObjType::kMap);
    auto text = obj_at(doc, map, schema::kText, ObjType::kText);
    out.push_back(
        {id, str_at(doc, map, "author"), str_at(doc, map, "date"), text ? doc.text(*text) : ""});
  }
  return out;
}

std::vector<TrackedChange> tracked_changes(const crdt::Document& doc, const Model& model) {
  std::vector<TrackedChange> out;
  for (std::string& id : change_ids(doc, model)) {
    auto map = *obj_at(doc, model.changes(), id, ObjType::kMap);
    TrackedChange c;
    // Everything but the exact word "deletion", a missing kind included, reads as an insertion.
    c.kind =
        str_at(doc, map, "kind") == "deletion" ? ChangeKind::kDeletion : ChangeKind::kInsertion;
    c.author = str_at(doc, map, "author");
    c.date = str_at(doc, map, "date");
    c.region = region_from_name(str_at(doc, map, "region")).value_or(Region::kBody);
    // Must come before the id is moved into the record below, because the marks are found by that
    // id.
    c.range = change_range(doc, model, id);
    c.id = std::move(id);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<Note> notes(const crdt::Document& doc, const Model& model) {
  std::vector<Note> out;
  for (std::string& id : live_keys(doc, model.notes())) {
    auto map = *obj_at(doc, model.notes(), id, ObjType::kMap);
    auto text = obj_at(doc, map, schema::kText, ObjType::kText);
    // A note without a text object is still listed, with empty text.
    out.push_back({id, str_at(doc, map, "marker"), text ? doc.text(*text) : ""});
  }
  return out;
}

std::vector<Bookmark> bookmarks(const crdt::Document& doc, const Model& model) {
  std::vector<Bookmark> out;
  for (std::string& name : doc.keys(model.bookmarks())) {
    auto map = obj_at(doc, model.bookmarks(), name, ObjType::kMap);
    if (!map) continue;
    // The block id is passed on as stored, without a check that the block is live; a position that
    // cannot be read becomes 0.
    out.push_back({name, str_at(doc, *map, "block"), schema::int_at(doc, *map, "at").value_or(0)});
  }
  return out;
}

// Tells a setting stored as an empty string from one that is absent or not text, which gives
// nullopt.
std::optional<std::string> meta_str(const crdt::Document& doc, const Model& model,
                                    std::string_view key) {
  auto v = doc.get(model.settings(), key);
  if (!v || !v->is_scalar() || !v->scalar().is_str()) return std::nullopt;
  return v->scalar().as_str();
}

IdGen IdGen::with_random_seed(std::string_view actor_hex) {
  std::random_device rd;
  // Joins two 32-bit draws into one 64-bit seed. The cast has to precede the shift, as shifting a
  // 32-bit value by 32 is undefined.
  return IdGen(actor_hex, (static_cast<uint64_t>(rd()) << 32) | rd());
}

IdGen::IdGen(std::string_view actor_hex, uint64_t seed)
    : prefix_(tag_of(actor_hex) + "-" + std::to_string(seed) + "-") {}

// The count starts at 0, so seed 7 gives ids ending in "-7-0", "-7-1" and so on. Ids are unique
// only within one generator: another with the same actor and seed repeats them.
std::string IdGen::mint() { return prefix_ + std::to_string(next_++); }

// Takes the highest operation number that follows a head and adds the staged operations. Heads
// with start 10 and 3 operations, and start 5 and 4 operations, give 13; two pending operations
// make the seed 15. With no heads and nothing staged it is 1. Two generators made with no write
// between them share a seed and mint the same ids, so use one generator for a run of ids.
IdGen seeded_id_gen(const crdt::Document& doc, const Model&) {
  uint64_t next = 1;
  for (const crdt::ChangeHash& head : doc.heads()) {
    if (auto change = doc.get_change_by_hash(head)) {
      next = std::max<uint64_t>(next, change->start_op + change->num_ops);
    }
  }
  return IdGen(doc.actor().to_hex(), next + doc.pending_ops());
}

}  // namespace folio::model
