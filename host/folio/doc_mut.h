// Edits of a word-processor document (the schema is described in model.h).
//
// A DocMut stages writes in the document's open transaction; the caller commits
// (history.h). It borrows the document, the model handle opened on it and an
// id generator, all of which must outlive it. Block operations without a
// region argument address the Body. Every edit is checked against the current
// document first (unknown or tombstoned ids, positions past the end) and
// changes nothing when it fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/attrs.h"
#include "host/folio/model.h"

namespace folio::model {

class DocMut {
 public:
  DocMut(crdt::Document& doc, Model& model, IdGen& ids) : doc_(doc), model_(model), ids_(ids) {}

  crdt::Document& doc() { return doc_; }
  Model& model() { return model_; }
  IdGen& ids() { return ids_; }

  // ---- blocks. `after` empty: at the start of the region.
  vorn::Result<std::string> insert_block(std::string_view after, std::string_view kind);
  vorn::Result<std::string> insert_block_in(Region region, std::string_view after,
                                            std::string_view kind);
  // After the region's last block (O(log n), for building documents).
  vorn::Result<std::string> append_block_in(Region region, std::string_view kind);
  vorn::Status splice_text(std::string_view block, size_t pos, size_t del, std::string_view ins);
  vorn::Status splice_text_in(Region region, std::string_view block, size_t pos, size_t del,
                              std::string_view ins);
  vorn::Status set_kind(std::string_view block, std::string_view kind,
                        Region region = Region::kBody);
  vorn::Status stage_attr(std::string_view block, std::string_view key, const AttrValue& value,
                          Region region = Region::kBody);
  vorn::Status stage_mark(std::string_view block, size_t start, size_t end, std::string_view name,
                          const AttrValue& value, Region region = Region::kBody);
  vorn::Status remove_mark(std::string_view block, size_t start, size_t end, std::string_view name,
                           Region region = Region::kBody);
  vorn::Result<crdt::ObjId> text_obj(std::string_view block);
  vorn::Result<crdt::ObjId> region_text_obj(Region region, std::string_view block);
  vorn::Status tombstone_block_in(Region region, std::string_view block);

  // ---- styles. set_style merges `props` into the style, creating it if needed.
  vorn::Status set_style(std::string_view style, const Attrs& props);
  vorn::Status tombstone_style(std::string_view style);

  // ---- tracked changes. Accepting an insertion keeps its text, a deletion
  // removes it; rejecting does the opposite. Either way the record goes.
  vorn::Result<std::string> insert_tracked_change(Region region, std::string_view block,
                                                  size_t start, size_t end, ChangeKind kind,
                                                  std::string_view author, std::string_view date);
  vorn::Status accept_change(std::string_view change);
  vorn::Status reject_change(std::string_view change);

  // ---- comments
  vorn::Result<std::string> insert_comment(std::string_view author, std::string_view date);
  vorn::Result<std::string> insert_comment_block(std::string_view comment, std::string_view after,
                                                 std::string_view kind);
  vorn::Status splice_comment_text(std::string_view comment, std::string_view block, size_t pos,
                                   size_t del, std::string_view ins);
  vorn::Status add_comment_mark(std::string_view block, size_t start, size_t end,
                                std::string_view comment);
  vorn::Result<std::string> add_comment_reply(std::string_view comment, std::string_view author,
                                              std::string_view date, std::string_view text);
  vorn::Status tombstone_comment(std::string_view comment);
  vorn::Status delete_comment_reply(std::string_view comment, std::string_view reply);

  // ---- notes, bookmarks, settings, blobs, fields
  vorn::Result<std::string> insert_note(std::string_view marker, std::string_view text);
  vorn::Status set_bookmark(std::string_view name, std::string_view block, size_t at);
  vorn::Status set_meta_str(std::string_view key, std::string_view value);
  // Stores the bytes (once per content) and returns their hash; fails past
  // blobstore::kMaxBlobBytes.
  vorn::Result<std::string> put_blob(std::span<const uint8_t> bytes);
  vorn::Status insert_page_number_field(Region region, std::string_view block, size_t pos);

 private:
  struct Located {
    crdt::ObjId map;
    crdt::ObjId text;
  };
  vorn::Result<Located> locate(Region region, std::string_view block);
  vorn::Result<std::string> insert_at(Region region, size_t index, std::string_view kind);
  vorn::Result<crdt::ObjId> child_map(const crdt::ObjId& parent, std::string_view key);
  vorn::Status settle(std::string_view change, bool keep_text);
  void note_edit(Region region, std::string_view block);

  crdt::Document& doc_;
  Model& model_;
  IdGen& ids_;
};

}  // namespace folio::model
