/*
 * Checks the edit layer by staging edits through the fixture's `mut` and reading them back with
 * the model's free functions. Each test, and each table case of the tracked-change test, builds
 * its own fixture, so no state passes between them. None of the tests calls commit itself: the
 * edits they check are read straight after being staged. Refusals are checked through the returned
 * status and, in the first test, also through the number of pending ops.
 */
#include "host/folio/doc_mut.h"

#include <gtest/gtest.h>

#include "host/folio/blobstore.h"
#include "host/folio/test_util.h"

namespace folio::model {
namespace {

using folio::testing::Fixture;

// The pending-op count is taken after the setup edits, so the final comparison proves that the
// refused calls staged nothing, not even a partial edit.
TEST(DocMut, RefusesUnknownBlocksAndPositionsPastTheEnd) {
  Fixture f;
  std::string a = f.add("abc");
  std::string gone = f.add("gone");
  ASSERT_TRUE(f.mut.tombstone_block_in(Region::kBody, gone).ok());
  size_t before = f.doc.pending_ops();

  EXPECT_FALSE(f.mut.splice_text("nope", 0, 0, "x").ok());
  EXPECT_FALSE(f.mut.splice_text(gone, 0, 0, "x").ok());
  // "abc" ends at position 3, so 4 is the first position past the end.
  EXPECT_FALSE(f.mut.splice_text(a, 4, 0, "x").ok());
  // The id is live in the Body, but blocks are looked up per region, so the Header does not know
  // it.
  EXPECT_FALSE(f.mut.splice_text_in(Region::kHeader, a, 0, 0, "x").ok());
  EXPECT_FALSE(f.mut.insert_block(gone, kParagraph).ok());
  // An empty range is refused even though position 2 exists; the next call fails because its end,
  // 4, lies past the length 3.
  EXPECT_FALSE(f.mut.stage_mark(a, 2, 2, "bold", true).ok());
  EXPECT_FALSE(f.mut.stage_mark(a, 1, 4, "bold", true).ok());
  EXPECT_FALSE(f.mut.tombstone_style("no-such-style").ok());
  EXPECT_EQ(f.doc.pending_ops(), before);
}

TEST(DocMut, EditsTextKindAttributesAndMarksOfARegion) {
  Fixture f;
  auto h = *f.mut.insert_block_in(Region::kHeader, "", kParagraph);
  // Positions count characters, not UTF-8 bytes: "héllo" is 5 characters but 6 bytes, so deleting
  // 5 from position 6 removes exactly that word.
  ASSERT_TRUE(f.mut.splice_text_in(Region::kHeader, h, 0, 0, "Title héllo").ok());
  ASSERT_TRUE(f.mut.splice_text_in(Region::kHeader, h, 6, 5, "wörld").ok());
  ASSERT_TRUE(f.mut.set_kind(h, kHeading, Region::kHeader).ok());
  ASSERT_TRUE(f.mut.stage_attr(h, "align", std::string("center"), Region::kHeader).ok());
  ASSERT_TRUE(f.mut.stage_mark(h, 0, 5, "bold", true, Region::kHeader).ok());
  // "Title wörld" has 11 characters, so 11 puts the field at the very end. Its placeholder
  // character brings the block to 12.
  ASSERT_TRUE(f.mut.insert_page_number_field(Region::kHeader, h, 11).ok());

  auto blocks = *materialize_region(f.doc, f.model, Region::kHeader);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].kind, kHeading);
  EXPECT_EQ(blocks[0].text, std::string("Title wörld") + kFieldChar);
  EXPECT_EQ(blocks[0].chars, 12u);
  EXPECT_EQ(blocks[0].attrs.text("align"), "center");
  auto marks = f.doc.marks(*f.mut.region_text_obj(Region::kHeader, h));
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].name, "bold");
  EXPECT_EQ(marks[1].name, "field");
  EXPECT_EQ(marks[1].start, 11u);
  // The Body must stay empty, which shows that none of the region arguments above fell back to the
  // default.
  EXPECT_TRUE(materialize(f.doc, f.model)->empty());
}

TEST(DocMut, StylesMergePropertiesAndTombstone) {
  Fixture f;
  Attrs props;
  props.set("bold", true);
  ASSERT_TRUE(f.mut.set_style("quote", props).ok());
  // "quote" comes from the genesis with bold off and a name. Setting only bold must turn it on and
  // leave the name in place.
  EXPECT_EQ(style_props(f.doc, f.model, "quote")->flag("bold"), true);
  EXPECT_EQ(style_props(f.doc, f.model, "quote")->text("name"), "Quote");

  ASSERT_TRUE(f.mut.set_style("fancy", props).ok());
  // The genesis writes eight styles and "fancy" is the ninth; the tombstone brings the list back
  // to eight.
  EXPECT_EQ(style_ids(f.doc, f.model).size(), 9u);
  ASSERT_TRUE(f.mut.tombstone_style("fancy").ok());
  EXPECT_TRUE(style_is_tombstoned(f.doc, f.model, "fancy"));
  EXPECT_EQ(style_ids(f.doc, f.model).size(), 8u);
}

