/*
 * Builds the tree of resources and actions that a word-processor document offers, from the user's
 * current view and the document's contents. make_view fills in the view, and
 * word_processor_resources hands it to a TreeBuilder, which adds the requests that need only the
 * view, reads the document once and then adds a node for each kind of content found. Actions hold
 * the values seen while the tree was built and are encoded only on invocation, so a tree describes
 * one moment of the document. The remaining functions shorten labels, recognise a document and
 * find the image a selection refers to.
 */
#include "apps/word-processor/src/catalogue.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <tuple>

#include "apps/word-processor/src/limits.h"
#include "host/common/text.h"
#include "host/common/utf8.h"
#include "host/folio/history.h"
#include "host/folio/model.h"
#include "host/folio/utf8.h"

namespace word_processor {
namespace {

namespace fm = folio::model;
using vorn_actions::ActionParam;
using vorn_actions::ActionSpec;
using vorn_actions::EncodedAction;
using vorn_actions::Encoder;
using vorn_actions::ParamKind;
using vorn_actions::Resource;

// Ids are spelled with a hyphen and kinds with an underscore: the review node has the id
// "word-processor.review" and the kind "word_processor.review".
constexpr std::string_view kPrefix = "word-processor.";
constexpr std::string_view kKindPrefix = "word_processor.";

// The pieces run together, in one allocation.
std::string joined(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : pieces) out.append(p);
  return out;
}

// Makes a node whose suffix is already complete; callers with several parts, such as a selection's
// blocks and offsets, join them with colons first.
Resource node(std::string_view id_suffix, std::string_view kind, std::string label) {
  return Resource(joined({kPrefix, id_suffix}), joined({kKindPrefix, kind}), std::move(label));
}

// A node of one item: "word-processor.{word}:{key}".
Resource item_node(std::string_view word, std::string_view key, std::string_view kind,
                   std::string label) {
  return Resource(joined({kPrefix, word, ":", key}), joined({kKindPrefix, kind}), std::move(label));
}

ActionParam text_param(std::string name, std::string description, bool required) {
  return ActionParam(std::move(name), std::move(description), required, ParamKind::kText);
}

// Actions alike but for what they encode (a table's three per cell) share one set of
// parts: made once per key and label on this thread and copied with their own encoder.
// Labels can come from the document (style names), so the kept ones are dropped once
// there are many.
// What the kept parts are made with: each copy takes its own encoder.
EncodedAction no_encoding(const ActionArgs&) { return EncodedAction{}; }

// Each caller passes its own lambda type, so each gets its own instantiation and its own map. A
// document action and an interface request with the same id and label therefore never share parts.
template <class Make>
ActionSpec like_action(std::string id, std::string label, const Make& make, Encoder encoder) {
  // Keyed by the key's length, the key and the label (so that no two pairs meet), looked
  // up without an allocation once the scratch key has grown.
  thread_local std::map<std::string, ActionSpec, std::less<>> kept;
  thread_local std::string key;
  constexpr size_t kMaxKept = 256;
  // For "align-left" and "Align left" the key is "10:align-leftAlign left". It has to be complete
  // before the id and label are moved into make() below.
  key.assign(std::to_string(id.size())).push_back(':');
  key.append(id).append(label);
  auto it = kept.find(key);
  if (it == kept.end()) {
    // Clearing invalidates the iterators into the map, which is harmless here because `it` is
    // assigned again from emplace.
    if (kept.size() >= kMaxKept) kept.clear();
    it = kept.emplace(key, make(std::move(id), std::move(label))).first;
  }
  return it->second.with_encoder(std::move(encoder));
}

// A document action encoded once, now.
ActionSpec fixed_action(std::string id, std::string label, WordProcessorAction action) {
  // Encoding is deterministic, so encoding on invocation gives the payload an
  // encoding at build time would; most actions of a large tree are never invoked.
  return like_action(
      std::move(id), std::move(label),
      [](std::string id, std::string label) {
        // The id alone decides whether the action is marked destructive, so "toggle-bold" stays
        // unmarked even when its label reads "Remove bold". The test has to come before the id is
        // moved into the spec.
        const bool destructive =
            id.find("delete") != std::string::npos || id.find("remove") != std::string::npos;
        ActionSpec spec(std::move(id), std::move(label), "", {}, std::string(kActionType),
                        no_encoding);
        if (destructive) spec.destructive();
        return spec;
      },
      [action = std::move(action)](const ActionArgs&) { return encode_or_reject(action); });
}

// A request to the word processor's user interface; it changes no shared state.
ActionSpec ui_request(std::string id, std::string label, WordProcessorOperation op) {
  // Carries the operation type instead of the action type, with a contract that declares a
  // presentation effect, and otherwise works like fixed_action.
  return like_action(
      std::move(id), std::move(label),
      [](std::string id, std::string label) {
        return ActionSpec(std::move(id), std::move(label), "", {}, std::string(kOperationType),
                          no_encoding)
            .with_contract(vorn_actions::ActionContract{
                vorn_actions::ActionContract::Effect::kPresentation, false, {}});
      },
      [op = std::move(op)](const ActionArgs&) { return encode_or_reject(op); });
}

// Built directly instead of through like_action, since it has a parameter, a summary and execution
// settings of its own. The path is optional, and the encoder receives the arguments along with the
// kind of request. Opening as well as both ways of saving are marked destructive.
ActionSpec file_request(std::string id, std::string label, FileRequest request) {
  return ActionSpec(
             std::move(id), std::move(label), "path (omit to use the system file picker)",
             {text_param("path", "Direct filesystem path; omit to open the system file picker",
                         false)},
             std::string(kOperationType),
             [request](const ActionArgs& args) { return encode_file_request(request, args); })
      .destructive()
      .execution(vorn_actions::Execution::immediate())
      .returns(vorn_actions::ActionResult::none());
}

ActionSpec go_to(std::string id, std::string label, const std::string& block, uint64_t start,
                 uint64_t end) {
  return ui_request(std::move(id), std::move(label), NavigateTo{block, start, end});
}

// Sets the "align" attribute on the given body blocks. The side must be one of the four in the
// table, because at() throws for any other.
ActionSpec align(std::string_view side, const std::vector<std::string>& blocks) {
  static const std::map<std::string_view, std::string_view> kLabels = {{"left", "Align left"},
                                                                       {"center", "Align centre"},
                                                                       {"right", "Align right"},
                                                                       {"justify", "Justify"}};
  return fixed_action("align-" + std::string(side), std::string(kLabels.at(side)),
                      SetBlockAttr{Region::kBody, blocks, "align", std::string(side)});
}

// Everything of the document the tree reads, read once.
struct Reading {
  // Held for as long as the builder lives, because `notable` points into it.
  fm::BlockList blocks;  // the model's shared snapshot, not a copy
  // The blocks that make nodes of their own (images, cells, headings) or use a style,
  // in order: one walk over a long document instead of one per kind of node.
  std::vector<const fm::Block*> notable;
  std::vector<fm::Comment> comments;
  std::vector<fm::TrackedChange> changes;
  std::vector<fm::Note> notes;
  std::vector<fm::Bookmark> bookmarks;
  std::vector<std::string> styles;
};

// Builds one tree and is then dropped. It keeps references to the view and the document, so both
// must outlive the call to build().
class TreeBuilder {
 public:
  TreeBuilder(const WordProcessorView& view, const crdt::Document& doc) : view_(view), doc_(doc) {}

