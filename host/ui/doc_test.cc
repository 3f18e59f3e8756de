/*
 * Applies splice_text_diffed to small documents and checks both the resulting text and that a mark
 * on an unchanged first character survives, which a full rewrite would not ensure.
 */
#include "host/ui/doc.h"

#include <gtest/gtest.h>

namespace vorn_ui::doc {
namespace {

TEST(SpliceTextDiffed, ChangesOnlyTheDifferingMiddle) {
  // The accented pair shares a UTF-8 lead byte, and the repeated letters could match as prefix and
  // suffix at once.
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {{"hello world", "hello brave world"},
               {"héllo", "hêllo"},
               {"abc", ""},
               {"", "new"},
               {"same", "same"},
               {"aaa", "aa"},
               {"x€y", "x€€y"}};
  for (const Case& c : cases) {
    crdt::Document doc;
    auto text = *doc.put_object(crdt::ObjId::root(), "t", crdt::ObjType::kText);
    ASSERT_TRUE(doc.splice_text(text, 0, 0, c.before).ok());
    // Marking the first character may fail only when there is none.
    ASSERT_TRUE(doc.mark(text, 0, 1, "bold", crdt::ScalarValue::boolean(true)).ok() ||
                std::string(c.before).empty());
    doc.commit(0);
    ASSERT_TRUE(splice_text_diffed(doc, text, c.after).ok()) << c.after;
    EXPECT_EQ(doc.text(text), c.after);
    // The first character is kept whenever both texts start alike, and so is its mark.
    if (c.before[0] != '\0' && c.before[0] == c.after[0]) {
      ASSERT_FALSE(doc.marks(text).empty()) << c.after;
      EXPECT_EQ(doc.marks(text)[0].start, 0u);
    }
  }
}

TEST(SpliceTextDiffed, RefusesAnObjectThatIsNotText) {
  crdt::Document doc;
  // An existing object of another type, so the type check is what refuses it.
  auto map = *doc.put_object(crdt::ObjId::root(), "m", crdt::ObjType::kMap);
  EXPECT_FALSE(splice_text_diffed(doc, map, "x").ok());
}

}  // namespace
}  // namespace vorn_ui::doc
