/*
 * Applies edits to a folio document held as nested maps, lists and text objects. An edit to a
 * block first resolves its id to live objects, then checks positions, writes to the document and
 * finally tells the region's cache what changed, so later reads do not see old content. Blocks
 * live in a map by id while a separate list of ids gives their order. Deleting mostly means
 * setting a tombstone flag, after which lookups treat the entry as absent. Comments, replies,
 * notes and bookmarks have their own stores outside the region cache.
 */
#include "host/folio/doc_mut.h"

#include <functional>

#include "host/folio/blobstore.h"
#include "host/folio/model_cache.h"
#include "host/folio/schema.h"

namespace folio::model {
namespace {

using crdt::Expand;
using crdt::ObjType;
using crdt::ScalarValue;
using schema::obj_at;

vorn::Error not_found(std::string_view what, std::string_view id) {
  return vorn::Error(std::string(what) + " \"" + std::string(id) + "\" does not exist");
}

// Accepts half-open, non-empty character ranges. For a text of 5 characters 0..5 passes, while
// 5..5 and 3..6 are refused.
vorn::Status check_range(size_t start, size_t end, size_t len) {
  if (start < end && end <= len) return {};
  return vorn::Error("range " + std::to_string(start) + ".." + std::to_string(end) +
                     " is empty or past the end of a text of " + std::to_string(len) +
                     " characters");
}

// A position equal to the length is valid, since that is where text is appended.
vorn::Status check_pos(size_t pos, size_t len) {
  if (pos <= len) return {};
  return vorn::Error("position " + std::to_string(pos) + " is past the end of a text of " +
                     std::to_string(len) + " characters");
}

// An entry that is absent, is not a map or carries a tombstone gives the same empty result, so
// callers report all three as not existing.
std::optional<crdt::ObjId> live_map(const crdt::Document& doc, const crdt::ObjId& parent,
                                    std::string_view key) {
  auto map = obj_at(doc, parent, key, ObjType::kMap);
  if (!map || schema::flag_at(doc, *map, schema::kTombstone)) return std::nullopt;
  return map;
}

}  // namespace

// Marks one block as changed in the region's cache. Methods that write to a block's content call
// this after the write has succeeded.
void DocMut::note_edit(Region region, std::string_view block) {
  model_.cache_->region(region).note_edited(std::string(block));
}

// The common entry check for edits to a block. It refuses tombstoned blocks and those without a
// text object, and returns both the map and the text, so callers need no second lookup.
vorn::Result<DocMut::Located> DocMut::locate(Region region, std::string_view block) {
  auto map = live_map(doc_, model_.region(region).blocks, block);
  auto text = map ? obj_at(doc_, *map, schema::kText, ObjType::kText) : std::nullopt;
  if (!text) {
    return vorn::Error("block \"" + std::string(block) + "\" is not in the " + region_name(region));
  }
  return Located{*map, *text};
}

// Reuses a map that is already there, which keeps its entries, and creates one otherwise.
vorn::Result<crdt::ObjId> DocMut::child_map(const crdt::ObjId& parent, std::string_view key) {
  if (auto map = obj_at(doc_, parent, key, ObjType::kMap)) return *map;
  return doc_.put_object(parent, key, ObjType::kMap);
}

// Shared by all block insertions. The block's map is filled in before its id enters the order
// list, so an id in that list refers to a complete block. The index must already be valid for the
// list.
vorn::Result<std::string> DocMut::insert_at(Region region, size_t index, std::string_view kind) {
  const Model::RegionObjs& r = model_.region(region);
  std::string id = ids_.mint();
  VORN_ASSIGN_OR_RETURN(auto map, doc_.put_object(r.blocks, id, ObjType::kMap));
  VORN_TRY(doc_.put(map, schema::kKind, ScalarValue::str(std::string(kind))));
  VORN_TRY(doc_.put_object(map, schema::kText, ObjType::kText));
  VORN_TRY(doc_.put_object(map, schema::kAttrs, ObjType::kMap));
  VORN_TRY(doc_.insert(r.order, index, ScalarValue::str(id)));
  // Comes last, when the document holds both the block and its place in the order.
  model_.cache_->region(region).note_inserted(doc_, r, id, index);
  return id;
}

// Shorthand for the body region.
vorn::Result<std::string> DocMut::insert_block(std::string_view after, std::string_view kind) {
  return insert_block_in(Region::kBody, after, kind);
}

vorn::Result<std::string> DocMut::insert_block_in(Region region, std::string_view after,
                                                  std::string_view kind) {
  return std::invoke([&]() -> vorn::Result<std::string> {
    // An empty predecessor id means the front of the region.
    size_t index = 0;
    if (!after.empty()) {
      // Called for its check alone: a missing or tombstoned predecessor is an error.
      VORN_TRY(locate(region, after));
      auto at =
          model_.cache_->region(region).index_of(doc_, model_.region(region), std::string(after));
      // The block exists but has no place in the order list.
      if (!at) return not_found("block", after);
      index = *at + 1;
    }
    return insert_at(region, index, kind);
  });
}

vorn::Result<std::string> DocMut::append_block_in(Region region, std::string_view kind) {
  // The length of the order list is the index just past its last entry, so the new block goes to
  // the end.
  return std::invoke(
      [&] { return insert_at(region, doc_.length(model_.region(region).order), kind); });
}

vorn::Status DocMut::splice_text(std::string_view block, size_t pos, size_t del,
                                 std::string_view ins) {
  return splice_text_in(Region::kBody, block, pos, del, ins);
}

// Deletes del characters at pos and puts ins in their place. Either part may be empty, which makes
// it a plain insertion or deletion.
vorn::Status DocMut::splice_text_in(Region region, std::string_view block, size_t pos, size_t del,
                                    std::string_view ins) {
  return std::invoke([&]() -> vorn::Status {
    VORN_ASSIGN_OR_RETURN(auto at, locate(region, block));
    VORN_TRY(check_pos(pos, doc_.length(at.text)));
    VORN_TRY(doc_.splice_text(at.text, pos, del, ins));
    note_edit(region, block);
    return {};
  });
}

// Overwrites the kind alone. Text, attributes and marks stay as they were, including attributes
// that meant something just for the old kind.
vorn::Status DocMut::set_kind(std::string_view block, std::string_view kind, Region region) {
  return std::invoke([&]() -> vorn::Status {
    VORN_ASSIGN_OR_RETURN(auto at, locate(region, block));
    VORN_TRY(doc_.put(at.map, schema::kKind, ScalarValue::str(std::string(kind))));
    note_edit(region, block);
    return {};
  });
}

// Sets a single attribute and leaves the others. The attribute map is created if the block has
// none yet.
vorn::Status DocMut::stage_attr(std::string_view block, std::string_view key,
                                const AttrValue& value, Region region) {
  return std::invoke([&]() -> vorn::Status {
    VORN_ASSIGN_OR_RETURN(auto at, locate(region, block));
    VORN_ASSIGN_OR_RETURN(auto attrs, child_map(at.map, schema::kAttrs));
    VORN_TRY(doc_.put(attrs, key, schema::to_scalar(value)));
    note_edit(region, block);
    return {};
  });
}

// Passes no expand mode, so the document's default applies, unlike tracked changes and comments,
// which ask for kNone.
vorn::Status DocMut::stage_mark(std::string_view block, size_t start, size_t end,
                                std::string_view name, const AttrValue& value, Region region) {
  return std::invoke([&]() -> vorn::Status {
    VORN_ASSIGN_OR_RETURN(auto at, locate(region, block));
    VORN_TRY(check_range(start, end, doc_.length(at.text)));
    VORN_TRY(doc_.mark(at.text, start, end, name, schema::to_scalar(value)));
    note_edit(region, block);
    return {};
  });
}

// The range need not match the one the mark was set with, but it must be non-empty and inside the
// text.
vorn::Status DocMut::remove_mark(std::string_view block, size_t start, size_t end,
                                 std::string_view name, Region region) {
  return std::invoke([&]() -> vorn::Status {
    VORN_ASSIGN_OR_RETURN(auto at, locate(region, block));
    VORN_TRY(check_range(start, end, doc_.length(at.text)));
    VORN_TRY(doc_.unmark(at.text, start, end, name));
    note_edit(region, block);
    return {};
  });
}

vorn::Result<crdt::ObjId> DocMut::text_obj(std::string_view block) {
  return region_text_obj(Region::kBody, block);
}

// Gives out the text object for direct writes. Those bypass splice_text_in, so the block is noted
// as edited here, before the caller has written anything.
vorn::Result<crdt::ObjId> DocMut::region_text_obj(Region region, std::string_view block) {
  VORN_ASSIGN_OR_RETURN(auto at, locate(region, block));
  // The caller writes through the object directly; re-read the block next time.
  note_edit(region, block);
  return at.text;
}

// Takes the block out of the order list but keeps its map, flagged as deleted. From then on locate
// refuses the id, so a second call fails.
vorn::Status DocMut::tombstone_block_in(Region region, std::string_view block) {
  return std::invoke([&]() -> vorn::Status {
    VORN_ASSIGN_OR_RETURN(auto at, locate(region, block));
    detail::RegionCache& cache = model_.cache_->region(region);
    // A block that is missing from the order list still gets its flag.
    if (auto index = cache.index_of(doc_, model_.region(region), std::string(block))) {
      VORN_TRY(doc_.delete_index(model_.region(region).order, *index));
    }
    VORN_TRY(doc_.put(at.map, schema::kTombstone, ScalarValue::boolean(true)));
    // Blocks after the removed one have moved up by one, so this is more than an edit to a single
    // block.
    cache.note_reordered();
    return {};
  });
}

// Creates the style if needed and merges the properties into it. Keys not given here keep their
// stored values.
vorn::Status DocMut::set_style(std::string_view style, const Attrs& props) {
  return std::invoke([&]() -> vorn::Status {
    VORN_ASSIGN_OR_RETURN(auto map, child_map(model_.styles(), style));
    VORN_ASSIGN_OR_RETURN(auto stored, child_map(map, schema::kProps));
    for (const auto& [key, value] : props.entries()) {
      VORN_TRY(doc_.put(stored, key, schema::to_scalar(value)));
    }
    return {};
  });
}

// A style that is already tombstoned counts as missing, so repeating the call returns an error.
vorn::Status DocMut::tombstone_style(std::string_view style) {
  return std::invoke([&]() -> vorn::Status {
    auto map = live_map(doc_, model_.styles(), style);
    if (!map) return not_found("style", style);
    return doc_.put(*map, schema::kTombstone, ScalarValue::boolean(true));
  });
}

// Registers a change over text that is already in the block; it neither inserts nor removes any.
// The details go into a record under a new id, and a mark carrying that id shows which characters
// are meant. For an insertion the caller therefore adds the text first.
vorn::Result<std::string> DocMut::insert_tracked_change(Region region, std::string_view block,
                                                        size_t start, size_t end, ChangeKind kind,
                                                        std::string_view author,
                                                        std::string_view date) {
  return std::invoke([&]() -> vorn::Result<std::string> {
    VORN_ASSIGN_OR_RETURN(auto at, locate(region, block));
    VORN_TRY(check_range(start, end, doc_.length(at.text)));
    std::string id = ids_.mint();
    VORN_ASSIGN_OR_RETURN(auto map, doc_.put_object(model_.changes(), id, ObjType::kMap));
    const char* kind_name = kind == ChangeKind::kDeletion ? "deletion" : "insertion";
    VORN_TRY(doc_.put(map, "kind", ScalarValue::str(kind_name)));
    VORN_TRY(doc_.put(map, "author", ScalarValue::str(std::string(author))));
    VORN_TRY(doc_.put(map, "date", ScalarValue::str(std::string(date))));
    // settle reads this back to find the region the block is in.
    VORN_TRY(doc_.put(map, "region", ScalarValue::str(region_name(region))));
    VORN_TRY(doc_.put(map, "block", ScalarValue::str(std::string(block))));
    // With kNone, text typed at either edge does not become part of the change.
    VORN_TRY(
        doc_.mark(at.text, start, end, schema::kChangeMark, ScalarValue::str(id), Expand::kNone));
    note_edit(region, block);
    return id;
  });
}

// Common end of accepting and rejecting. Keeping the text removes just the change mark, otherwise
// the marked characters are deleted. Either way the record is then tombstoned, so a change can be
// settled once.
vorn::Status DocMut::settle(std::string_view change, bool keep_text) {
  return std::invoke([&]() -> vorn::Status {
    auto map = live_map(doc_, model_.changes(), change);
    if (!map) return not_found("tracked change", change);
    Region region = region_from_name(schema::str_at(doc_, *map, "region")).value_or(Region::kBody);
    // The record holds no offsets, because edits since then may have moved the text. The current
    // range is looked up instead.
    if (auto range = change_range(doc_, model_, change)) {
      auto at = locate(region, range->block);
      if (at.ok()) {
        size_t n = range->end - range->start;
        VORN_TRY(keep_text ? doc_.unmark(at->text, range->start, range->end, schema::kChangeMark,
                                         Expand::kNone)
                           : doc_.splice_text(at->text, range->start, n, ""));
        note_edit(region, range->block);
      }
    }
    // Also reached when the range or its block is gone, so such a change can still be closed.
    return doc_.put(*map, schema::kTombstone, ScalarValue::boolean(true));
  });
}

// Accepting an insertion keeps its text and accepting a deletion removes it.
vorn::Status DocMut::accept_change(std::string_view change) {
  auto map = live_map(doc_, model_.changes(), change);
  if (!map) return not_found("tracked change", change);
  return settle(change, schema::str_at(doc_, *map, "kind") != "deletion");
}

// The reverse of accept_change: a rejected insertion loses its text and a rejected deletion keeps
// it.
vorn::Status DocMut::reject_change(std::string_view change) {
  auto map = live_map(doc_, model_.changes(), change);
  if (!map) return not_found("tracked change", change);
  return settle(change, schema::str_at(doc_, *map, "kind") == "deletion");
}

// Creates a comment with no content and no place in the text. Its blocks come from
// insert_comment_block, their text from splice_comment_text and its position in the body from
// add_comment_mark, all using the id returned here.
vorn::Result<std::string> DocMut::insert_comment(std::string_view author, std::string_view date) {
  return std::invoke([&]() -> vorn::Result<std::string> {
    std::string id = ids_.mint();
    VORN_ASSIGN_OR_RETURN(auto map, doc_.put_object(model_.comments(), id, ObjType::kMap));
    VORN_TRY(doc_.put(map, "author", ScalarValue::str(std::string(author))));
    VORN_TRY(doc_.put(map, "date", ScalarValue::str(std::string(date))));
    // The same split as in a region: a list of ids for the order and a map for the contents.
    VORN_TRY(doc_.put_object(map, schema::kOrder, ObjType::kList));
    VORN_TRY(doc_.put_object(map, schema::kBlocks, ObjType::kMap));
    return id;
  });
}

// Works like insert_at, but on the comment's own list and map and without a cache, so the
// predecessor is found by scanning the list.
vorn::Result<std::string> DocMut::insert_comment_block(std::string_view comment,
                                                       std::string_view after,
                                                       std::string_view kind) {
  return std::invoke([&]() -> vorn::Result<std::string> {
    auto map = live_map(doc_, model_.comments(), comment);
    auto order = map ? obj_at(doc_, *map, schema::kOrder, ObjType::kList) : std::nullopt;
    auto blocks = map ? obj_at(doc_, *map, schema::kBlocks, ObjType::kMap) : std::nullopt;
    if (!order || !blocks) return not_found("comment", comment);
    size_t index = 0;
    if (!after.empty()) {
      std::vector<crdt::Value> ids = doc_.list_values(*order);
      // Entries that are not strings are passed over, since they can't be block ids.
      auto it = std::find_if(ids.begin(), ids.end(), [&](const crdt::Value& v) {
        return v.is_scalar() && v.scalar().is_str() && v.scalar().as_str() == after;
      });
      if (it == ids.end()) return not_found("comment block", after);
      // If the predecessor is at index 2, the new block goes to 3. An empty predecessor leaves the
      // index at 0, the front.
      index = static_cast<size_t>(it - ids.begin()) + 1;
    }
    std::string id = ids_.mint();
    VORN_ASSIGN_OR_RETURN(auto block, doc_.put_object(*blocks, id, ObjType::kMap));
    VORN_TRY(doc_.put(block, schema::kKind, ScalarValue::str(std::string(kind))));
    VORN_TRY(doc_.put_object(block, schema::kText, ObjType::kText));
    VORN_TRY(doc_.insert(*order, index, ScalarValue::str(id)));
    return id;
  });
}

// Each lookup depends on the one before it, so a failure at any step, even a missing comment, is
// reported as a missing comment block.
vorn::Status DocMut::splice_comment_text(std::string_view comment, std::string_view block,
                                         size_t pos, size_t del, std::string_view ins) {
  return std::invoke([&]() -> vorn::Status {
    auto map = live_map(doc_, model_.comments(), comment);
    auto blocks = map ? obj_at(doc_, *map, schema::kBlocks, ObjType::kMap) : std::nullopt;
    auto entry = blocks ? obj_at(doc_, *blocks, block, ObjType::kMap) : std::nullopt;
    auto text = entry ? obj_at(doc_, *entry, schema::kText, ObjType::kText) : std::nullopt;
    if (!text) return not_found("comment block", block);
    VORN_TRY(check_pos(pos, doc_.length(*text)));
    return doc_.splice_text(*text, pos, del, ins);
  });
}

// Comments attach to the body region. The mark's value is the comment id, which links the text
// back to its comment.
vorn::Status DocMut::add_comment_mark(std::string_view block, size_t start, size_t end,
                                      std::string_view comment) {
  return std::invoke([&]() -> vorn::Status {
    auto map = live_map(doc_, model_.comments(), comment);
    if (!map) return not_found("comment", comment);
    VORN_ASSIGN_OR_RETURN(auto at, locate(Region::kBody, block));
    VORN_TRY(check_range(start, end, doc_.length(at.text)));
    VORN_TRY(doc_.mark(at.text, start, end, schema::kCommentMark,
                       ScalarValue::str(std::string(comment)), Expand::kNone));
    // Holds one block id, so marking a second block for the same comment moves the anchor there.
    VORN_TRY(doc_.put(*map, "anchor", ScalarValue::str(std::string(block))));
    note_edit(Region::kBody, block);
    return {};
  });
}

// Replies are kept outside the comment's own map, in a store at the document root that is keyed by
// comment id and then by reply id.
vorn::Result<std::string> DocMut::add_comment_reply(std::string_view comment,
                                                    std::string_view author, std::string_view date,
                                                    std::string_view text) {
  return std::invoke([&]() -> vorn::Result<std::string> {
    if (!live_map(doc_, model_.comments(), comment)) return not_found("comment", comment);
    // The store is created with the first reply and remembered in the model for later calls.
    if (!model_.replies_) {
      VORN_ASSIGN_OR_RETURN(auto store, child_map(crdt::ObjId::root(), schema::kReplies));
      model_.replies_ = store;
    }
    VORN_ASSIGN_OR_RETURN(auto thread, child_map(*model_.replies_, comment));
    std::string id = ids_.mint();
    VORN_ASSIGN_OR_RETURN(auto map, doc_.put_object(thread, id, ObjType::kMap));
    VORN_TRY(doc_.put(map, "author", ScalarValue::str(std::string(author))));
    VORN_TRY(doc_.put(map, "date", ScalarValue::str(std::string(date))));
    VORN_ASSIGN_OR_RETURN(auto body, doc_.put_object(map, schema::kText, ObjType::kText));
    VORN_TRY(doc_.splice_text(body, 0, 0, text));
    return id;
  });
}

// Sets the flag and nothing else: comment marks in the text and replies stay in the document.
vorn::Status DocMut::tombstone_comment(std::string_view comment) {
  return std::invoke([&]() -> vorn::Status {
    auto map = live_map(doc_, model_.comments(), comment);
    if (!map) return not_found("comment", comment);
    return doc_.put(*map, schema::kTombstone, ScalarValue::boolean(true));
  });
}

// Removes the reply's key outright instead of leaving a tombstone. The comment itself is not
// checked, so replies to a tombstoned comment can still be deleted.
vorn::Status DocMut::delete_comment_reply(std::string_view comment, std::string_view reply) {
  return std::invoke([&]() -> vorn::Status {
    auto thread =
        model_.replies_ ? obj_at(doc_, *model_.replies_, comment, ObjType::kMap) : std::nullopt;
    if (!thread) return not_found("comment thread", comment);
    return doc_.delete_key(*thread, reply);
  });
}

// Stores the note and returns its id. No block is touched, so a reference in the text is up to the
// caller.
vorn::Result<std::string> DocMut::insert_note(std::string_view marker, std::string_view text) {
  return std::invoke([&]() -> vorn::Result<std::string> {
    std::string id = ids_.mint();
    VORN_ASSIGN_OR_RETURN(auto map, doc_.put_object(model_.notes(), id, ObjType::kMap));
    VORN_TRY(doc_.put(map, "marker", ScalarValue::str(std::string(marker))));
    VORN_ASSIGN_OR_RETURN(auto body, doc_.put_object(map, schema::kText, ObjType::kText));
    VORN_TRY(doc_.splice_text(body, 0, 0, text));
    return id;
  });
}

// Keeps the place as a block id and a plain character offset, not as a mark, so splice_text_in
// does not move it. The offset may equal the text length, which is the end of the block.
vorn::Status DocMut::set_bookmark(std::string_view name, std::string_view block, size_t at) {
  return std::invoke([&]() -> vorn::Status {
    VORN_ASSIGN_OR_RETURN(auto located, locate(Region::kBody, block));
    VORN_TRY(check_pos(at, doc_.length(located.text)));
    VORN_ASSIGN_OR_RETURN(auto map, doc_.put_object(model_.bookmarks(), name, ObjType::kMap));
    VORN_TRY(doc_.put(map, "block", ScalarValue::str(std::string(block))));
    return doc_.put(map, "at", ScalarValue::int64(static_cast<int64_t>(at)));
  });
}

vorn::Status DocMut::set_meta_str(std::string_view key, std::string_view value) {
  return std::invoke(
      [&] { return doc_.put(model_.settings(), key, ScalarValue::str(std::string(value))); });
}

// Blobs are keyed by the hash of their bytes, so identical content is stored once and gives the
// same key each time. A blob of exactly the limit is accepted.
vorn::Result<std::string> DocMut::put_blob(std::span<const uint8_t> bytes) {
  return std::invoke([&]() -> vorn::Result<std::string> {
    if (bytes.size() > blobstore::kMaxBlobBytes) {
      return vorn::Error("a blob of " + std::to_string(bytes.size()) + " bytes is over the " +
                         std::to_string(blobstore::kMaxBlobBytes) + "-byte limit");
    }
    std::string hash = blobstore::hash_bytes(bytes);
    // Already stored, so there is nothing to write.
    if (blobstore::get(doc_, hash)) return hash;
    std::string raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    VORN_TRY(doc_.put(model_.blobs(), hash, ScalarValue::bytes(std::move(raw))));
    return hash;
  });
}

// Represents the field as one placeholder character with a mark that says what it stands for. The
// character has to be inserted first, since the mark needs text to cover.
vorn::Status DocMut::insert_page_number_field(Region region, std::string_view block, size_t pos) {
  return std::invoke([&]() -> vorn::Status {
    VORN_ASSIGN_OR_RETURN(auto at, locate(region, block));
    VORN_TRY(check_pos(pos, doc_.length(at.text)));
    VORN_TRY(doc_.splice_text(at.text, pos, 0, kFieldChar));
    // The range pos to pos + 1 counts characters, so it covers the placeholder even though that
    // takes several bytes.
    VORN_TRY(doc_.mark(at.text, pos, pos + 1, schema::kFieldMark, ScalarValue::str("page-number"),
                       Expand::kNone));
    note_edit(region, block);
    return {};
  });
}

}  // namespace folio::model