  // Uses the caller's model when one is passed and otherwise opens its own, kept in `opened` so
  // that it lasts through all the steps. If opening or reading fails, the result is still a usable
  // root that has just the actions from add_view_actions. The steps after read() rely on the
  // contents of r_, so they can't be moved ahead of it.
  Resource build(fm::Model* kept) {
    Resource root = node("document", "document", "Document");
    add_view_actions(root);
    std::optional<fm::Model> opened;
    if (!kept) {
      auto model = fm::open(doc_);
      if (!model) return root;
      opened.emplace(std::move(model).value());
    }
    fm::Model& model = kept ? *kept : *opened;
    if (!read(model)) return root;
    add_search_results(root);
    add_document_actions(root);
    add_review(root, model);
    add_revisions(root);
    add_notes_and_bookmarks(root);
    add_styles(root, model);
    add_images(root);
    add_tables(root);
    add_sections(root);
    return root;
  }

 private:
  // Fills r_ from the model and returns false when the blocks can't be materialized, before any
  // other list is read.
  bool read(fm::Model& model) {
    auto blocks = fm::materialize(doc_, model);
    if (!blocks) return false;
    r_.blocks = std::move(blocks).value();
    // The pointers are taken after the list has been moved into r_, so they refer to the blocks
    // that the builder keeps.
    for (const fm::Block& b : r_.blocks) {
      const std::string_view kind = b.kind;
      if (!b.style().empty() || kind == fm::kImage || kind == fm::kCell || kind == fm::kHeading) {
        r_.notable.push_back(&b);
      }
    }
    r_.comments = fm::comments(doc_, model);
    r_.changes = fm::tracked_changes(doc_, model);
    r_.notes = fm::notes(doc_, model);
    r_.bookmarks = fm::bookmarks(doc_, model);
    r_.styles = fm::style_ids(doc_, model);
    return true;
  }

