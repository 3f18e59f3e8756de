/*
 * Turns JSON requests from the page into typed edits and applies them to the document. Parsing
 * checks only the form: size, encoding, allowed fields and value types. Applying reads the current
 * blocks, lets the visitor for the edit's type check offsets and stage operations, and then either
 * commits them as one change or rolls them all back. The result names the block and offset where
 * the caret belongs, and whether anything changed. Caret moves are parsed the same way but checked
 * by check_caret(), as they write nothing.
 */
#include "tools/room/web/page_edit.h"

#include <nlohmann/json.hpp>

#include "host/common/strict_json.h"
#include "host/common/utf8.h"
#include "host/folio/doc_mut.h"
#include "host/folio/history.h"
#include "host/folio/utf8.h"

namespace vorn_room::web {
namespace {

namespace fm = folio::model;
using Json = nlohmann::json;

// Ids the page sends are ones the document minted; anything longer is not one.
constexpr size_t kMaxIdBytes = 256;

vorn::Result<std::string> id_field(const Json& body) {
  auto it = body.find("block");
  if (it == body.end() || !it->is_string()) return vorn::Error("the edit names no block");
  const auto& id = it->get_ref<const std::string&>();
  if (id.empty() || id.size() > kMaxIdBytes) return vorn::Error("the block id is not valid");
  return id;
}

vorn::Result<uint64_t> offset_field(const Json& body, const char* name) {
  auto it = body.find(name);
  // Only a non-negative whole number passes: -1, 1.5 and "3" are all refused.
  if (it == body.end() || !it->is_number_unsigned()) {
    return vorn::Error(std::string("\"") + name + "\" must be a character offset (0 or more)");
  }
  return it->get<uint64_t>();
}

// Refusing unknown fields means a misspelled one is reported instead of being silently ignored.
vorn::Status only_fields(const Json& body, std::initializer_list<std::string_view> names) {
  for (const auto& [key, value] : body.items()) {
    if (std::find(names.begin(), names.end(), key) == names.end()) {
      return vorn::Error("unknown field \"" + vorn::utf8::sanitize(key) + "\"");
    }
  }
  return {};
}

bool holds_text(std::string_view kind) {
  return kind == fm::kParagraph || kind == fm::kHeading || kind == fm::kListItem ||
         kind == fm::kCell;
}

// Text blocks that Enter and Backspace may split and join (cells keep their table).
bool flows(std::string_view kind) { return holds_text(kind) && kind != fm::kCell; }

vorn::Error past_end(uint64_t at, size_t chars) {
  return vorn::Error("offset " + std::to_string(at) + " is past the end of the block (" +
                     std::to_string(chars) + " characters)");
}

// The live Body block `id` that holds text, with its index.
vorn::Result<size_t> text_block(const fm::BlockList& blocks, const std::string& id) {
  auto index = blocks.index_of(id);
  if (!index) return vorn::Error("there is no block \"" + id + "\" in the document");
  if (!holds_text(blocks[*index].kind)) {
    return vorn::Error("a block of kind \"" + blocks[*index].kind + "\" holds no text to edit");
  }
  return *index;
}

// Gives the text each block gained in the open transaction the author mark.
vorn::Status mark_typed(crdt::Document& doc, const fm::Model& model,
                        std::initializer_list<std::string_view> blocks, std::string_view author) {
  // With no author the text stays unmarked, which is not an error.
  if (author.empty()) return {};
  for (std::string_view id : blocks) {
    auto text = fm::block_obj(doc, model, id);
    if (!text) continue;
    // Pending ranges exist only while the transaction is open, so marking has to come before the
    // commit in apply_page_edit().
    for (const crdt::TextRange& r : doc.pending_text_ranges(*text)) {
      VORN_TRY(
          doc.mark(*text, r.start, r.end, "author", crdt::ScalarValue::str(std::string(author))));
    }
  }
  return {};
}

// One overload per request type, called through std::visit. `blocks` was read before the edit and
// is not updated by `mut`, so the lengths and texts taken from it below are the old ones, even
// after a splice.
struct Applier {
  crdt::Document& doc;
  fm::Model& model;
  fm::DocMut& mut;
  const fm::BlockList& blocks;
  std::string_view author;