// The range 2 to 4 covers "cd". Accepting an insertion or rejecting a deletion keeps it, and the
// other two combinations leave "abef".
TEST(DocMut, TrackedChangesSettleByKind) {
  struct Case {
    ChangeKind kind;
    bool accept;
    const char* text;
  } cases[] = {{ChangeKind::kInsertion, true, "abcdef"},
               {ChangeKind::kInsertion, false, "abef"},
               {ChangeKind::kDeletion, true, "abef"},
               {ChangeKind::kDeletion, false, "abcdef"}};
  for (const Case& c : cases) {
    Fixture f;
    std::string b = f.add("abcdef");
    auto id = f.mut.insert_tracked_change(Region::kBody, b, 2, 4, c.kind, "ann", "2026-12-01");
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(change_range(f.doc, f.model, *id), (TextSpan{b, 2, 4}));
    ASSERT_EQ(tracked_changes(f.doc, f.model).size(), 1u);
    ASSERT_TRUE((c.accept ? f.mut.accept_change(*id) : f.mut.reject_change(*id)).ok());
    EXPECT_EQ(*block_text(f.doc, f.model, b), c.text);
    EXPECT_TRUE(change_ids(f.doc, f.model).empty());
    // Settling removes the record, so the same id cannot be settled twice.
    EXPECT_FALSE(f.mut.accept_change(*id).ok());
  }
}

TEST(DocMut, CommentsCarryTextAnchorAndReplies) {
  Fixture f;
  std::string b = f.add("some text");
  auto c = *f.mut.insert_comment("ann", "2026-12-01");
  auto cb = *f.mut.insert_comment_block(c, "", kParagraph);
  ASSERT_TRUE(f.mut.splice_comment_text(c, cb, 0, 0, "why?").ok());
  // Reading the anchor back needs both the block id in the comment's map and a mark in that
  // block's text, so this call has to leave both. Characters 0 to 4 are "some".
  ASSERT_TRUE(f.mut.add_comment_mark(b, 0, 4, c).ok());
  auto r = *f.mut.add_comment_reply(c, "bob", "", "because");

  auto all = comments(f.doc, f.model);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].author, "ann");
  EXPECT_EQ(all[0].texts, std::vector<std::string>{"why?"});
  EXPECT_EQ(all[0].anchor, (TextSpan{b, 0, 4}));
  EXPECT_EQ(comment_reply_ids(f.doc, f.model, c), std::vector<std::string>{r});
  EXPECT_EQ(comment_replies(f.doc, f.model, c)[0].text, "because");

  ASSERT_TRUE(f.mut.delete_comment_reply(c, r).ok());
  ASSERT_TRUE(f.mut.tombstone_comment(c).ok());
  EXPECT_TRUE(comments(f.doc, f.model).empty());
  // comment_reply_ids does not look at tombstones, so an empty list means that the deleted reply
  // is no longer an entry of the thread.
  EXPECT_TRUE(comment_reply_ids(f.doc, f.model, c).empty());
  EXPECT_FALSE(f.mut.add_comment_reply(c, "bob", "", "late").ok());
}

TEST(DocMut, NotesBookmarksSettingsAndBlobs) {
  Fixture f;
  std::string b = f.add("text");
  auto n = *f.mut.insert_note("1", "a note");
  ASSERT_TRUE(f.mut.set_bookmark("intro", b, 2).ok());
  // "text" has 4 characters, so position 5 is refused, and the only bookmark read back below is
  // "intro".
  EXPECT_FALSE(f.mut.set_bookmark("far", b, 5).ok());
  ASSERT_TRUE(f.mut.set_meta_str("page_margin_top", "72").ok());
  std::vector<uint8_t> bytes = {1, 2, 3};
  auto hash = *f.mut.put_blob(bytes);

  EXPECT_EQ(notes(f.doc, f.model)[0].id, n);
  EXPECT_EQ(notes(f.doc, f.model)[0].text, "a note");
  EXPECT_EQ(bookmarks(f.doc, f.model)[0].at, 2);
  EXPECT_EQ(meta_str(f.doc, f.model, "page_margin_top"), "72");
  EXPECT_EQ(hash, blobstore::hash_bytes(bytes));
  EXPECT_EQ(blobstore::get(f.doc, hash), bytes);
  // Storing the same bytes again succeeds and gives the same hash, because blobs are keyed by
  // content.
  EXPECT_EQ(*f.mut.put_blob(bytes), hash);
}

}  // namespace
}  // namespace folio::model