  // Steps that need only the view: the root's requests and the selection.
  void add_view_actions(Resource& root) {
    root.with_action(file_request("open", "Open document", FileRequest::kOpen))
        .with_action(file_request("save", "Save document", FileRequest::kSave))
        .with_action(file_request("save-as", "Save document as", FileRequest::kSaveAs))
        .with_action(ui_request("find", "Find in document", Find{}))
        .with_action(ui_request("zoom-in", "Zoom in", ZoomIn{}))
        .with_action(ui_request("zoom-out", "Zoom out", ZoomOut{}))
        .with_action(ui_request("zoom-reset", "Reset zoom to 100%", ZoomReset{}))
        .with_action(ui_request("spellcheck", "Toggle spellcheck", ToggleSpellcheck{}))
        .with_action(ui_request("markup", "Toggle review markup", ToggleMarkup{}))
        .with_action(ui_request("styles", "Toggle styles panel", ToggleStyles{}))
        .with_action(ui_request("ruler", "Toggle ruler", ToggleRuler{}))
        .with_action(ui_request("outline", "Toggle outline", ToggleOutline{}))
        .with_action(ui_request("history", "Toggle history", ToggleHistory{}))
        .with_action(
            fixed_action("insert-table", "Insert table", InsertTable{view_.anchor_block, 2, 2}));
    // A link needs text to sit on, so the action is offered only with selected spans. The encoder
    // copies the region and the spans and doesn't depend on the view still being there when it is
    // invoked.
    if (!view_.selected_spans.empty()) {
      root.with_action(ActionSpec(
          "set-hyperlink", "Add or change hyperlink",
          "Web URL (https://… or mailto:…) or #bookmark",
          {text_param("target",
                      "A safe external URL, mail address, or document-local #bookmark target",
                      true)},
          std::string(kActionType),
          [region = view_.region, spans = view_.selected_spans](const ActionArgs& args) {
            return encode_set_hyperlink(args, region, spans);
          }));
    }
    // Everything below needs a selection. This return must stay after the actions that don't, or
    // they would vanish whenever there is only a caret.
    if (!view_.selection) return;
    const Selection& sel = *view_.selection;
    // Shared by the root's "replace-selection" and the selection node's "replace": both encode the
    // same range and differ in id and wording.
    auto replace = [&](std::string id, std::string description, std::string summary) {
      return ActionSpec(std::move(id), "Replace selection", std::move(summary),
                        {text_param("text", std::move(description), true)},
                        std::string(kActionType),
                        [sel, region = view_.region](const ActionArgs& args) {
                          return encode_replace(args, sel, region);
                        });
    };
    root.with_action(replace("replace-selection",
                             "Text that replaces the current selection (empty deletes it)",
                             "Replacement text for the selected document range"));
    // A comment is anchored to one range within one body block, so a selection across blocks, an
    // empty one or one whose start lies after its end doesn't get this action.
    if (view_.region == Region::kBody && sel.start_block == sel.end_block && sel.start < sel.end) {
      root.with_action(ActionSpec(
          "add-comment", "Add comment", "Comment text and author for the selected text",
          {text_param("author", "Comment author", true), text_param("text", "Comment text", true),
           text_param("date", "ISO-8601 comment date", false)},
          std::string(kActionType),
          [sel](const ActionArgs& args) { return encode_add_comment(args, sel); }));
    }
    // The id spells out both ends, so a different selection gives a different node: from offset 2
    // of block a to offset 5 of block b it ends in "selection:a:2:b:5".
    root.with_child(node("selection:" + sel.start_block + ":" + std::to_string(sel.start) + ":" +
                             sel.end_block + ":" + std::to_string(sel.end),
                         "selection", "Current selection")
                        .with_action(replace("replace", "Replacement text",
                                             "Replacement text for this exact selection")));
  }