  vorn::Result<EditResult> operator()(const SpliceEdit& e) {
    VORN_ASSIGN_OR_RETURN(size_t i, text_block(blocks, e.block));
    const size_t chars = blocks[i].chars;
    if (e.at > chars) return past_end(e.at, chars);
    // The check above ensures that `at` is within the block, so this subtraction cannot wrap. With
    // 5 characters, at 3 and del 3, only 2 remain and the edit is refused.
    if (e.del > chars - e.at) return past_end(e.at + e.del, chars);
    // Nothing to delete or insert: `changed` stays false, so no empty change is committed.
    if (e.del == 0 && e.text.empty()) return EditResult{e.block, e.at, false};
    VORN_TRY(mut.splice_text(e.block, e.at, e.del, e.text));
    VORN_TRY(mark_typed(doc, model, {e.block}, author));
    // The caret lands after the inserted text: "abc" typed at 2 gives 5. A pure deletion leaves it
    // at `at`.
    return EditResult{e.block, e.at + vorn::utf8::char_count(e.text), true};
  }

  vorn::Result<EditResult> operator()(const SplitEdit& e) {
    VORN_ASSIGN_OR_RETURN(size_t i, text_block(blocks, e.block));
    const fm::Block& block = blocks[i];
    if (!flows(block.kind)) return vorn::Error("a table cell cannot be split");
    // An offset equal to the length is valid: it is Enter at the end of the block, and the new
    // block starts empty.
    if (e.at > block.chars) return past_end(e.at, block.chars);
    const bool item = block.kind == fm::kListItem;
    // Enter on an empty list item ends the list, as word processors do.
    if (item && block.chars == 0) {
      VORN_TRY(mut.set_kind(block.id, fm::kParagraph));
      return EditResult{block.id, 0, true};
    }
    // Splitting "hello" at 2 leaves "he" here and carries "llo" to the new block. The tail is
    // copied out first because it is both deleted here and inserted there.
    const std::string tail(folio::utf8::substr(block.text, e.at));
    // A heading's tail goes on as a paragraph, a list item's as the next item.
    VORN_ASSIGN_OR_RETURN(std::string created,
                          mut.insert_block(block.id, item ? fm::kListItem : fm::kParagraph));
    if (item) {
      // The new item takes over these attributes so that it continues the same list at the same
      // depth; one that the old item lacks is skipped.
      for (const char* key : {"level", "ordered"}) {
        if (const fm::AttrValue* v = block.attrs.find(key)) {
          VORN_TRY(mut.stage_attr(created, key, *v));
        }
      }
    }
    if (!tail.empty()) {
      VORN_TRY(mut.splice_text(block.id, e.at, block.chars - e.at, ""));
      VORN_TRY(mut.splice_text(created, 0, 0, tail));
      VORN_TRY(mark_typed(doc, model, {created}, author));
    }
    return EditResult{created, 0, true};
  }

  vorn::Result<EditResult> operator()(const JoinEdit& e) {
    VORN_ASSIGN_OR_RETURN(size_t i, text_block(blocks, e.block));
    const fm::Block& block = blocks[i];
    // The test for i == 0 must come before blocks[i - 1], which would otherwise read before the
    // first block. Both blocks must flow, so text never moves into or out of a table cell.
    if (!flows(block.kind) || i == 0 || !flows(blocks[i - 1].kind)) {
      return vorn::Error("there is no paragraph before this block to join it to");
    }
    const fm::Block& before = blocks[i - 1];
    if (!block.text.empty()) {
      // The text is appended to the earlier block, which keeps its id and kind: joining a
      // paragraph to a heading gives a longer heading.
      VORN_TRY(mut.splice_text(before.id, before.chars, 0, block.text));
      VORN_TRY(mark_typed(doc, model, {before.id}, author));
    }
    VORN_TRY(mut.tombstone_block_in(fm::Region::kBody, block.id));
    // before.chars is still the length from before the join, so it marks the seam: "ab" joined
    // with "cd" puts the caret at 2.
    return EditResult{before.id, before.chars, true};
  }

