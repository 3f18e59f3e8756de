/*
 * Builds small documents in memory, asks the catalogue for their resource tree and compares ids,
 * labels, action order and encoded payloads with literal expectations. A tree test gets its view
 * from view_of, passes it to word_processor_resources with the same document, and reads the result
 * flattened through ops or node by node through child_ids and action. To check what an action
 * does, invoke binds JSON arguments and runs the encoder; the payload is then decoded to a typed
 * value or compared as an error text. Two further tests cover denoted content and label folding
 * without a tree. No test shares a document with another.
 */
#include "apps/word-processor/src/catalogue.h"

#include <gtest/gtest.h>

#include "apps/word-processor/src/codec.h"
#include "apps/word-processor/src/limits.h"
#include "apps/word-processor/src/test_doc.h"
#include "host/actions/survey.h"
#include "host/folio/blobstore.h"
#include "host/folio/history.h"

namespace word_processor {
namespace {

using testing::TestDoc;
using vorn_actions::Resource;
namespace fm = folio::model;

// "resource#action" for every surveyed action, in survey order.
std::vector<std::string> ops(const std::vector<Resource>& tree) {
  std::vector<std::string> out;
  for (const auto& r : vorn_actions::door::survey(tree)) {
    out.push_back(r.resource_id + "#" + r.action_key);
  }
  return out;
}

// Lists direct children only, in tree order, so a table shows up here but its cells do not.
std::vector<std::string> child_ids(const Resource& r) {
  std::vector<std::string> out;
  for (const auto& c : r.children()) out.push_back(c.id());
  return out;
}

// Null stands for an action that is not offered, which lets tests use the result as a presence
// check. A caller that dereferences it directly relies on the key being there.
const vorn_actions::ActionSpec* action(const Resource& r, std::string_view key) {
  for (const auto& a : r.actions()) {
    if (a.id() == key) return &a;
  }
  return nullptr;
}

// EXPECT_TRUE records a failure but does not leave the function, so pass only arguments that bind;
// a test of refused arguments calls bind_json itself. A refusal by the encoder is different: it
// arrives as message text in the payload.
vorn_actions::EncodedAction invoke(const vorn_actions::ActionSpec& spec,
                                   const vorn_actions::Json& args) {
  auto bound = vorn_actions::params::bind_json(spec.params(), args);
  EXPECT_TRUE(bound.ok()) << bound.error().message();
  return spec.encode(*bound);
}

// Passing no focus and no blocks makes the first block the anchor, and the caret is fixed at 0.
// Expected payloads below that name the first block or offset 0 depend on this.
WordProcessorView view_of(const crdt::Document& doc, std::optional<Selection> selection = {},
                          std::vector<Span> spans = {}) {
  return make_view(std::nullopt, {}, spans, selection, 0, Region::kBody, doc);
}

TEST(WordProcessorCatalogue, BuildsTheTreeInItsFixedOrder) {
  TestDoc d;
  std::string p1 = d.add("First paragraph");
  d.add("Second paragraph");
  d.add("one", fm::kListItem);
  d.add("two", fm::kListItem);
  std::vector<std::string> cells;
  for (int r = 0; r < 2; ++r) {
    // Cells are added row by row, so cells[3] is row 1, column 1 counted from zero.
    for (int c = 0; c < 2; ++c) cells.push_back(d.add_cell("t1", r, c));
  }
  std::string image = d.add("", fm::kImage);
  std::string heading = d.add("  Results   and\tfindings ", fm::kHeading);
  d.doc.commit(0, "Build the draft");

  auto tree = word_processor_resources(view_of(d.doc), d.doc);
  ASSERT_EQ(tree.size(), 1u);
  const Resource& root = tree[0];
  EXPECT_EQ(root.id(), "word-processor.document");
  EXPECT_EQ(child_ids(root),
            (std::vector<std::string>{"word-processor.revisions", "word-processor.styles",
                                      "word-processor.image:" + image, "word-processor.table:t1",
                                      "word-processor.section:" + heading}));
  EXPECT_EQ(root.children().back().label(), "Results and findings");

  const std::string doc_id = "word-processor.document#";
  std::vector<std::string> expected;
  for (const char* key : {"open",       "save",         "save-as",     "find",
                          "zoom-in",    "zoom-out",     "zoom-reset",  "spellcheck",
                          "markup",     "styles",       "ruler",       "outline",
                          "history",    "insert-table", "place-image", "insert-page-break",
                          "align-left", "align-center", "align-right", "align-justify"}) {
    expected.push_back(doc_id + key);
  }
  // Revision hashes and style ids are read back from the document rather than written out, so this
  // part pins their order and their actions, not their values.
  const auto history = folio::history::versions(d.doc);
  for (const auto& v : history) expected.push_back("word-processor.revision:" + v.hash + "#show");
  for (const auto& style : fm::style_ids(d.doc, d.model)) {  // the genesis styles
    expected.push_back("word-processor.style:" + style + "#toggle-bold");
    // Delete is offered only where the DeleteStyle check could pass, since that check refuses
    // built-in styles.
    if (!is_builtin_style(style)) expected.push_back("word-processor.style:" + style + "#delete");
  }
  const std::string img = "word-processor.image:" + image + "#";
  for (const char* key : {"delete", "crop-inset", "free-position", "flow-left", "flow-right"}) {
    expected.push_back(img + key);
  }
  for (const char* key : {"append-row", "append-column", "delete"}) {
    expected.push_back(std::string("word-processor.table:t1#") + key);
  }
  for (const auto& c : cells) {
    for (const char* key : {"delete-row", "delete-column", "go-to"}) {
      expected.push_back("word-processor.cell:" + c + "#" + key);
    }
  }
  // A section offers three alignments; align-justify exists only on the root.
  for (const char* key : {"align-left", "align-center", "align-right"}) {
    expected.push_back("word-processor.section:" + heading + "#" + key);
  }
  EXPECT_EQ(ops(tree), expected);

  // The anchor is the first block: insert-table goes after it, alignment applies to it.
  EXPECT_EQ(decode_action(invoke(*action(root, "insert-table"), {}).payload).value(),
            WordProcessorAction(InsertTable{p1, 2, 2}));
  // Child 3 of the root is the table, after revisions, styles and the image. Its child 3 is the
  // cell stored at row 1, column 1, which the label counts from one.
  EXPECT_EQ(root.children()[3].children()[3].label(), "Cell 2, 2");
}

TEST(WordProcessorCatalogue, ANonDocumentYieldsTheRootWithItsViewActionsOnly) {
  crdt::Document chat;
  // The empty document has no block b1, so the selection resource and the last three root actions
  // come from the view alone.
  Selection sel{"b1", 0, "b1", 4};
  auto tree = word_processor_resources(view_of(chat, sel, {{"b1", 0, 4}}), chat);
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_FALSE(claims_word_processor(chat));
  EXPECT_EQ(child_ids(tree[0]), (std::vector<std::string>{"word-processor.selection:b1:0:b1:4"}));
  std::vector<std::string> keys;
  for (const auto& a : tree[0].actions()) keys.push_back(a.id());
  EXPECT_EQ(keys.size(), 17u);
  EXPECT_EQ(keys[14], "set-hyperlink");
  EXPECT_EQ(keys[15], "replace-selection");
  EXPECT_EQ(keys[16], "add-comment");
}

TEST(WordProcessorCatalogue, SelectionActionsFollowTheSelection) {
  TestDoc d;
  std::string a = d.add("alpha"), b = d.add("beta");
  // The root is copied out of the temporary vector by auto, so it stays valid after this
  // statement.
  auto no_selection = word_processor_resources(view_of(d.doc), d.doc)[0];
  EXPECT_FALSE(action(no_selection, "set-hyperlink"));
  EXPECT_FALSE(action(no_selection, "replace-selection"));

  // The selection runs from "alpha" into "beta". AddComment holds a single block with a start and
  // an end, so such a selection can be replaced but not commented on.
  auto across = word_processor_resources(view_of(d.doc, Selection{a, 2, b, 1}), d.doc)[0];
  EXPECT_TRUE(action(across, "replace-selection"));
  EXPECT_FALSE(action(across, "add-comment"));

  Selection sel{a, 1, a, 3};
  auto root = word_processor_resources(view_of(d.doc, sel, {{a, 1, 3}}), d.doc)[0];
  const auto& replace = *action(root.children()[0], "replace");
  // Empty text is a real value that must encode, unlike an absent text, which fails to bind.
  EXPECT_EQ(decode_action(invoke(replace, {{"text", ""}}).payload).value(),
            WordProcessorAction(ReplaceSelection{Region::kBody, a, 1, a, 3, ""}));
  auto missing = vorn_actions::params::bind_json(replace.params(), vorn_actions::Json::object());
  EXPECT_FALSE(missing.ok());  // the text is required before the encoder runs
  // Skipping the binding step shows that the encoder has its own guard and answers with a message
  // instead of an action.
  EXPECT_EQ(replace.encode({}).payload, "replacement text is required");

  const auto& link = *action(root, "set-hyperlink");
  // The target is trimmed before it is stored, and the marked range is the span handed to view_of.
  EXPECT_EQ(decode_action(invoke(link, {{"target", " https://example.org "}}).payload).value(),
            WordProcessorAction(
                SetMark{Region::kBody, {{a, 1, 3}}, "link", MarkValue("https://example.org"), {}}));
  EXPECT_EQ(invoke(link, {{"target", "http://example.org"}}).payload,
            "hyperlink target must use https:, mailto:, or #bookmark");

  const auto& comment = *action(root, "add-comment");
  EXPECT_EQ(decode_action(invoke(comment, {{"author", " Ann "}, {"text", "ok"}}).payload).value(),
            WordProcessorAction(AddComment{a, 1, 3, "Ann", "", "ok"}));
  // The author is trimmed to nothing. One message covers both the author and the text rule, so it
  // also mentions the text although "ok" is acceptable.
  EXPECT_EQ(invoke(comment, {{"author", "  "}, {"text", "ok"}}).payload,
            "comment author is required and comment text is too long");
}

TEST(WordProcessorCatalogue, RevisionsListTheLast64Changes) {
  TestDoc d;
  std::string a = d.add("x");
  d.doc.commit(0);
  for (int i = 0; i < 68; ++i) {
    (void)d.mut.splice_text(a, 0, 0, "y");
    // Only the final commit carries a message; the others must fall back to a numbered label.
    d.doc.commit(0, i == 67 ? std::optional<std::string>("Last edit") : std::nullopt);
  }
  ASSERT_EQ(folio::history::versions(d.doc).size(), 70u);  // genesis, blocks, 68 edits
  auto root = word_processor_resources(view_of(d.doc), d.doc)[0];
  const Resource& revisions = root.children()[0];
  // With 70 versions and a cap of 64, the six oldest drop out. The first one listed has index 6:
  // its label counts from one, "Revision 7", while ShowRevision carries the index 6 itself.
  ASSERT_EQ(revisions.children().size(), 64u);
  EXPECT_EQ(revisions.children()[0].label(), "Revision 7");
  EXPECT_EQ(revisions.children()[62].label(), "Revision 69");
  EXPECT_EQ(revisions.children()[63].label(), "Last edit");
  auto show = invoke(revisions.children()[0].actions()[0], {});
  EXPECT_EQ(decode_operation(show.payload).value(), WordProcessorOperation(ShowRevision{6}));
}

TEST(WordProcessorCatalogue, StylesImagesAndReviewCarryTheirRules) {
  TestDoc d;
  fm::Attrs bold;
  bold.set("bold", true);
  (void)d.mut.set_style("quote", bold);
  (void)d.mut.set_style("fancy", {});
  std::string a = d.add("styled text");
  (void)d.mut.stage_attr(a, "style", std::string("fancy"));
  // The crops set below total 8600 of the 9500 that the SetImageCrop check allows for a pair of
  // sides. The test expects crop-inset to be withheld at that point and reset-crop to appear.
  std::string wide = d.add("", fm::kImage);
  (void)d.mut.stage_attr(wide, "crop_left", int64_t{8000});
  (void)d.mut.stage_attr(wide, "crop_right", int64_t{600});
  (void)d.mut.add_comment_mark(a, 0, 6, *d.mut.insert_comment("", ""));
  (void)d.mut.insert_tracked_change(fm::Region::kBody, a, 0, 3, fm::ChangeKind::kDeletion, "Bo",
                                    "");
  auto root = word_processor_resources(view_of(d.doc), d.doc)[0];
  auto all = ops({root});
  auto has = [&](const std::string& op) {
    return std::find(all.begin(), all.end(), op) != all.end();
  };
  EXPECT_TRUE(has("word-processor.style:quote#toggle-bold"));
  EXPECT_FALSE(has("word-processor.style:quote#delete"));
  EXPECT_TRUE(has("word-processor.style:fancy#delete"));
  EXPECT_FALSE(has("word-processor.image:" + wide + "#crop-inset"));
  EXPECT_TRUE(has("word-processor.image:" + wide + "#reset-crop"));
  EXPECT_TRUE(has("word-processor.review#accept-all"));

  const Resource& review = root.children()[0];
  ASSERT_EQ(review.id(), "word-processor.review");
  ASSERT_EQ(review.children().size(), 2u);
  // The comment was stored with empty author and text, so both halves of the label are
  // placeholders. Comments come before tracked changes.
  EXPECT_EQ(review.children()[0].label(), "Comment by Unknown author: Empty comment");
  EXPECT_EQ(review.children()[1].label(), "Deletion by Bo");

  for (const auto& child : root.children()) {
    if (child.id() != "word-processor.styles") continue;
    for (const auto& style : child.children()) {
      if (style.id() != "word-processor.style:quote") continue;
      // The style already has bold set, so the toggle is worded as a removal.
      EXPECT_EQ(style.actions()[0].label(), "Remove bold");
    }
    for (const auto& style : child.children()) {
      if (style.id() != "word-processor.style:fancy") continue;
      // Index 1 is delete, after toggle-bold. Block a uses the style, so it has to be listed as a
      // fallback block.
      EXPECT_EQ(decode_action(invoke(style.actions()[1], {}).payload).value(),
                WordProcessorAction(DeleteStyle{"fancy", {a}}));
      EXPECT_TRUE(style.actions()[1].is_destructive());
    }
  }
}

TEST(WordProcessorCatalogue, PlaceImageTakesStoredContentOnly) {
  TestDoc d;
  std::string a = d.add("text");
  const std::vector<uint8_t> bytes = {7, 7, 7};
  std::string hash = *d.mut.put_blob(bytes);
  auto root = word_processor_resources(view_of(d.doc), d.doc)[0];
  const auto& place = *action(root, "place-image");
  ASSERT_TRUE(place.input().has_value());
  EXPECT_TRUE(place.input()->produced_content);
  // The argument is the hash, but the action carries the stored bytes, so the encoder must have
  // looked them up. Absent width and height stay absent.
  EXPECT_EQ(decode_action(invoke(place, {{"value", hash}}).payload).value(),
            WordProcessorAction(InsertImage{a, 0, bytes, std::nullopt, std::nullopt}));
  std::string unknown(64, 'a');
  EXPECT_EQ(invoke(place, {{"value", unknown}}).payload,
            "content `" + unknown + "` is not available on this machine");
}

TEST(WordProcessorCatalogue, DenotedContentIsTheOnlyImagesBlob) {
  TestDoc d;
  d.add("text");
  EXPECT_FALSE(word_processor_denoted_content(std::nullopt, d.doc));
  std::string one = d.add("", fm::kImage);
  (void)d.mut.stage_attr(one, "blob", std::string("h1"));
  EXPECT_EQ(word_processor_denoted_content(std::nullopt, d.doc), "h1");
  std::string two = d.add("", fm::kImage);
  (void)d.mut.stage_attr(two, "blob", std::string("h2"));
  // Two images and no selection leave no single answer, so nothing is returned.
  EXPECT_FALSE(word_processor_denoted_content(std::nullopt, d.doc));
  // An empty range is enough to name the image block.
  EXPECT_EQ(word_processor_denoted_content(Selection{two, 0, two, 0}, d.doc), "h2");
}

TEST(ResourceLabel, FoldsWhiteSpaceAndCapsAt48Characters) {
  EXPECT_EQ(resource_label("  a \n\t b  ", "x"), "a b");
  // The no-break space counts as white space too, so nothing is left and the fallback is used.
  EXPECT_EQ(resource_label(" \u00a0 ", "Empty note"), "Empty note");
  EXPECT_EQ(resource_label(std::string(48, 'e'), "x"), std::string(48, 'e'));
  EXPECT_EQ(resource_label(std::string(60, 'e'), "x"), std::string(45, 'e') + "…");
  std::string accented;
  // Each "é" takes two bytes in UTF-8. The 49 characters exceed the limit by one and are cut to 45
  // whole characters, so the limit cannot be counting bytes.
  for (int i = 0; i < 49; ++i) accented += "é";
  std::string kept;
  for (int i = 0; i < 45; ++i) kept += "é";
  EXPECT_EQ(resource_label(accented, "x"), kept + "…");
  // The limit counts the folded text: runs of white space count once, trailing none.
  EXPECT_EQ(resource_label(std::string(46, 'a') + " \n\t b \t ", "x"), std::string(46, 'a') + " b");
  // Folded, this is 47 letters, one space and "b", or 49 characters: one too many, so it is cut.
  EXPECT_EQ(resource_label(std::string(47, 'a') + "   b" + std::string(500, ' '), "x"),
            std::string(45, 'a') + "…");
  EXPECT_EQ(resource_label(std::string(47, 'a') + std::string(500, ' '), "x"),
            std::string(47, 'a'));
}

}  // namespace
}  // namespace word_processor
