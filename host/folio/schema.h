// Key names of the word-processor schema (the layout is described in model.h)
// and small typed readers over the store shared by the folio modules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/attrs.h"

namespace folio::schema {

inline constexpr char kMarker[] = "folio";
inline constexpr char kSchemaName[] = "folio";
inline constexpr int64_t kVersion = 1;
inline constexpr const char* kRegionKeys[] = {"body", "header", "footer"};
inline bool is_region_key(std::string_view key) {
  return key == "body" || key == "header" || key == "footer";
}
inline constexpr char kOrder[] = "order";
inline constexpr char kBlocks[] = "blocks";
inline constexpr char kKind[] = "kind";
inline constexpr char kText[] = "text";
inline constexpr char kAttrs[] = "attrs";
inline constexpr char kTombstone[] = "tombstone";
inline constexpr char kStyles[] = "styles";
inline constexpr char kProps[] = "props";
inline constexpr char kComments[] = "comments";
inline constexpr char kReplies[] = "replies";
inline constexpr char kChanges[] = "changes";
inline constexpr char kNotes[] = "notes";
inline constexpr char kBookmarks[] = "bookmarks";
inline constexpr char kSettings[] = "settings";
inline constexpr char kBlobs[] = "blobs";
inline constexpr char kRuns[] = "runs";

inline constexpr char kCommentMark[] = "comment";
inline constexpr char kChangeMark[] = "tracked_change";
inline constexpr char kFieldMark[] = "field";

// The schema genesis is written by this actor, at time 0, with this message, so
// that every replica that creates it creates the very same change.
inline constexpr char kGenesisActor[] = "folio-schema-genesis";
inline constexpr char kGenesisMessage[] = "folio: schema genesis";

// The object under `key` when it is of `type`.
std::optional<crdt::ObjId> obj_at(const crdt::Document& doc, const crdt::ObjId& obj,
                                  std::string_view key, crdt::ObjType type);
// The text scalar under `key`, or "" when absent or not text.
std::string str_at(const crdt::Document& doc, const crdt::ObjId& obj, std::string_view key);
bool flag_at(const crdt::Document& doc, const crdt::ObjId& obj, std::string_view key);
std::optional<int64_t> int_at(const crdt::Document& doc, const crdt::ObjId& obj,
                              std::string_view key);

std::optional<model::AttrValue> to_attr(const crdt::ScalarValue& v);
crdt::ScalarValue to_scalar(const model::AttrValue& v);
// Every scalar entry of a map that maps onto an AttrValue.
model::Attrs read_attrs(const crdt::Document& doc, const crdt::ObjId& map);

}  // namespace folio::schema