  void add_search_results(Resource& root) {
    if (view_.search_hits.empty()) return;
    Resource results = node("search-results", "search-results", "Search results");
    std::set<std::tuple<std::string, uint64_t, uint64_t>> seen;
    for (const Span& hit : view_.search_hits) {
      // The limit counts distinct hits. Repeated ones are skipped below without using it up, and
      // skipping them also keeps two children from having the same id.
      if (seen.size() == kMaxSearchHits) break;
      if (!seen.emplace(hit.block, hit.start, hit.end).second) continue;
      std::string text;
      // The offsets are unsigned, so a hit whose start lies after its end would wrap around in the
      // subtraction. Such a hit, or one in a block that no longer exists, keeps an empty text and
      // is labelled "Empty match".
      if (const fm::Block* block = find_block(hit.block); block && hit.start <= hit.end) {
        text = std::string(folio::utf8::substr(block->text, hit.start, hit.end - hit.start));
      }
      results.with_child(
          node("search-hit:" + hit.block + ":" + std::to_string(hit.start) + ":" +
                   std::to_string(hit.end),
               "search-hit", resource_label(text, "Empty match"))
              .with_action(go_to("go-to", "Go to result", hit.block, hit.start, hit.end)));
    }
    root.with_child(std::move(results));
  }

  void add_document_actions(Resource& root) {
    // This encoder keeps a pointer to the document instead of a copy, so the document must outlive
    // the returned tree for as long as the action can be invoked. The anchor and caret are copied.
    root.with_action(
        ActionSpec(
            "place-image", "Place image", "Image content produced by the preceding action",
            {text_param("value", std::string(vorn_actions::resource::kContentHashDescription),
                        true)},
            std::string(kActionType),
            [doc = &doc_, anchor = view_.anchor_block, caret = view_.caret_offset](
                const ActionArgs& args) { return encode_place_image(args, *doc, anchor, caret); })
            .with_description(
                "Place the single content result of the immediately preceding action at the "
                "caret"));
    root.with_action(
        fixed_action("insert-page-break", "Insert page break",
                     InsertPageBreak{Region::kBody, view_.anchor_block, view_.caret_offset}));
    for (std::string_view side : {"left", "center", "right", "justify"}) {
      root.with_action(align(side, view_.selected_blocks));
    }
  }

