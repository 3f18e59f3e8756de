#include "host/folio/model.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "host/folio/history.h"
#include "host/folio/model_cache.h"
#include "host/folio/slot_table.h"
#include "host/folio/test_util.h"

namespace folio::model {
namespace {

using crdt::ObjId;
using crdt::ObjType;
using crdt::ScalarValue;
using folio::testing::Fixture;

// A handle opened again takes the schema's objects the last open read, so each case
// checks that what it writes is seen.
TEST(Styles, AFlagIsTrueOnlyForALiveStyleHoldingTrue) {
  Fixture f;
  auto style = [&](std::string_view id, AttrValue bold) {
    Attrs props;
    props.set("bold", std::move(bold));
    ASSERT_TRUE(f.mut.set_style(id, props).ok());
  };
  style("bold", true);
  style("plain", false);
  style("spelt", std::string("true"));
  style("gone", true);
  ASSERT_TRUE(f.mut.tombstone_style("gone").ok());
  for (auto [id, bold] : {std::pair{"bold", true},
                          {"plain", false},
                          {"spelt", false},
                          {"gone", false},
                          {"unknown", false}}) {
    EXPECT_EQ(style_flag(f.doc, f.model, id, "bold"), bold) << id;
    auto props = style_props(f.doc, f.model, id);
    EXPECT_EQ(props && props->flag("bold").value_or(false), bold) << id;
  }
}

TEST(Open, AgainSeesEveryChangeToTheSchema) {
  struct Case {
    const char* what;
    std::function<void(crdt::Document&)> write;
    const char* cause;  // empty when the document still opens
  } cases[] = {
      {"a removed region", [](crdt::Document& d) { (void)d.delete_key(ObjId::root(), "body"); },
       "its \"body\" is missing or not a map"},
      {"a removed order list",
       [](crdt::Document& d) {
         auto body = d.get(ObjId::root(), "body");
         (void)d.delete_key(body->obj_id(), "order");
       },
       "body: its \"order\" is missing or not a list"},
      {"a changed marker",
       [](crdt::Document& d) {
         auto marker = d.get(ObjId::root(), "folio");
         (void)d.put(marker->obj_id(), "schema", ScalarValue::str("other"));
       },
       "the root has no \"folio\" schema marker"},
      {"a write elsewhere",
       [](crdt::Document& d) { (void)d.put(ObjId::root(), "x", ScalarValue::str("y")); }, ""},
  };
  for (const Case& c : cases) {
    for (bool committed : {false, true}) {
      crdt::Document doc = *create_document(crdt::ActorId("a"));
      ASSERT_TRUE(open(doc).ok());
      c.write(doc);
      if (committed) doc.commit(0, std::nullopt);
      auto m = open(doc);
      EXPECT_EQ(m.ok() ? "" : m.error().chain(), c.cause) << c.what;
      if (committed) continue;
      // Rolled back, the document reads as before.
      doc.rollback();
      EXPECT_TRUE(open(doc).ok()) << c.what;
    }
  }
}

TEST(Open, AgainAfterAReplacedRegionUsesItsNewObjects) {
  crdt::Document doc = *create_document(crdt::ActorId("a"));
  ASSERT_TRUE(open(doc).ok());
  auto body = *doc.put_object(ObjId::root(), "body", ObjType::kMap);
  auto order = *doc.put_object(body, "order", ObjType::kList);
  (void)*doc.put_object(body, "blocks", ObjType::kMap);
  doc.commit(0, std::nullopt);
  auto m = open(doc);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->region(Region::kBody).order, order);
}

TEST(Open, RefusesDocumentsWithoutTheSchema) {
  crdt::Document empty;
  crdt::Document chat;
  ASSERT_TRUE(chat.put(ObjId::root(), "seeded", ScalarValue::boolean(true)).ok());
  crdt::Document photos;
  ASSERT_TRUE(photos.put_object(ObjId::root(), "photos_library", ObjType::kMap).ok());
  // A full schema with one region map taken out: the refusal has to name the key, not call the
  // document empty or foreign.
  crdt::Document broken = *create_document(crdt::ActorId("a"));
  ASSERT_TRUE(broken.delete_key(ObjId::root(), "body").ok());

  struct Case {
    const crdt::Document* doc;
    const char* cause;
  } cases[] = {{&empty, "the document is empty"},
               {&chat, "it is a chat document"},
               {&photos, "it is a photos document"},
               {&broken, "its \"body\" is missing or not a map"}};
  for (const Case& c : cases) {
    auto m = open(*c.doc);
    ASSERT_FALSE(m.ok()) << c.cause;
    EXPECT_EQ(m.error().chain(), c.cause);
  }
}

// Finding a block by id answers alike from the model's index (the current listing) and
// by walking (a snapshot the document has moved on from), and from a copied document.
TEST(Materialize, FindsBlocksByIdInCurrentAndOlderSnapshots) {
  Fixture f;
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(f.add("block " + std::to_string(i)));
  BlockList before = *materialize(f.doc, f.model);
  ASSERT_TRUE(f.mut.tombstone_block_in(Region::kBody, ids[1]).ok());
  auto inserted = f.mut.insert_block(ids[3], kParagraph);
  ASSERT_TRUE(inserted.ok());
  BlockList after = *materialize(f.doc, f.model);
  crdt::Document copy = f.doc;
  Model copy_model = *open(copy);
  BlockList copied = *materialize(copy, copy_model);

  for (const BlockList* list : {&before, &after, &copied}) {
    for (size_t i = 0; i < list->size(); ++i) {
      EXPECT_EQ(list->index_of((*list)[i].id), i);
      EXPECT_EQ(list->find((*list)[i].id), &(*list)[i]);
    }
    EXPECT_EQ(list->find("no such block"), nullptr);
  }
  EXPECT_EQ(before.index_of(ids[1]), 1u);
  EXPECT_EQ(after.find(ids[1]), nullptr);
  EXPECT_EQ(before.find(*inserted), nullptr);
  EXPECT_EQ(after.index_of(*inserted), 3u);
  EXPECT_EQ(after.index_of(ids[5]), 5u);
  // `before` was still held when the change was read: that read copied the listing.
  EXPECT_EQ(f.model.listing_copies(Region::kBody), 1u);
  ASSERT_TRUE(f.mut.splice_text(*inserted, 0, 0, "x").ok());
  before = after = BlockList();
  EXPECT_EQ(materialize(f.doc, f.model)->find(*inserted)->text, "x");
  EXPECT_EQ(f.model.listing_copies(Region::kBody), 1u);
}

TEST(Materialize, GivesLiveBlocksInOrderWithKindStyleAndAttributes) {
  Fixture f;
  std::string a = f.add("first");
  std::string c = f.add("third", kHeading);
  auto b = f.mut.insert_block(a, kListItem);
  ASSERT_TRUE(b.ok());
  ASSERT_TRUE(f.mut.splice_text(*b, 0, 0, "second").ok());
  ASSERT_TRUE(f.mut.stage_attr(*b, "style", std::string("list")).ok());
  ASSERT_TRUE(f.mut.stage_attr(c, "level", int64_t{2}).ok());
  std::string gone = f.add("removed");
  ASSERT_TRUE(f.mut.tombstone_block_in(Region::kBody, gone).ok());

  auto blocks = *materialize(f.doc, f.model);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].id, a);
  EXPECT_EQ(blocks[1].kind, kListItem);
  EXPECT_EQ(blocks[1].text, "second");
  EXPECT_EQ(blocks[1].style(), "list");
  EXPECT_EQ(blocks[2].attrs.integer("level"), 2);
  EXPECT_EQ(blocks_in_order(f.doc, f.model), (std::vector<std::string>{a, *b, c}));
  EXPECT_FALSE(block_text(f.doc, f.model, gone));
  EXPECT_TRUE(f.texts(Region::kHeader).empty());
}

