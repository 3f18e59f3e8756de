/*
 * Renders a small document through PageView, changes it and checks which items the next message
 * names. One view is kept through each test, because a message only has meaning against the render
 * before it. Changes come both from the local document and from a forked replica.
 */
#include "tools/room/web/page_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/folio/test_util.h"

namespace vorn_room::web {
namespace {

namespace fm = folio::model;
using Json = nlohmann::json;

// A brief with a heading, a marked paragraph, a 2x2 table and a list item.
struct Brief : folio::testing::Fixture {
  // Cells are added row by row, so cells[3] is "r1c1" and cells.back() is the table's last cell.
  // The bold mark from 0 to 4 covers the word "bold".
  Brief() {
    heading = add("Plan", fm::kHeading);
    EXPECT_TRUE(mut.stage_attr(heading, "level", int64_t{2}).ok());
    para = add("bold words");
    EXPECT_TRUE(mut.stage_mark(para, 0, 4, "bold", true).ok());
    for (int64_t r = 0; r < 2; ++r) {
      for (int64_t c = 0; c < 2; ++c) {
        cells.push_back(add("r" + std::to_string(r) + "c" + std::to_string(c), fm::kCell));
        EXPECT_TRUE(mut.stage_attr(cells.back(), "table", std::string("t1")).ok());
        EXPECT_TRUE(mut.stage_attr(cells.back(), "row", r).ok());
        EXPECT_TRUE(mut.stage_attr(cells.back(), "col", c).ok());
      }
    }
    item = add("first", fm::kListItem);
    doc.commit(1);
  }

  // Null stands for "nothing to send". A failed render also gives null, but it has already failed
  // the test through EXPECT_TRUE.
  Json render(PageView& view) {
    auto message = view.render(doc, model);
    EXPECT_TRUE(message.ok()) << message.error().chain();
    if (!message.ok() || !*message) return nullptr;
    return Json::parse(**message);
  }

  std::string heading, para, item;
  std::vector<std::string> cells;
};

std::vector<std::string> ids(const Json& items) {
  std::vector<std::string> out;
  for (const Json& i : items) out.push_back(i["id"]);
  return out;
}

TEST(PageView, FirstRenderListsEveryItemWithTablesGroupedAndMarks) {
  Brief d;
  PageView view;
  Json first = d.render(view);
  const Json& items = first["reset"];
  // Seven blocks make four items, since the four cells share table "t1".
  EXPECT_EQ(ids(items), (std::vector<std::string>{d.heading, d.para, "table:t1", d.item}));
  EXPECT_EQ(items[0]["kind"], "heading");
  EXPECT_EQ(items[0]["attrs"]["level"], 2);
  EXPECT_EQ(items[1]["marks"], Json::parse(R"([[0, 4, "bold", true]])"));
  EXPECT_EQ(items[2]["kind"], "table");
  ASSERT_EQ(items[2]["cells"].size(), 4u);
  EXPECT_EQ(items[2]["cells"][3]["text"], "r1c1");
  EXPECT_EQ(Json::parse(view.items_json()), items);
  EXPECT_TRUE(d.render(view).is_null()) << "nothing changed";
}

TEST(PageView, SendsOnlyTheItemsThatChanged) {
  Brief d;
  PageView view;
  d.render(view);

  ASSERT_TRUE(d.mut.splice_text(d.para, 0, 0, "Some ").ok());
  d.doc.commit(2);
  Json edited = d.render(view);
  EXPECT_TRUE(edited["insert"].empty());
  EXPECT_TRUE(edited["remove"].empty());
  ASSERT_EQ(edited["replace"].size(), 1u);
  EXPECT_EQ(edited["replace"][0]["text"], "Some bold words");

  // A mark alone changes no block text: the store's record of writes finds it.
  ASSERT_TRUE(d.mut.stage_mark(d.item, 0, 5, "italic", true).ok());
  d.doc.commit(3);
  Json marked = d.render(view);
  // "first" keeps its text, so only the write record can make this item dirty.
  ASSERT_EQ(marked["replace"].size(), 1u);
  EXPECT_EQ(marked["replace"][0]["id"], d.item);

  auto added = d.mut.insert_block(d.heading, fm::kParagraph);
  ASSERT_TRUE(added.ok());
  ASSERT_TRUE(d.mut.tombstone_block_in(fm::Region::kBody, d.item).ok());
  d.doc.commit(4);
  // The insertion and the removal reach the page in one message. Heading, paragraph and table keep
  // their order, so it is a difference and not a reset.
  Json moved = d.render(view);
  ASSERT_EQ(moved["insert"].size(), 1u);
  EXPECT_EQ(moved["insert"][0]["after"], d.heading);
  EXPECT_EQ(moved["insert"][0]["item"]["id"], *added);
  EXPECT_EQ(moved["remove"], Json::array({d.item}));
  EXPECT_TRUE(moved["replace"].empty());
}

TEST(PageView, ANewCellReplacesItsTableAndARemoteChangeIsSeen) {
  Brief d;
  PageView view;
  d.render(view);

  // The change comes from another replica, as the room delivers it.
  crdt::Document peer = d.doc.fork();
  auto model = fm::open(peer);
  ASSERT_TRUE(model.ok());
  fm::IdGen ids = fm::seeded_id_gen(peer, *model);
  fm::DocMut mut(peer, *model, ids);
  // The new cell joins "t1" through its attribute. The item "table:t1" already exists, so the page
  // gets one replacement with 4 + 1 = 5 cells and no insert.
  auto cell = mut.insert_block(d.cells.back(), fm::kCell);
  ASSERT_TRUE(cell.ok());
  ASSERT_TRUE(mut.stage_attr(*cell, "table", std::string("t1")).ok());
  ASSERT_TRUE(mut.stage_attr(*cell, "row", int64_t{2}).ok());
  peer.commit(5);
  ASSERT_TRUE(d.doc.apply_incremental(peer.save_after(d.doc.heads())).ok());

  Json changed = d.render(view);
  ASSERT_EQ(changed["replace"].size(), 1u);
  EXPECT_EQ(changed["replace"][0]["id"], "table:t1");
  EXPECT_EQ(changed["replace"][0]["cells"].size(), 5u);
  EXPECT_TRUE(changed["insert"].empty());
}

}  // namespace
}  // namespace vorn_room::web