  void add_review(Resource& root, fm::Model& model) {
    // The review node exists when there is a comment or a tracked change; accepting or rejecting
    // all is added only when there are changes to settle.
    if (r_.comments.empty() && r_.changes.empty()) return;
    Resource review = node("review", "review", "Review");
    if (!r_.changes.empty()) {
      review.with_action(fixed_action("accept-all", "Accept all changes", AcceptChanges{}))
          .with_action(fixed_action("reject-all", "Reject all changes", RejectChanges{}));
    }
    for (const fm::Comment& c : r_.comments) review.with_child(comment(c, model));
    for (const fm::TrackedChange& change : r_.changes) {
      const char* what = change.kind == fm::ChangeKind::kInsertion ? "Insertion" : "Deletion";
      review.with_child(
          node("change:" + change.id, "change",
               std::string(what) + " by " + resource_label(change.author, "Unknown author"))
              .with_action(fixed_action("accept", "Accept change", AcceptChanges{change.id}))
              .with_action(fixed_action("reject", "Reject change", RejectChanges{change.id})));
    }
    root.with_child(std::move(review));
  }

  // Joins the comment's texts with single spaces for the label and adds the replies as children.
  // The jump to the commented text is left out when the comment has no anchor, while resolving and
  // replying stay available.
  Resource comment(const fm::Comment& c, fm::Model& model) {
    std::string text;
    for (const auto& t : c.texts) text += (text.empty() ? "" : " ") + t;
    Resource out = node("comment:" + c.id, "comment",
                        "Comment by " + resource_label(c.author, "Unknown author") + ": " +
                            resource_label(text, "Empty comment"));
    out.with_action(fixed_action("resolve", "Resolve comment", ResolveComment{c.id}));
    if (c.anchor) {
      out.with_action(go_to("go-to-anchor", "Go to commented text", c.anchor->block,
                            c.anchor->start, c.anchor->end));
    }
    out.with_action(ActionSpec(
        "reply", "Reply to comment", "Reply text and author, stored in the shared comment thread",
        {text_param("author", "Reply author", true), text_param("text", "Reply text", true),
         text_param("date", "ISO-8601 reply date", false)},
        std::string(kActionType),
        [id = c.id](const ActionArgs& args) { return encode_reply(args, id); }));
    for (const fm::Reply& reply : fm::comment_replies(doc_, model, c.id)) {
      // The comment's id is part of the reply's node id, which keeps replies of different comments
      // apart even if their own ids coincide.
      out.with_child(node("comment-reply:" + c.id + ":" + reply.id, "comment-reply",
                          "Reply by " + resource_label(reply.author, "Unknown author") + ": " +
                              resource_label(reply.text, "Empty reply")));
    }
    return out;
  }

  void add_revisions(Resource& root) {
    size_t total = 0;
    auto versions = folio::history::newest_versions(doc_, kMaxRevisions, total);
    if (versions.empty()) return;
    Resource revisions = node("revisions", "revisions", "Revision history");
    // Just the newest versions are returned, but they are numbered by their place in the whole
    // history. With 12 versions in total and 5 returned, `first` is 7, so the list runs from index
    // 7, labelled "Revision 8" when it has no message, to index 11.
    const size_t first = total - versions.size();
    for (size_t j = 0; j < versions.size(); ++j) {
      const auto& v = versions[j];
      const size_t i = first + j;
      std::string label =
          v.message ? resource_label(*v.message, "Revision") : "Revision " + std::to_string(i + 1);
      revisions.with_child(item_node("revision", v.hash, "revision", std::move(label))
                               .with_action(ui_request("show", "Show revision", ShowRevision{i})));
    }
    root.with_child(std::move(revisions));
  }

  void add_notes_and_bookmarks(Resource& root) {
    if (!r_.notes.empty()) {
      Resource notes = node("notes", "notes", "Notes");
      for (const fm::Note& n : r_.notes) {
        notes.with_child(
            node("note:" + n.id, "note", n.marker + ": " + resource_label(n.text, "Empty note")));
      }
      root.with_child(std::move(notes));
    }
    if (!r_.bookmarks.empty()) {
      Resource bookmarks = node("bookmarks", "bookmarks", "Bookmarks");
      for (const fm::Bookmark& b : r_.bookmarks) {
        bookmarks.with_child(node("bookmark:" + b.name, "bookmark", b.name));
      }
      root.with_child(std::move(bookmarks));
    }
  }