// A peer of the fixture's document with its own handle.
struct Peer {
  explicit Peer(crdt::Document& of)
      : doc(of.fork()), model(*open(doc)), ids(seeded_id_gen(doc, model)), mut(doc, model, ids) {}
  // Declaration order matters: members are initialised in it, and the model, the id generator and
  // the mutator are each built from the ones above.
  crdt::Document doc;
  Model model;
  IdGen ids;
  DocMut mut;
};

TEST(Materialize, ReadsOnlyWrittenBlocksAfterLocalAndRemoteChanges) {
  Fixture f;
  std::string a = f.add("one");
  std::string b = f.add("two");
  f.doc.commit(1);
  ASSERT_TRUE(materialize(f.doc, f.model).ok());
  // Baseline: everything below must be served without another whole read of the body.
  const size_t full = f.model.full_rebuilds(Region::kBody);

  // Read back before the commit, so staged writes have to show.
  ASSERT_TRUE(f.mut.splice_text(a, 3, 0, "!").ok());
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"one!", "two"}));
  f.doc.commit(2);

  Peer peer(f.doc);
  ASSERT_TRUE(peer.mut.splice_text(a, 0, 1, "O").ok());
  auto c = peer.mut.insert_block(a, kHeading);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(peer.mut.splice_text(*c, 0, 0, "new").ok());
  ASSERT_TRUE(peer.mut.tombstone_block_in(Region::kBody, b).ok());
  ASSERT_TRUE(peer.mut.insert_block_in(Region::kHeader, "", kParagraph).ok());
  peer.doc.commit(3);
  ASSERT_TRUE(f.doc.merge(peer.doc).ok());
  // Splicing one character at 0 turns "one!" into "One!"; c follows a, and b is gone.
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"One!", "new"}));

  // Edits made around the model (straight on the text object), then taken back.
  auto text = block_obj(f.doc, f.model, a);
  ASSERT_TRUE(f.doc.splice_text(*text, 0, 0, ">").ok());
  EXPECT_EQ(f.texts()[0], ">One!");
  // The rollback removes the staged write, and the cached text that included it must go as well.
  f.doc.rollback();
  EXPECT_EQ(f.texts()[0], "One!");
  EXPECT_EQ(f.model.full_rebuilds(Region::kBody), full);

  // A block tombstoned by a peer without leaving the order list goes too.
  Peer late(f.doc);
  auto map = late.doc.get(late.model.region(Region::kBody).blocks, *c);
  // Only the flag is set; the id stays in the order list, so the block has to be dropped for its
  // tombstone.
  ASSERT_TRUE(late.doc.put(map->obj_id(), "tombstone", ScalarValue::boolean(true)).ok());
  late.doc.commit(4);
  ASSERT_TRUE(f.doc.merge(late.doc).ok());
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"One!"}));
  EXPECT_EQ(f.model.full_rebuilds(Region::kBody), full);
}

