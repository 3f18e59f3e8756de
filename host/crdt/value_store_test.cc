/*
 * Exercises the value store and the scalar codec through their public calls: values go in as views
 * of ScalarValue and are read back, compared, cut and copied. Where the store's layout matters,
 * the tests look at distinct(), arena_bytes() or the address a view points at. One set of samples
 * feeds both the store's round trip and the codec's.
 */
#include "host/crdt/value_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace crdt {
namespace {

// The string sizes sit on the borders between forms: empty, 13 bytes (the last that fits inline),
// 14 (the first that does not) and 100000, more than a 16384-byte block. Doubles compare by bit
// pattern, so the NaN equals itself in the checks.
std::vector<ScalarValue> samples() {
  return {ScalarValue::null(),
          ScalarValue::boolean(true),
          ScalarValue::boolean(false),
          ScalarValue::int64(-42),
          ScalarValue::int64(std::numeric_limits<int64_t>::min()),
          ScalarValue::uint64(std::numeric_limits<uint64_t>::max()),
          ScalarValue::f64(-0.0),
          ScalarValue::f64(std::nan("")),
          ScalarValue::timestamp(1700000000000),
          ScalarValue::str(""),
          ScalarValue::str("paragraph"),
          ScalarValue::str(std::string(ValueStore::kInline, 'x')),
          ScalarValue::str(std::string(ValueStore::kInline + 1, 'y')),
          ScalarValue::str("e3c4a81c590b-78-12 \xc3\xa9"),
          ScalarValue::bytes(std::string("\0\1\2", 3)),
          ScalarValue::bytes(std::string(100000, '\xff'))};
}

TEST(ValueStore, EveryKindReadsBackAsWritten) {
  StringArena keys;
  ValueStore store;
  const auto values = samples();
  for (const auto& v : values) store.push_back(ScalarView::of(v));
  ASSERT_EQ(store.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(store.value(i, keys), values[i]) << values[i].to_string();
    EXPECT_EQ(store.view(i, keys), ScalarView::of(values[i]));
  }
}

TEST(ValueStore, ViewsStayValidWhileValuesAreAppended) {
  StringArena keys;
  ValueStore store;
  std::vector<std::string> want;
  std::vector<std::string_view> views;
  for (int i = 0; i < 20000; ++i) {
    // The fixed text is 13 bytes, so with at least one digit each string has 14 or more and lands
    // in the arena, never inline. All 20000 need 738890 bytes, more than 45 blocks, so the early
    // views are checked after many blocks were opened.
    want.push_back("value number " + std::to_string(i) + std::string(i % 40, 'z'));
    store.push_back(ScalarView::of(ScalarValue::str(want.back())));
    views.push_back(store.view(store.size() - 1, keys).str);
  }
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(views[i], want[i]);
}

TEST(ValueStore, SharesAnInternedKeysBytes) {
  StringArena keys;
  keys.push_back("e3c4a81c590b-78-12");
  ValueStore store;
  store.push_back(ScalarView::of(ScalarValue::str("e3c4a81c590b-78-12")), 0);
  EXPECT_EQ(store.arena_bytes(), 0u);
  // The 18-byte text is too long for the inline form, so the slot takes the key form; equal
  // addresses show that the view reads the interned key's own bytes.
  EXPECT_EQ(store.view(0, keys).str.data(), keys[0].data());
  EXPECT_EQ(store.value(0, keys), ScalarValue::str("e3c4a81c590b-78-12"));
}

TEST(ValueStore, TruncateDropsLaterValuesAndReusesTheirBytes) {
  StringArena keys;
  ValueStore store;
  store.push_back(ScalarView::of(ScalarValue::str("kept, longer than inline")));

  const size_t arena = store.arena_bytes();
  // Enough to need more blocks, one of them larger than a block.
  for (int i = 0; i < 3000; ++i)
    store.push_back(ScalarView::of(ScalarValue::str(std::string(40, 'a') + std::to_string(i))));
  store.push_back(ScalarView::of(ScalarValue::bytes(std::string(1 << 20, 'b'))));
  // The kept string fills bytes 0 to 23 of the first block. The first dropped one starts at 24, so
  // the cut pops the later blocks, the 1 MiB one included, and sets used_ to 24; the next string
  // then fits in the block already held.
  store.truncate(1);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.arena_bytes(), arena);
  store.push_back(ScalarView::of(ScalarValue::str("appended after the rollback")));
  EXPECT_EQ(store.value(0, keys), ScalarValue::str("kept, longer than inline"));
  EXPECT_EQ(store.value(1, keys), ScalarValue::str("appended after the rollback"));
  EXPECT_EQ(store.arena_bytes(), arena);
}