  void add_styles(Resource& root, fm::Model& model) {
    // Groups block ids by the style they use in one pass, so that each "delete" action below can
    // name the blocks affected without searching the document again.
    std::map<std::string, std::vector<std::string>, std::less<>> users;
    for (const fm::Block* block : r_.notable) {
      const fm::Block& b = *block;
      if (!b.style().empty()) users[std::string(b.style())].push_back(b.id);
    }
    Resource styles = node("styles", "styles", "Paragraph styles");
    for (const std::string& id : r_.styles) {
      // The value is read now and its opposite is fixed in the action, so invoking it twice from
      // the same tree sets the same value twice instead of switching back.
      const bool bold = fm::style_flag(doc_, model, id, "bold");
      Resource style = item_node("style", id, "style", id);
      style.with_action(fixed_action("toggle-bold", bold ? "Remove bold" : "Make bold",
                                     SetStyleProperty{id, "bold", !bold}));
      // Built-in styles can be changed but get no delete action. A custom style that no block uses
      // is deleted with an empty block list.
      if (!is_builtin_style(id)) {
        auto it = users.find(id);
        style.with_action(fixed_action(
            "delete", "Delete style",
            DeleteStyle{id, it == users.end() ? std::vector<std::string>{} : it->second}));
      }
      styles.with_child(std::move(style));
    }
    root.with_child(std::move(styles));
  }

  void add_images(Resource& root) {
    for (const fm::Block* block : r_.notable) {
      const fm::Block& b = *block;
      if (b.kind != fm::kImage) continue;
      // A missing crop counts as 0 and stored values are brought into 0..9500, so the sums below
      // stay small whatever the document holds.
      auto crop = [&](std::string_view key) {
        return std::clamp<int64_t>(b.attrs.integer(key).value_or(0), 0, 9500);
      };
      const int64_t l = crop("crop_left"), t = crop("crop_top"), r = crop("crop_right"),
                    bt = crop("crop_bottom");
      Resource image = item_node("image", b.id, "image", "Image");
      image.with_action(fixed_action("delete", "Delete image", RemoveBlocks{{b.id}}));
      // The inset adds 250 to each side, or 500 to each opposite pair. A pair at 8500 may still
      // grow to 9000; at 8501 the action is no longer offered.
      if (l + r < 8501 && t + bt < 8501) {
        image.with_action(fixed_action("crop-inset", "Crop image by 5%",
                                       SetImageCrop{b.id, l + 250, t + 250, r + 250, bt + 250}));
      }
      // Offered only when some side is cropped after clamping, since otherwise it would change
      // nothing.
      if (l || t || r || bt) {
        image.with_action(fixed_action("reset-crop", "Reset crop", SetImageCrop{b.id, 0, 0, 0, 0}));
      }
      image
          .with_action(fixed_action("free-position", "Place freely on page",
                                    SetImagePlacement{b.id, "page", "none", 0, 0, 0}))
          .with_action(fixed_action("flow-left", "Wrap text on right",
                                    SetImagePlacement{b.id, "paragraph", "left", 0, 0, 0}))
          .with_action(fixed_action("flow-right", "Wrap text on left",
                                    SetImagePlacement{b.id, "paragraph", "right", 0, 0, 0}));
      root.with_child(std::move(image));
    }
  }

  // A cell block with its coordinates, read once.
  struct Cell {
    const fm::Block* block;
    int64_t row, col;
  };