TEST(Materialize, ABlockAPeerMovedIsFoundAtItsNewPlace) {
  Fixture f;
  std::string a = f.add("a");
  f.add("b");
  ASSERT_TRUE(f.mut.insert_block(a, kParagraph).ok());  // remembers where "a" is listed
  f.doc.commit(1);

  Peer peer(f.doc);
  const crdt::ObjId order = peer.model.region(Region::kBody).order;
  // The list is a, new, b. Removing index 0 leaves two entries, so index 2 is the end: new, b, a.
  ASSERT_TRUE(peer.doc.delete_index(order, 0).ok());
  ASSERT_TRUE(peer.doc.insert(order, 2, ScalarValue::str(a)).ok());
  peer.doc.commit(2);
  ASSERT_TRUE(f.doc.merge(peer.doc).ok());

  // The position remembered for a is stale now; the insert must look it up anew to land behind the
  // moved entry.
  auto after = f.mut.insert_block(a, kParagraph);
  ASSERT_TRUE(after.ok()) << after.error().chain();
  ASSERT_TRUE(f.mut.splice_text(*after, 0, 0, "after a").ok());
  EXPECT_EQ(f.texts().back(), "after a");
}

// A peer put another id in the entry a block was listed at: the block is no longer
// listed, so nothing is placed after it and removing it leaves the entry alone.
TEST(Materialize, AnEntryAPeerOverwroteNoLongerPlacesItsOldBlock) {
  Fixture f;
  std::string a = f.add("a");
  std::string b = f.add("b");
  ASSERT_TRUE(f.mut.insert_block(a, kParagraph).ok());  // remembers where "a" is listed
  f.doc.commit(1);

  Peer peer(f.doc);
  const crdt::ObjId order = peer.model.region(Region::kBody).order;
  ASSERT_TRUE(peer.doc.put(order, 0, ScalarValue::str(b)).ok());
  peer.doc.commit(2);
  ASSERT_TRUE(f.doc.merge(peer.doc).ok());

  EXPECT_FALSE(f.mut.insert_block(a, kParagraph).ok());
  ASSERT_TRUE(f.mut.tombstone_block_in(Region::kBody, a).ok());
  EXPECT_EQ(f.texts(), (std::vector<std::string>{"b", ""}));
}

