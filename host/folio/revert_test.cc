/*
 * Exercises stage_revert on small documents: edits are committed as the agent, usually followed by
 * a person's edits, then the agent's change hashes are reverted and the visible blocks, texts,
 * marks, attributes and settings are compared. Doc holds the shared state, one document whose
 * actor is switched before each group of edits. Order matters, since each commit yields the hash a
 * later undo takes, and stage_revert refuses a document with uncommitted edits. An undo is itself
 * a commit, so its hash can be undone in turn, which several tests use to bring the run's effect
 * back.
 */
#include "host/folio/revert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "host/folio/test_util.h"

namespace folio::revert {
namespace {

using folio::testing::Fixture;
using model::Region;

// The person writes as "alice" (the fixture's actor); a run writes as "agent".
struct Doc : Fixture {
  // Makes `edits` as the agent, committed as one change.
  crdt::ChangeHash run(const std::function<void()>& edits) { return as("agent", edits); }
  crdt::ChangeHash person(const std::function<void()>& edits) { return as("alice", edits); }
  // An ASSERT that fails inside `edits` leaves only the lambda, so the commit below still runs
  // with whatever was staged until then. A commit that gives no hash fails the test and yields a
  // default hash, so callers can go on without a check.
  crdt::ChangeHash as(const char* actor, const std::function<void()>& edits) {
    EXPECT_TRUE(doc.set_actor(crdt::ActorId(std::string(actor))).ok());
    edits();
    auto hash = doc.commit(1);
    EXPECT_TRUE(hash);
    return hash ? *hash : crdt::ChangeHash();
  }
  // Reverts `changes` and commits the revert; its hash.
  crdt::ChangeHash undo(const std::vector<crdt::ChangeHash>& changes, RevertOptions options = {},
                        RevertResult* out = nullptr) {
    EXPECT_TRUE(doc.set_actor(crdt::ActorId(std::string("agent"))).ok());
    auto result = stage_revert(doc, changes, options);
    // The error chain is read only when the expectation fails, so a good result is never asked for
    // its error.
    EXPECT_TRUE(result.ok()) << result.error().chain();
    // On failure `out` keeps what the caller had in it; a fresh RevertResult then still looks as
    // if nothing was left unreverted, and only the expectation above shows the failure.
    if (out && result.ok()) *out = *result;
    auto hash = doc.commit(2);
    // Unlike as(), a missing hash is not reported here; the caller gets a default one.
    return hash ? *hash : crdt::ChangeHash();
  }
  std::vector<crdt::Mark> marks(const std::string& block) {
    // `block` must be in the document, as the lookup is dereferenced unchecked.
    return doc.marks(*model::block_obj(doc, model, block));
  }
  std::vector<std::pair<std::string, std::string>> kinds_and_texts() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const model::Block& b : *model::materialize(doc, model)) out.push_back({b.kind, b.text});
    return out;
  }
};

TEST(Revert, TableRowAddedThenPersonTypesElsewhere) {
  Doc d;
  std::string intro = d.add("Intro");
  std::string first = d.add("Name: Role", model::kListItem);
  std::string second = d.add("Ada: Engineer", model::kListItem);
  std::string instruction = d.add("Claude: make a table");
  auto before = d.kinds_and_texts();

  std::vector<crdt::ChangeHash> run;
  run.push_back(d.run([&] {
    // Each cell goes in after the one before it, so the four land row by row behind `second`:
    // (0,0), (0,1), (1,0), (1,1).
    std::string after = second;
    for (int row = 0; row < 2; ++row) {
      for (int col = 0; col < 2; ++col) {
        after = *d.mut.insert_block(after, model::kCell);
        ASSERT_TRUE(d.mut.stage_attr(after, "table", std::string("t1")).ok());
        ASSERT_TRUE(d.mut.stage_attr(after, "row", int64_t{row}).ok());
        ASSERT_TRUE(d.mut.stage_attr(after, "col", int64_t{col}).ok());
        ASSERT_TRUE(d.mut.splice_text(after, 0, 0, "cell").ok());
      }
    }
  }));
  // A second change of the same run: both hashes go to one undo, which has to drop the cells and
  // bring back the list items together.
  run.push_back(d.run([&] {
    ASSERT_TRUE(d.mut.tombstone_block_in(Region::kBody, first).ok());
    ASSERT_TRUE(d.mut.tombstone_block_in(Region::kBody, second).ok());
    ASSERT_TRUE(d.mut.tombstone_block_in(Region::kBody, instruction).ok());
  }));
  d.person([&] { ASSERT_TRUE(d.mut.splice_text(intro, 5, 0, " and more").ok()); });

  RevertResult result;
  d.undo(run, {.keep_block = instruction}, &result);
  // `instruction` was added last, so it is the last entry of the expected list.
  before.erase(before.end() - 1);  // the instruction stays gone
  before[0].second = "Intro and more";
  EXPECT_EQ(d.kinds_and_texts(), before);
  EXPECT_TRUE(result.unreverted.empty());
}

