/*
 * Builds the fixed skeleton that a word-processor document starts from: the marker, the regions
 * with their order lists and block maps, the other root containers and the starting styles.
 * init_schema switches to the genesis actor, has write_schema stage everything, commits it as one
 * change and switches back. create_document runs this on an empty document and then hands it to
 * the caller's actor. The ops and their order are part of the change's hash, so reordering the
 * writes or altering a value makes a different genesis that no longer matches the one in existing
 * documents.
 */
#include "host/folio/genesis.h"

#include "host/folio/schema.h"

namespace folio::model {
namespace {

using crdt::ObjType;
using crdt::ScalarValue;

// One row of the style table: `id` becomes the key in the styles map, and the other fields become
// entries of that style's props map.
struct BuiltinStyle {
  const char* id;
  const char* name;
  const char* font;
  double size;
  bool bold, italic;
};

// Styles every document starts with; the first six are the built-in ones the
// word processor never deletes.
constexpr BuiltinStyle kStyles[] = {
    {"body", "Body", "serif", 11, false, false},
    {"heading1", "Heading 1", "sans", 24, true, false},
    {"heading2", "Heading 2", "sans", 18, true, false},
    {"heading3", "Heading 3", "sans", 14, true, false},
    {"list", "List", "serif", 11, false, false},
    {"quote", "Quote", "serif", 11, false, true},
    {"code", "Code", "mono", 10, false, false},
    {"rule", "Rule", "serif", 11, false, false},
};

vorn::Status write_styles(crdt::Document& doc, const crdt::ObjId& styles) {
  for (const BuiltinStyle& s : kStyles) {
    VORN_ASSIGN_OR_RETURN(auto style, doc.put_object(styles, s.id, ObjType::kMap));
    VORN_ASSIGN_OR_RETURN(auto props, doc.put_object(style, schema::kProps, ObjType::kMap));
    VORN_TRY(doc.put(props, "name", ScalarValue::str(s.name)));
    VORN_TRY(doc.put(props, "font", ScalarValue::str(s.font)));
    VORN_TRY(doc.put(props, "size", ScalarValue::f64(s.size)));
    VORN_TRY(doc.put(props, "bold", ScalarValue::boolean(s.bold)));
    VORN_TRY(doc.put(props, "italic", ScalarValue::boolean(s.italic)));
  }
  return {};
}

// Only stages ops; init_schema decides whether they are committed or rolled back, so an early
// return here may leave part of the schema staged.
vorn::Status write_schema(crdt::Document& doc) {
  const crdt::ObjId root = crdt::ObjId::root();
  VORN_ASSIGN_OR_RETURN(auto marker, doc.put_object(root, schema::kMarker, ObjType::kMap));
  VORN_TRY(doc.put(marker, "schema", ScalarValue::str(schema::kSchemaName)));
  VORN_TRY(doc.put(marker, "version", ScalarValue::int64(schema::kVersion)));
  for (const char* key : schema::kRegionKeys) {
    VORN_ASSIGN_OR_RETURN(auto region, doc.put_object(root, key, ObjType::kMap));
    VORN_TRY(doc.put_object(region, schema::kOrder, ObjType::kList));
    VORN_TRY(doc.put_object(region, schema::kBlocks, ObjType::kMap));
  }
  for (const char* key : {schema::kStyles, schema::kComments, schema::kReplies, schema::kChanges,
                          schema::kNotes, schema::kBookmarks, schema::kSettings, schema::kBlobs}) {
    VORN_TRY(doc.put_object(root, key, ObjType::kMap));
  }
  VORN_TRY(doc.put_object(root, schema::kRuns, ObjType::kList));
  // The loop above discards the ids it creates, so the styles map is looked up again. It exists at
  // this point because its put_object has just succeeded.
  auto styles = schema::obj_at(doc, root, schema::kStyles, ObjType::kMap);
  return write_styles(doc, *styles);
}

}  // namespace

vorn::Status init_schema(crdt::Document& doc) {
  // Checked before the actor changes, so a refused document is left as it was.
  if (doc.get(crdt::ObjId::root(), schema::kMarker)) {
    return vorn::Error("the document already has a word-processor schema");
  }
  crdt::ActorId own = doc.actor();
  VORN_TRY(doc.set_actor(crdt::ActorId(schema::kGenesisActor)));
  vorn::Status written = write_schema(doc);
  // Either branch closes the transaction before the actor is restored. Since set_actor commits
  // staged ops, skipping the rollback would turn a half-written schema into a change by the
  // genesis actor.
  if (!written.ok()) {
    doc.rollback();
  } else {
    doc.commit(0, std::string(schema::kGenesisMessage));
  }
  VORN_TRY(doc.set_actor(own));
  return written;
}

vorn::Result<crdt::Document> create_document(const crdt::ActorId& actor) {
  crdt::Document doc;
  VORN_TRY(init_schema(doc));
  // init_schema has put back the actor the new document was constructed with, so the caller's
  // actor is set only now and does not author the genesis.
  VORN_TRY(doc.set_actor(actor));
  return doc;
}

}  // namespace folio::model