  void add_tables(Resource& root) {
    // The map sorts by table id, so the order in which tables first appear in the document is kept
    // separately here.
    std::vector<std::string> order;
    std::map<std::string, std::vector<Cell>, std::less<>> cells;
    for (const fm::Block* block : r_.notable) {
      const fm::Block& b = *block;
      if (b.kind != fm::kCell) continue;
      auto table = b.attrs.text("table");
      // A cell that names no table can't be grouped and is left out of the tree.
      if (!table) continue;
      auto [it, fresh] = cells.try_emplace(std::string(*table));
      if (fresh) order.push_back(it->first);
      it->second.push_back(
          {&b, b.attrs.integer("row").value_or(0), b.attrs.integer("col").value_or(0)});
    }
    for (const std::string& id : order) {
      const std::vector<Cell>& of_table = cells.find(id)->second;
      int64_t rows = 0, cols = 0;
      // The size comes from the largest coordinates, not from the number of cells, so gaps in the
      // grid don't matter. Cells reaching row 1 and column 2 give 2 rows and 3 columns, and the
      // append actions insert at 2 and 3, just past the end.
      for (const Cell& c : of_table) {
        rows = std::max(rows, c.row + 1);
        cols = std::max(cols, c.col + 1);
      }
      Resource table = item_node("table", id, "table", "Table");
      table
          .with_action(fixed_action("append-row", "Add row",
                                    EditTable{id, InsertRow{static_cast<uint64_t>(rows)}}))
          .with_action(fixed_action("append-column", "Add column",
                                    EditTable{id, InsertColumn{static_cast<uint64_t>(cols)}}))
          .with_action(fixed_action("delete", "Delete table", EditTable{id, Delete{}}));
      for (const Cell& c : of_table) table.with_child(cell(id, c));
      root.with_child(std::move(table));
    }
  }

  Resource cell(const std::string& table, const Cell& c) {
    // Negative coordinates name no row or column; the check refuses them as stale.
    const auto urow = static_cast<uint64_t>(std::max<int64_t>(c.row, 0));
    const auto ucol = static_cast<uint64_t>(std::max<int64_t>(c.col, 0));
    // The label counts from one while the actions use the stored zero-based coordinates: row 0,
    // column 2 reads "Cell 1, 3". Going to a cell covers its whole text, from 0 to its character
    // count.
    return item_node("cell", c.block->id, "table-cell",
                     "Cell " + std::to_string(c.row + 1) + ", " + std::to_string(c.col + 1))
        .with_action(fixed_action("delete-row", "Delete row", EditTable{table, DeleteRow{urow}}))
        .with_action(
            fixed_action("delete-column", "Delete column", EditTable{table, DeleteColumn{ucol}}))
        .with_action(go_to("go-to", "Go to cell", c.block->id, 0, c.block->chars));
  }

  // Makes one node per heading, each of whose alignment actions touches that heading alone and not
  // the text below it.
  void add_sections(Resource& root) {
    for (const fm::Block* block : r_.notable) {
      const fm::Block& b = *block;
      if (b.kind != fm::kHeading) continue;
      Resource section = item_node("section", b.id, "section", resource_label(b.text, "Heading"));
      for (std::string_view side : {"left", "center", "right"}) {
        section.with_action(align(side, {b.id}));
      }
      root.with_child(std::move(section));
    }
  }

  // Gives null for an id that isn't in the snapshot, which callers have to check.
  const fm::Block* find_block(const std::string& id) const { return r_.blocks.find(id); }

  const WordProcessorView& view_;
  const crdt::Document& doc_;
  Reading r_;
};

}  // namespace