TEST(Revert, ABlockTheRunInsertedStaysWithThePersonsWordsOnly) {
  Doc d;
  std::string image = d.add("", model::kImage);
  std::string caption;
  auto run = d.run([&] {
    caption = *d.mut.insert_block(image, model::kParagraph);
    ASSERT_TRUE(d.mut.splice_text(caption, 0, 0, "Figure 1").ok());
    ASSERT_TRUE(d.mut.stage_mark(caption, 0, 8, "author", std::string("Claude")).ok());
  });
  std::string empty_one;
  // Nobody types into this block, so the undo takes it away, while `caption` stays for the
  // person's words; with the image that leaves two blocks.
  auto other = d.run([&] { empty_one = *d.mut.insert_block(caption, model::kParagraph); });
  // "Figure 1" is 8 characters, so the person types right at the end of the run's text and of its
  // mark, where the mark could spread to the new words.
  d.person([&] { ASSERT_TRUE(d.mut.splice_text(caption, 8, 0, ": a cat").ok()); });

  d.undo({run, other});
  auto blocks = *model::materialize(d.doc, d.model);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].id, caption);
  EXPECT_EQ(blocks[1].text, ": a cat");
  EXPECT_TRUE(d.marks(caption).empty());
}

TEST(Revert, DeletedTextComesBackAtItsPlaceWithItsMarks) {
  Doc d;
  std::string p = d.add("The quick brown fox");
  // Covers "quick" at 4 to 8 but not the space at 9, which the run deletes along with the word and
  // which must come back unmarked.
  d.person([&] { ASSERT_TRUE(d.mut.stage_mark(p, 4, 9, "bold", true).ok()); });
  auto run = d.run([&] {
    ASSERT_TRUE(d.mut.splice_text(p, 4, 6, "").ok());  // "The brown fox"
    ASSERT_TRUE(d.mut.splice_text(p, 13, 0, " jumps").ok());
  });
  d.person([&] {
    ASSERT_TRUE(d.mut.splice_text(p, 4, 0, "big ").ok());  // "The big brown fox jumps"
    ASSERT_TRUE(d.mut.splice_text(p, 0, 0, "> ").ok());
  });

  d.undo({run});
  EXPECT_EQ(*model::block_text(d.doc, d.model, p), "> The big quick brown fox");
  // "> The big " is 10 characters, so the put-back "quick" takes 10 to 14 and the end, 15, is
  // exclusive.
  EXPECT_EQ(d.marks(p),
            (std::vector<crdt::Mark>{{10, 15, "bold", crdt::ScalarValue::boolean(true)}}));
}