// Random structural edits, local and from a peer, some made straight on the order
// list (moves, repeated ids), while earlier reads may still be held: the cached
// blocks always equal a fresh read of a copy.
void random_edit(crdt::Document& doc, Model& model, DocMut& mut, std::mt19937& rng,
                 bool repeats = true) {
  auto blocks = *materialize(doc, model);
  const crdt::ObjId order = model.region(Region::kBody).order;
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const std::string some = blocks.empty() ? "" : blocks[pick(blocks.size())].id;
  const size_t listed = doc.length(order);
  switch (pick(repeats ? 7 : 6)) {
    case 0:
    case 1: {
      auto id = mut.insert_block(some, kParagraph);
      ASSERT_TRUE(id.ok()) << id.error().chain();
      ASSERT_TRUE(mut.splice_text(*id, 0, 0, "n" + std::to_string(pick(1000))).ok());
      // Right after `some` where it is listed once (after a repeated id it may follow any
      // of its entries), however the list around it was edited.
      const auto entries = doc.list_string_views(order);
      if (std::count(entries.begin(), entries.end(), std::optional<std::string_view>(some)) < 2) {
        const std::vector<std::string> now = blocks_in_order(doc, model);
        const auto after = std::find(now.begin(), now.end(), some);
        const size_t at = after == now.end() ? 0 : static_cast<size_t>(after - now.begin()) + 1;
        ASSERT_LT(at, now.size());
        EXPECT_EQ(now[at], *id);
      }
      break;
    }
    case 2:
      if (!some.empty()) {
        ASSERT_TRUE(mut.tombstone_block_in(Region::kBody, some).ok());
      }
      break;
    case 3:
      if (!some.empty()) {
        ASSERT_TRUE(mut.splice_text(some, 0, 0, "e").ok());
      }
      break;
    case 4:  // a move: the id leaves its place and is listed elsewhere
      if (listed > 1) {
        const size_t from = pick(listed);
        auto id = doc.get(order, from);
        ASSERT_TRUE(doc.delete_index(order, from).ok());
        ASSERT_TRUE(doc.insert(order, pick(listed), id->scalar()).ok());
      }
      break;
    case 5:  // an entry dropped from the list alone: its block is no longer listed
      if (listed > 0) {
        ASSERT_TRUE(doc.delete_index(order, pick(listed)).ok());
      }
      break;
    default:  // the same id listed twice: only its first place counts
      if (!some.empty()) {
        ASSERT_TRUE(doc.insert(order, pick(listed + 1), ScalarValue::str(some)).ok());
      }
      break;
  }
}

std::vector<std::pair<std::string, std::string>> ids_and_texts(const BlockList& blocks) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Block& b : blocks) out.emplace_back(b.id, b.text);
  return out;
}

TEST(Materialize, StaysEqualToAFreshReadThroughRandomLocalAndRemoteEdits) {
  Fixture f;
  for (int i = 0; i < 40; ++i) f.add("b" + std::to_string(i));
  f.doc.commit(1);
  std::mt19937 rng(7);
  std::vector<BlockList> held;
  for (int round = 0; round < 150; ++round) {
    if (rng() % 3 == 0) {
      Peer peer(f.doc);
      for (int k = 0; k < 3; ++k) random_edit(peer.doc, peer.model, peer.mut, rng);
      peer.doc.commit(2 + round);
      ASSERT_TRUE(f.doc.merge(peer.doc).ok());
    } else {
      random_edit(f.doc, f.model, f.mut, rng);
      if (rng() % 2 == 0) f.doc.commit(2 + round);
    }
    if (rng() % 4 == 0) held.push_back(*materialize(f.doc, f.model));
    if (held.size() > 3) held.erase(held.begin());
    crdt::Document copy = f.doc;
    Model fresh = *open(copy);
    const BlockList now = *materialize(f.doc, f.model);
    ASSERT_EQ(ids_and_texts(now), ids_and_texts(*materialize(copy, fresh))) << "round " << round;
    for (size_t k = 0; k < now.size(); ++k)
      ASSERT_EQ(now.index_of(now[k].id), k) << "round " << round;
    EXPECT_FALSE(now.index_of("never-listed"));
  }
  EXPECT_GT(f.model.partial_rebuilds(Region::kBody), 0u);
}