// Folds each run of white space to one space, drops it at both ends and limits the length. Up to
// 48 characters are kept whole; a longer text is cut to 45 plus an ellipsis. Text that is empty or
// only white space gives the fallback.
std::string resource_label(std::string_view text, std::string_view fallback) {
  constexpr size_t kMaxChars = 48, kKeptChars = 45;
  std::string folded;
  size_t chars = 0;  // in `folded` and the word being read
  size_t word = 0;   // where the word being read starts
  bool in_word = false;
  size_t pos = 0;
  // Past the longest label kept whole the rest cannot show: a long message stops here.
  while (pos < text.size() && chars <= kMaxChars) {
    const size_t start = pos;
    const auto byte = static_cast<unsigned char>(text[pos]);
    bool white;
    if (byte < 0x80) {
      ++pos;
      white = byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
    } else {
      // decode_next moves `pos` past the whole character, which is why `start` was saved first: it
      // marks where the word before this character ends.
      white = vorn::text::is_white_space(vorn::utf8::decode_next(text, pos));
    }
    if (white) {
      if (in_word) folded.append(text.substr(word, start - word));
      in_word = false;
      continue;
    }
    // A space is added and counted only once another word begins, so trailing white space can't
    // push a text of exactly 48 characters over the limit.
    if (!in_word && !folded.empty()) {
      folded += ' ';
      ++chars;
    }
    if (!in_word) word = start;
    in_word = true;
    ++chars;
  }
  // Adds the word still being read, whether the text ended there or the loop stopped within it at
  // the limit.
  if (in_word) folded.append(text.substr(word, pos - word));
  if (folded.empty()) return std::string(fallback);
  if (chars <= kMaxChars) return folded;
  return std::string(vorn::text::take_chars(folded, kKeptChars)) + "…";
}

// Fills the gaps in what the user interface reports. Without a focused block the first block in
// document order becomes the anchor, and without selected blocks the anchor stands in for them. If
// the document doesn't open or has no blocks, the anchor stays empty and no block is added.
WordProcessorView make_view(const std::optional<std::string>& focus,
                            const std::vector<std::string>& blocks, const std::vector<Span>& spans,
                            const std::optional<Selection>& selection, uint64_t caret_offset,
                            Region region, const crdt::Document& doc) {
  WordProcessorView view;
  if (focus) {
    view.anchor_block = *focus;
  } else if (auto model = fm::open(doc)) {
    auto order = fm::blocks_in_order(doc, *model);
    if (!order.empty()) view.anchor_block = order.front();
  }
  view.selected_blocks = blocks;
  if (view.selected_blocks.empty() && !view.anchor_block.empty()) {
    view.selected_blocks.push_back(view.anchor_block);
  }
  view.selected_spans = spans;
  view.selection = selection;
  view.caret_offset = caret_offset;
  view.region = region;
  return view;
}

bool claims_word_processor(const crdt::Document& doc) { return fm::open(doc).ok(); }

// Passing a model saves opening the document again; with null the builder opens it itself. The
// result holds exactly one root, even when the document can't be read.
std::vector<Resource> word_processor_resources(const WordProcessorView& view,
                                               const crdt::Document& doc, fm::Model* model) {
  std::vector<Resource> out;
  out.push_back(TreeBuilder(view, doc).build(model));
  return out;
}

// Finds the stored content that a selection stands for. The first image from the start block
// through the end block wins; failing that, the document's image is used if it has exactly one. An
// image without a blob gives no value, and no other image is tried in its place.
std::optional<std::string> word_processor_denoted_content(const std::optional<Selection>& selection,
                                                          const crdt::Document& doc) {
  auto model = fm::open(doc);
  if (!model) return std::nullopt;
  auto blocks = fm::materialize(doc, *model);
  if (!blocks) return std::nullopt;
  const fm::Block* chosen = nullptr;
  if (selection) {
    bool inside = false;
    for (const fm::Block& b : *blocks) {
      inside = inside || b.id == selection->start_block;
      // Tested before the end of the selection, so that an image that is itself the last selected
      // block still counts.
      if (inside && std::string_view(b.kind) == fm::kImage) {
        chosen = &b;
        break;
      }
      if (inside && b.id == selection->end_block) break;
    }
  }
  if (!chosen) {
    size_t images = 0;
    for (const fm::Block& b : *blocks) {
      // The first image is remembered but counting goes on, because a second one makes the choice
      // ambiguous and the result is then dropped.
      if (std::string_view(b.kind) == fm::kImage && images++ == 0) chosen = &b;
    }
    if (images != 1) chosen = nullptr;
  }
  auto blob = chosen ? chosen->attrs.text("blob") : std::nullopt;
  if (!blob || blob->empty()) return std::nullopt;
  return std::string(*blob);
}

}  // namespace word_processor