TEST(Revert, UndoOfAnUndoGivesBackTheRun) {
  Doc d;
  std::string a = d.add("alpha beta");
  std::string b = d.add("gamma");
  std::string c = d.add("delta", model::kListItem);
  // One change touches each kind of content: text, mark, block kind, attribute, block removal,
  // block insertion and document setting.
  auto run = d.run([&] {
    ASSERT_TRUE(d.mut.splice_text(a, 6, 4, "BETA!").ok());
    ASSERT_TRUE(d.mut.stage_mark(a, 0, 5, "italic", true).ok());
    ASSERT_TRUE(d.mut.set_kind(b, model::kHeading).ok());
    ASSERT_TRUE(d.mut.stage_attr(b, "level", int64_t{1}).ok());
    ASSERT_TRUE(d.mut.tombstone_block_in(Region::kBody, c).ok());
    std::string n = *d.mut.insert_block(b, model::kParagraph);
    ASSERT_TRUE(d.mut.splice_text(n, 0, 0, "new words").ok());
    ASSERT_TRUE(d.mut.set_meta_str("page_margin_top", "72").ok());
  });
  const std::string after_run = d.doc.debug_dump();
  auto after_run_blocks = d.kinds_and_texts();
  auto after_run_marks = d.marks(a);

  auto undo = d.undo({run});
  EXPECT_EQ(d.kinds_and_texts(),
            (std::vector<std::pair<std::string, std::string>>{
                {"paragraph", "alpha beta"}, {"paragraph", "gamma"}, {"list_item", "delta"}}));
  EXPECT_TRUE(d.marks(a).empty());
  EXPECT_FALSE(model::meta_str(d.doc, d.model, "page_margin_top"));
  EXPECT_FALSE((*model::materialize(d.doc, d.model))[1].attrs.integer("level"));

  // Compares what is visible, not element ids: text put back by a revert consists of new elements,
  // so the ids differ from those after the run.
  d.undo({undo});
  EXPECT_EQ(d.kinds_and_texts(), after_run_blocks);
  EXPECT_EQ(d.marks(a), after_run_marks);
  EXPECT_EQ(model::meta_str(d.doc, d.model, "page_margin_top"), "72");
  EXPECT_EQ((*model::materialize(d.doc, d.model))[1].attrs.integer("level"), 1);
}

// A change may also carry an agent's own bookkeeping under a root key of its own (a run
// journal, later removed): the revert takes back the content only, and so does the
// revert of that revert.
TEST(Revert, BookkeepingOutsideTheSchemaIsLeftAlone) {
  Doc d;
  std::string a = d.add("alpha");
  crdt::ObjId journal;
  auto run = d.run([&] {
    journal = *d.doc.put_object(crdt::ObjId::root(), "agent_runs", crdt::ObjType::kMap);
    auto steps = *d.doc.put_object(journal, "run-1", crdt::ObjType::kList);
    ASSERT_TRUE(d.doc.insert_object(steps, 0, crdt::ObjType::kMap).ok());
    ASSERT_TRUE(d.mut.splice_text(a, 5, 0, " beta").ok());
  });
  // A separate change that is not handed to the undo, so the reverted change refers to a journal
  // entry that is already gone.
  d.as("agent", [&] { ASSERT_TRUE(d.doc.delete_key(journal, "run-1").ok()); });

  RevertResult first;
  auto undo = d.undo({run}, {}, &first);
  EXPECT_EQ(d.kinds_and_texts()[0].second, "alpha");
  EXPECT_TRUE(first.unreverted.empty());
  RevertResult second;
  d.undo({undo}, {}, &second);
  EXPECT_EQ(d.kinds_and_texts()[0].second, "alpha beta");
  EXPECT_TRUE(second.unreverted.empty());
}

TEST(Revert, AValueChangedSinceIsLeftAndNamed) {
  Doc d;
  std::string image = d.add("", model::kImage);
  auto run = d.run([&] {
    ASSERT_TRUE(d.mut.stage_attr(image, "width", int64_t{300}).ok());
    ASSERT_TRUE(d.mut.stage_attr(image, "height", int64_t{200}).ok());
    ASSERT_TRUE(d.mut.set_meta_str("page_margin_left", "36").ok());
  });
  d.person([&] {
    // Only `width` and the margin are overwritten after the run; `height` still holds the run's
    // value, so it alone is taken back.
    ASSERT_TRUE(d.mut.stage_attr(image, "width", int64_t{640}).ok());
    ASSERT_TRUE(d.mut.set_meta_str("page_margin_left", "40").ok());
  });

  RevertResult result;
  d.undo({run}, {}, &result);
  const model::Block block = (*model::materialize(d.doc, d.model))[0];
  EXPECT_EQ(block.attrs.integer("width"), 640);
  EXPECT_FALSE(block.attrs.integer("height"));
  std::vector<std::string> named;
  for (const Unreverted& item : result.unreverted) {
    named.push_back(describe(item));
    if (item.where == Unreverted::Where::kBlock) {
      EXPECT_EQ(item.block, image);
    }
  }
  // Sorted so that the check does not depend on the order in which items are reported.
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named,
            (std::vector<std::string>{"the setting page_margin_left", "the width of a block"}));
}