TEST(ValueStore, EqualValuesAreHeldOnceAndSurviveACutBetweenTheirUses) {
  StringArena keys;
  keys.push_back("a key that is long enough");
  const ScalarValue kinds[] = {
      ScalarValue::str("paragraph"), ScalarValue::int64(2),  ScalarValue::str(std::string(30, 'p')),
      ScalarValue::uint64(2),        ScalarValue::f64(-0.0), ScalarValue::f64(0.0)};
  ValueStore store;
  for (int round = 0; round < 3; ++round) {
    for (const auto& v : kinds) store.push_back(ScalarView::of(v));
  }
  // The same bytes as a key and in the arena are two values, each held once.
  store.push_back(ScalarView::of(ScalarValue::str("a key that is long enough")), 0);
  store.push_back(ScalarView::of(ScalarValue::str("a key that is long enough")));
  store.push_back(ScalarView::of(ScalarValue::str("a key that is long enough")), 0);
  // The two integers differ in kind, and -0.0 and 0.0 in their bits, so kinds takes six slots. The
  // long key text adds one as a key and one in the arena: 8 slots for 21 values.
  EXPECT_EQ(store.distinct(), std::size(kinds) + 2);
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(store.value(i, keys), kinds[i % 6]) << i;

  // Cut between the uses of a value: it stays; a value first used after the cut goes.
  store.push_back(ScalarView::of(ScalarValue::str("only after the cut, and long")));
  store.push_back(ScalarView::of(ScalarValue::str("paragraph")));
  // Values 0 to 18 use slots 0 to 6, the last being the key form. The arena copy of that text was
  // first used by value 19, so it goes, leaving 7.
  store.truncate(19);
  EXPECT_EQ(store.size(), 19u);
  EXPECT_EQ(store.distinct(), std::size(kinds) + 1);
  store.push_back(ScalarView::of(ScalarValue::str("after the cut, a new value")));
  store.push_back(ScalarView::of(ScalarValue::str(std::string(30, 'p'))));
  store.push_back(ScalarView::of(ScalarValue::str("a key that is long enough")));
  // Only two of the three pushes add a slot, since the 30-byte string still has the one from value
  // 2: 7 + 2 = 9.
  EXPECT_EQ(store.distinct(), std::size(kinds) + 3);
  EXPECT_EQ(store.value(19, keys), ScalarValue::str("after the cut, a new value"));
  EXPECT_EQ(store.value(20, keys), ScalarValue::str(std::string(30, 'p')));
  EXPECT_EQ(store.view(20, keys).str.data(), store.view(2, keys).str.data());
  EXPECT_EQ(store.value(21, keys), ScalarValue::str("a key that is long enough"));
  EXPECT_EQ(store.view(18, keys).str.data(), keys[0].data());
  store.truncate(0);
  EXPECT_EQ(store.distinct(), 0u);
  // The index must have been emptied too: an old entry for this integer would name a slot no
  // longer held.
  store.push_back(ScalarView::of(kinds[1]));
  EXPECT_EQ(store.value(0, keys), kinds[1]);
}

// Long enough that cuts fall before, on and after the store's marks; values repeat at
// several distances, so that what a cut keeps is not just the slots of the last values.
TEST(ValueStore, CutsAnywhereInALongRunKeepExactlyTheValuesUsedBeforeThem) {
  StringArena keys;
  // Multiples of three map to a seventh of themselves: 30 gives 4, already written at 4, while 21
  // gives 3, which is new there because 3 itself gives 0.
  auto nth = [](size_t i) { return ScalarValue::int64(static_cast<int64_t>(i % 3 ? i : i / 7)); };
  constexpr size_t kValues = 3500;
  for (size_t cut : {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{2049},
                     kValues - 1}) {
    ValueStore store;
    for (size_t i = 0; i < kValues; ++i) store.push_back(ScalarView::of(nth(i)));
    std::set<int64_t> used;
    for (size_t i = 0; i < cut; ++i) used.insert(nth(i).as_int());
    store.truncate(cut);
    EXPECT_EQ(store.distinct(), used.size()) << cut;
    for (size_t i = cut; i < kValues; ++i) store.push_back(ScalarView::of(nth(i)));
    EXPECT_EQ(store.size(), kValues);
    for (size_t i = 0; i < kValues; i += 97) EXPECT_EQ(store.value(i, keys), nth(i)) << cut;
  }
}

TEST(ValueStore, CopyOwnsItsBytes) {
  StringArena keys;
  keys.push_back("a key that is long enough");
  auto copy = std::make_unique<ValueStore>();
  {
    ValueStore store;
    store.push_back(ScalarView::of(ScalarValue::str("held in the arena of the original")));
    store.push_back(ScalarView::of(ScalarValue::str("a key that is long enough")), 0);
    *copy = store;
    // Cutting to zero frees the original's only block, and the end of the scope destroys the
    // store, so the copy can pass only with bytes of its own.
    store.truncate(0);
    store.push_back(ScalarView::of(ScalarValue::str("overwrites the original's bytes!!")));
  }
  EXPECT_EQ(copy->value(0, keys), ScalarValue::str("held in the arena of the original"));
  EXPECT_EQ(copy->value(1, keys), ScalarValue::str("a key that is long enough"));
}

TEST(ScalarCodec, RoundTripsAndRejectsBadInput) {
  for (const auto& v : samples()) {
    std::string bytes;
    encode_scalar(bytes, ScalarView::of(v));
    codec::Reader in(bytes);
    EXPECT_EQ(decode_scalar_view(in, 1 << 20).value(), v);
    EXPECT_TRUE(in.ok() && in.at_end());
  }
  const std::string bad[] = {std::string("\x08", 1), std::string("\x01\x02", 2),
                             std::string("\x05\x02\xc3\x28", 4), std::string("\x05\x05zz", 4),
                             std::string("\x04\x01\x02", 3)};
  for (const auto& b : bad) {
    codec::Reader in(b);
    decode_scalar_view(in, 1 << 20);
    EXPECT_FALSE(in.ok()) << b.size();
  }
  std::string big;
  // Eleven bytes against a limit of ten: the input is otherwise well formed, so max_bytes alone
  // has to reject it.
  encode_scalar(big, ScalarView::of(ScalarValue::bytes(std::string(11, 'x'))));
  codec::Reader in(big);
  decode_scalar_view(in, 10);
  EXPECT_FALSE(in.ok());
}

}  // namespace
}  // namespace crdt