  // std::visit needs an overload for every request type; this one turns a caret move into an
  // error, so it never reaches the commit.
  vorn::Result<EditResult> operator()(const CaretMove&) {
    return vorn::Error("a caret move is not an edit");
  }
};

vorn::Result<Json> request_object(std::string_view body) {
  // The size is checked first, so an oversized body is neither scanned as UTF-8 nor parsed.
  if (body.size() > kMaxRequestBytes) return vorn::Error("the request is too large");
  if (!vorn::utf8::is_valid(body)) return vorn::Error("the request is not valid UTF-8");
  auto parsed = vorn::parse_strict_json(body);
  if (!parsed.ok() || !parsed->is_object()) {
    return vorn::Error("the request is not one JSON object");
  }
  return std::move(*parsed);
}

}  // namespace

vorn::Result<PageRequest> parse_page_request(std::string_view body) {
  VORN_ASSIGN_OR_RETURN(Json json, request_object(body));
  auto op = json.find("op");
  if (op == json.end() || !op->is_string()) return vorn::Error("the request names no \"op\"");
  const auto& name = op->get_ref<const std::string&>();
  // Every operation needs a block, so the id is read before the operation is told apart; a request
  // without one fails here whatever its "op".
  VORN_ASSIGN_OR_RETURN(std::string block, id_field(json));
  if (name == "splice") {
    VORN_TRY(only_fields(json, {"op", "block", "at", "delete", "text"}));
    VORN_ASSIGN_OR_RETURN(uint64_t at, offset_field(json, "at"));
    VORN_ASSIGN_OR_RETURN(uint64_t del, offset_field(json, "delete"));
    auto text = json.find("text");
    if (text == json.end() || !text->is_string()) return vorn::Error("\"text\" must be a text");
    std::string ins = text->get<std::string>();
    // Counts characters, not bytes, and comes on top of the byte limit on the whole request.
    if (vorn::utf8::char_count(ins) > kMaxSpliceChars) {
      return vorn::Error("the text of one edit is too long");
    }
    return PageRequest(SpliceEdit{std::move(block), at, del, std::move(ins)});
  }
  if (name == "split") {
    VORN_TRY(only_fields(json, {"op", "block", "at"}));
    VORN_ASSIGN_OR_RETURN(uint64_t at, offset_field(json, "at"));
    return PageRequest(SplitEdit{std::move(block), at});
  }
  if (name == "join") {
    VORN_TRY(only_fields(json, {"op", "block"}));
    return PageRequest(JoinEdit{std::move(block)});
  }
  if (name == "caret") {
    VORN_TRY(only_fields(json, {"op", "block", "at", "to"}));
    VORN_ASSIGN_OR_RETURN(uint64_t at, offset_field(json, "at"));
    CaretMove caret{std::move(block), at, std::nullopt};
    // "to" may be left out, but if present it must be a valid offset; an explicit null is refused.
    if (json.contains("to")) {
      VORN_ASSIGN_OR_RETURN(caret.to, offset_field(json, "to"));
    }
    return PageRequest(std::move(caret));
  }
  return vorn::Error("unknown \"op\" \"" + name + "\"");
}

vorn::Result<UndoRequest> parse_undo_request(std::string_view body) {
  VORN_ASSIGN_OR_RETURN(Json json, request_object(body));
  VORN_TRY(only_fields(json, {"run"}));
  auto run = json.find("run");
  if (run == json.end() || !run->is_string()) return vorn::Error("the request names no \"run\"");
  const auto& id = run->get_ref<const std::string&>();
  // Only the form of the id is checked here; whether such a run exists is not.
  if (id.empty() || id.size() > kMaxIdBytes) return vorn::Error("the run id is not valid");
  return UndoRequest{id};
}

vorn::Result<EditResult> apply_page_edit(crdt::Document& doc, fm::Model& model,
                                         const PageRequest& request, std::string_view author,
                                         const vorn::Clock& clock) {
  VORN_ASSIGN_OR_RETURN(fm::BlockList blocks, fm::materialize(doc, model));
  fm::IdGen ids = fm::seeded_id_gen(doc, model);
  fm::DocMut mut(doc, model, ids);
  auto result = std::visit(Applier{doc, model, mut, blocks, author}, request);
  if (!result.ok()) {
    // A handler can fail after staging some operations, for example a split that has inserted its
    // new block but not yet moved the tail. The rollback keeps such halves out of the next commit.
    doc.rollback();
    return result.take_error();
  }
  if (result->changed) {
    // A caret move has already failed above, so the last case can only be a join.
    const char* message = std::holds_alternative<SpliceEdit>(request)  ? "typed text"
                          : std::holds_alternative<SplitEdit>(request) ? "split a paragraph"
                                                                       : "joined paragraphs";
    // One commit for the whole edit, so a split or join enters the history as a single change.
    folio::history::commit_stamped_with_message(doc, clock, message);
  }
  return result;
}

// Checks a caret against the document as it is now. Both ends lie in the same block and may equal
// its length, the place after the last character. Their order is not checked, so `to` may come
// before `at`.
vorn::Status check_caret(const crdt::Document& doc, fm::Model& model, const CaretMove& caret) {
  VORN_ASSIGN_OR_RETURN(fm::BlockList blocks, fm::materialize(doc, model));
  auto block = blocks.find(caret.block);
  if (block == nullptr) return vorn::Error("there is no block \"" + caret.block + "\"");
  if (caret.at > block->chars) return past_end(caret.at, block->chars);
  if (caret.to && *caret.to > block->chars) return past_end(*caret.to, block->chars);
  return {};
}

}  // namespace vorn_room::web