TEST(Revert, RefusesChangesTheDocumentDoesNotHoldAndStagesNothing) {
  Doc d;
  std::string p = d.add("text");
  auto run = d.run([&] { ASSERT_TRUE(d.mut.splice_text(p, 0, 4, "").ok()); });
  crdt::Document other = *model::create_document(crdt::ActorId(std::string("bob")));
  auto foreign = stage_revert(other, {run});
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().message(), "the document does not hold change " + run.to_hex());
  EXPECT_FALSE(other.has_pending());

  // Well-formed hex that names no change here. The known `run` comes first in the list, so a
  // revert that staged as it went would leave pending writes behind.
  crdt::ChangeHash unknown = *crdt::ChangeHash::from_hex(std::string(64, 'a'));
  EXPECT_FALSE(stage_revert(d.doc, {run, unknown}).ok());
  EXPECT_FALSE(d.doc.has_pending());

  // Left uncommitted on purpose: a pending edit alone makes the revert of a known change fail.
  // This has to come last, as it would break the has_pending check above.
  ASSERT_TRUE(d.mut.splice_text(p, 0, 0, "x").ok());
  EXPECT_FALSE(stage_revert(d.doc, {run}).ok());
}

// Random person edits after a run: undo keeps every character the person typed and none
// of the run's, and undoing the undo gives back the document as it was before it. The original text
// is lower case, the run types digits, the person upper case.
TEST(Revert, RandomPersonEditsAfterARunSurviveTheUndo) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) {
      // With n == 0 the upper bound n - 1 would wrap around to the largest size_t.
      return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(rng);
    };
    Doc d;
    std::vector<std::string> original = {"alpha beta", "gamma delta epsilon", "zeta", "eta theta"};
    for (const std::string& t : original) d.add(t);

    auto run = d.run([&] {
      for (int i = 0; i < 6; ++i) {
        // Read again on each pass, because the previous edit may have changed the block list and
        // the lengths the positions are drawn from.
        auto blocks = *model::materialize(d.doc, d.model);
        const model::Block& b = blocks[pick(blocks.size())];
        switch (pick(4)) {
          case 0:
            ASSERT_TRUE(d.mut.splice_text(b.id, pick(b.chars + 1), 0, "123").ok());
            break;
          case 1: {
            size_t at = pick(b.chars + 1);
            // The deletion is cut at the end of the block: with 4 characters and `at` 3 it removes
            // 1, and with `at` 4 it removes none and only inserts.
            ASSERT_TRUE(d.mut.splice_text(b.id, at, std::min<size_t>(3, b.chars - at), "45").ok());
            break;
          }
          case 2: {
            auto n = *d.mut.insert_block(b.id, model::kParagraph);
            ASSERT_TRUE(d.mut.splice_text(n, 0, 0, "6789").ok());
            break;
          }
          default:
            // Keeps at least one block, since both loops index into the list and need one to pick.
            if (blocks.size() > 1) {
              ASSERT_TRUE(d.mut.tombstone_block_in(Region::kBody, b.id).ok());
            }
        }
      }
    });
    size_t typed = 0;
    for (int i = 0; i < 8; ++i) {
      d.person([&] {
        auto blocks = *model::materialize(d.doc, d.model);
        const model::Block& b = blocks[pick(blocks.size())];
        // One to three copies of a single capital, such as "BBB".
        std::string word(1 + pick(3), static_cast<char>('A' + pick(26)));
        ASSERT_TRUE(d.mut.splice_text(b.id, pick(b.chars + 1), 0, word).ok());
        typed += word.size();
      });
    }

    const auto before_undo = d.kinds_and_texts();
    auto undo = d.undo({run});
    size_t upper = 0;
    std::vector<std::string> lower_texts;
    for (const model::Block& b : *model::materialize(d.doc, d.model)) {
      std::string lower;
      for (char c : b.text) {
        ASSERT_FALSE(c >= '0' && c <= '9') << b.text;
        if (c >= 'A' && c <= 'Z') {
          ++upper;
        } else {
          lower += c;
        }
      }
      // A block the run inserted survives when the person typed in it, but holds capitals only.
      // Such blocks are skipped so that the rest can be matched one to one with `original`, which
      // also checks the order of the blocks.
      if (!lower.empty()) lower_texts.push_back(lower);
    }
    EXPECT_EQ(upper, typed);
    EXPECT_EQ(lower_texts, original);
    d.undo({undo});
    EXPECT_EQ(d.kinds_and_texts(), before_undo);
  }
}

}  // namespace
}  // namespace folio::revert
