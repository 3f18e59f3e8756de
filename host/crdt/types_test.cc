/*
 * Checks the store's value types through their public interface: hex text parses back to an equal
 * object or is refused, object ids have a fixed order and printed form, and scalars compare by
 * kind as well as by content. The tests share no state, so their order does not matter.
 */
#include "host/crdt/types.h"

#include <gtest/gtest.h>

#include <cmath>

namespace crdt {
namespace {

TEST(ActorId, HexRoundTripsAndRejectsBadText) {
  ActorId a(std::string("Claude"));
  EXPECT_EQ(a.to_hex(), "436c61756465");
  EXPECT_EQ(ActorId::from_hex("436C61756465"), a);
  // Covers empty text, odd digit counts (1 and 11) and characters outside the hex alphabet.
  for (std::string_view bad : {"", "4", "zz", "436c6175646"}) EXPECT_FALSE(ActorId::from_hex(bad));
  EXPECT_EQ(ActorId::random().bytes().size(), 16u);
  EXPECT_NE(ActorId::random(), ActorId::random());
}

TEST(ChangeHash, HexRoundTrip) {
  std::string hex(64, 'a');
  hex[63] = '7';
  auto h = ChangeHash::from_hex(hex);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->to_hex(), hex);
  EXPECT_FALSE(ChangeHash::from_hex(hex.substr(1)));
  EXPECT_FALSE(ChangeHash::from_hex(std::string(64, 'g')));
}

TEST(ObjId, RootOrdersFirstAndPrints) {
  ObjId root;
  ObjId a(OpId{5, ActorId(std::string("\x01", 1))});
  ObjId b(OpId{5, ActorId(std::string("\x02", 1))});
  EXPECT_TRUE(root.is_root());
  EXPECT_LT(root, a);
  // Both counters are 5, so the actor bytes decide the order.
  EXPECT_LT(a, b);
  EXPECT_EQ(a.to_string(), "5@01");
  EXPECT_EQ(root.to_string(), "_root");
  EXPECT_NE(std::hash<ObjId>()(a), std::hash<ObjId>()(b));
}

TEST(ScalarValue, KindsAndEquality) {
  EXPECT_EQ(ScalarValue::f64(1.5).as_f64(), 1.5);
  EXPECT_EQ(ScalarValue::int64(-3).as_int(), -3);
  EXPECT_NE(ScalarValue::int64(1), ScalarValue::uint64(1));
  EXPECT_NE(ScalarValue::str("x"), ScalarValue::bytes("x"));
  // NaN differs from itself under IEEE comparison, so scalar equality has to be more than a plain
  // == on doubles.
  EXPECT_EQ(ScalarValue::f64(std::nan("")), ScalarValue::f64(std::nan("")));
  EXPECT_EQ(ScalarValue::str("a\"b").to_string(), "\"a\\\"b\"");
  EXPECT_EQ(Value(ScalarValue::boolean(true)).to_string(), "true");
}

}  // namespace
}  // namespace crdt