// The same with every edit committed, so order changes are patched in place: the
// patched list equals a fresh read, and patching is what happened most of the time.
// An id listed twice ends patching for good, so only the last rounds repeat ids.
TEST(Materialize, PatchedOrderEqualsAFreshReadThroughRandomCommittedEdits) {
  for (unsigned seed : {1u, 2u, 3u}) {
    Fixture f;
    for (int i = 0; i < 60; ++i) f.add("b" + std::to_string(i));
    f.doc.commit(1);
    std::mt19937 rng(seed);
    std::vector<BlockList> held;
    for (int round = 0; round < 200; ++round) {
      if (rng() % 3 == 0) {
        Peer peer(f.doc);
        // The bound is drawn again at each check: the first edit is certain, a second follows with
        // chance 2/3, a third after that with 1/3, and a fourth cannot happen.
        for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) {
          random_edit(peer.doc, peer.model, peer.mut, rng, round > 180);
        }
        peer.doc.commit(2 + round);
        // Sends just the changes f.doc lacks, computed from its heads, so remote edits arrive by a
        // path other than merge.
        ASSERT_TRUE(f.doc.apply_incremental(peer.doc.save_after(f.doc.heads())).ok());
      } else {
        random_edit(f.doc, f.model, f.mut, rng, round > 180);
        f.doc.commit(2 + round);
      }
      if (rng() % 5 == 0) held.push_back(*materialize(f.doc, f.model));
      if (held.size() > 2) held.erase(held.begin());
      crdt::Document copy = f.doc;
      Model fresh = *open(copy);
      ASSERT_EQ(ids_and_texts(*materialize(f.doc, f.model)),
                ids_and_texts(*materialize(copy, fresh)))
          << "seed " << seed << " round " << round;
      // Ids looked up after a patch are where a fresh read puts them (now and then: the
      // staged insert sends the next read to the walk).
      auto blocks = *materialize(f.doc, f.model);
      if (round % 10 == 9 && !blocks.empty()) {
        const std::string& last = blocks.back().id;
        auto after = f.mut.insert_block(last, kParagraph);
        ASSERT_TRUE(after.ok()) << after.error().chain();
        EXPECT_EQ(materialize(f.doc, f.model)->back().id, *after);
        // Takes the staged probe out again, so later rounds still start from committed state.
        f.doc.rollback();
      }
    }
    auto cache = std::dynamic_pointer_cast<detail::Cache>(f.doc.derived());
    ASSERT_TRUE(cache);
    // More than 50 patches over 200 rounds per seed, even though the rounds after 180 may repeat
    // ids.
    EXPECT_GT(cache->region(Region::kBody).order_deltas(), 50u) << "seed " << seed;
  }
}

TEST(Materialize, HandlesOnOneDocumentShareWhatWasRead) {
  Fixture f;
  f.add("one");
  f.doc.commit(1);
  ASSERT_TRUE(materialize(f.doc, f.model).ok());
  Model second = *open(f.doc);
  EXPECT_EQ(materialize(f.doc, second)->front().text, "one");
  EXPECT_EQ(second.full_rebuilds(Region::kBody), f.model.full_rebuilds(Region::kBody));

  // A copy of the document keeps nothing of the original's cache.
  crdt::Document copy = f.doc;
  Model on_copy = *open(copy);
  EXPECT_EQ(materialize(copy, on_copy)->front().text, "one");
  EXPECT_EQ(on_copy.full_rebuilds(Region::kBody), 1u);
}

TEST(Materialize, HandlesAHundredThousandParagraphs) {
  Fixture f;
  for (int i = 0; i < 100'000; ++i) {
    auto id = f.mut.append_block_in(Region::kBody, kParagraph);
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(f.mut.splice_text(*id, 0, 0, "p" + std::to_string(i)).ok());
  }
  f.doc.commit(1);
  auto blocks = *materialize(f.doc, f.model);
  ASSERT_EQ(blocks.size(), 100'000u);
  EXPECT_EQ(blocks[99'999].text, "p99999");
}

// Random entries and removals (slots reused, erased entries piling up, growth) find
// what a map of the same entries finds, in a table grown from empty and in one sized
// up front for the count (two thirds full, so erased entries soon force a rehash).
TEST(SlotTable, FindsWhatAMapOfTheSameEntriesFinds) {
  for (size_t reserved : {0, 3000}) {
    SCOPED_TRACE(reserved);
    detail::SlotTable table;
    table.reserve(reserved);
    std::map<std::string, uint32_t> expected;
    std::vector<std::string> id_of_slot;
    std::vector<uint32_t> free;
    auto id_of = [&](uint32_t slot) -> std::optional<std::string_view> { return id_of_slot[slot]; };
    std::mt19937 rng(5);
    for (int round = 0; round < 20000; ++round) {
      const std::string id = "id-" + std::to_string(rng() % 3000);
      if (auto it = expected.find(id); it != expected.end()) {
        ASSERT_EQ(table.find(id, id_of), it->second);
        if (rng() % 2 == 0) continue;
        ASSERT_TRUE(table.erase(it->second));
        EXPECT_FALSE(table.erase(it->second));
        free.push_back(it->second);
        id_of_slot[it->second].clear();
        expected.erase(it);
        ASSERT_FALSE(table.find(id, id_of));
        continue;
      }
      ASSERT_FALSE(table.find(id, id_of)) << id;
      uint32_t slot = static_cast<uint32_t>(id_of_slot.size());
      if (!free.empty()) {
        slot = free.back();
        free.pop_back();
      } else {
        id_of_slot.emplace_back();
      }
      id_of_slot[slot] = id;
      table.insert(id, slot);
      expected[id] = slot;
    }
    EXPECT_EQ(table.size(), expected.size());
    for (const auto& [id, slot] : expected) EXPECT_EQ(table.find(id, id_of), slot);
    table.clear();
    EXPECT_FALSE(table.find(expected.begin()->first, id_of));
  }
}

TEST(IdGen, NeverRepeatsAcrossActorsOrAfterWrites) {
  Fixture f;
  IdGen a("616c696365", 7), b("626f62", 7);
  EXPECT_NE(a.mint(), b.mint());
  IdGen first = seeded_id_gen(f.doc, f.model);
  std::string minted = first.mint();
  f.add("x");
  IdGen second = seeded_id_gen(f.doc, f.model);
  EXPECT_NE(second.mint(), minted);
  EXPECT_NE(IdGen::with_random_seed("61").mint(), IdGen::with_random_seed("61").mint());
}

TEST(Genesis, TwoDocumentsCreatedApartMergeIntoOneSchema) {
  crdt::Document a = *create_document(crdt::ActorId("alice"));
  crdt::Document b = *create_document(crdt::ActorId("bob"));
  // Both start from the identical genesis change, hence equal heads although the actors differ;
  // that makes the body one object that a merge can combine.
  EXPECT_EQ(a.heads(), b.heads());
  Model ma = *open(a), mb = *open(b);
  IdGen ia = seeded_id_gen(a, ma), ib = seeded_id_gen(b, mb);
  DocMut wa(a, ma, ia), wb(b, mb, ib);
  ASSERT_TRUE(wa.append_block_in(Region::kBody, kParagraph).ok());
  ASSERT_TRUE(wb.append_block_in(Region::kBody, kParagraph).ok());
  a.commit(1);
  b.commit(1);
  ASSERT_TRUE(a.merge(b).ok());
  EXPECT_EQ(materialize(a, ma)->size(), 2u);
  EXPECT_FALSE(init_schema(a).ok());
}

}  // namespace
}  // namespace folio::model
