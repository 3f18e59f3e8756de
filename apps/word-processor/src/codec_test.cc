/*
 * Checks the JSON form from both sides. Gen fills actions and operations with random values, which
 * are encoded, decoded and compared with the original; this catches a field lost or swapped in
 * either direction. A round trip cannot notice a change made alike in writer and reader, so
 * further tests pin exact payloads and exact error sentences. The rest cover omitted fields,
 * non-finite reals, trailing text and variants without fields.
 */
#include "apps/word-processor/src/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "apps/word-processor/src/fields.h"

namespace word_processor {
namespace {

using detail::Fields;
using detail::Record;

// ---- random values of every type, for the round-trip property.
class Gen {
 public:
  // The seed is fixed by each test, so a failing value comes up again on the next run.
  explicit Gen(uint32_t seed) : rng_(seed) {}

  // Joins zero to two pieces. They include quotes, a backslash and a line break, which JSON must
  // escape, and characters of two, three and four bytes in UTF-8.
  void fill(std::string& v) {
    static const char* kPieces[] = {"",     "a",     "block-1", " spaced ", "é",
                                    "日本", "\"q\"", "\\",      "\n",       "\xF0\x9F\x98\x80"};
    v.clear();
    for (int n = pick(3); n-- > 0;) v += kPieces[pick(10)];
  }
  // Half the values stay below 1000 and the others span the whole 64-bit range, so both short and
  // very long integers are written.
  void fill(uint64_t& v) {
    v = pick(2) ? pick(1000) : std::uniform_int_distribution<uint64_t>()(rng_);
  }
  // Draws from 0 up to the largest int64_t, then shifts right by 0 to 63 bits. Without the shift
  // nearly all values would be huge.
  void fill(int64_t& v) { v = std::uniform_int_distribution<int64_t>()(rng_) >> pick(64); }
  void fill(uint8_t& v) { v = static_cast<uint8_t>(pick(256)); }
  void fill(bool& v) { v = pick(2); }
  // Either a real with many digits or a multiple of 0.25, such as 7 / 4.0 = 1.75 or 8 / 4.0 = 2.0;
  // whole values must come back as reals too. All are finite, since a non-finite real does not
  // survive the round trip.
  void fill(double& v) {
    v = pick(2) ? std::uniform_real_distribution<double>(-1e6, 1e6)(rng_) : pick(100) / 4.0;
  }
  // Region has three values, so the bound must grow with the enum or a new region would not be
  // drawn.
  void fill(Region& v) { v = static_cast<Region>(pick(3)); }
  template <typename T>
  void fill(std::optional<T>& v) {
    if (pick(2)) {
      v.reset();
    } else {
      fill(v.emplace());
    }
  }
  // Resizes to zero to three elements, so empty lists are covered, then fills each by its own
  // type.
  template <typename T>
  void fill(std::vector<T>& v) {
    v.resize(pick(4));
    for (auto& x : v) fill(x);
  }
  // Walks the same field descriptions that the codec tests rely on, using each member pointer to
  // reach the field, so a field added to Fields is filled without a change here.
  template <Record T>
  void fill(T& v) {
    std::apply([&](const auto&... f) { (fill(v.*(f.member)), ...); }, Fields<T>::get());
  }
  template <typename... T>
  void fill(std::variant<T...>& v) {
    fill_alternative(v, pick(sizeof...(T)));
  }

 private:
  template <typename V, size_t I = 0>
  void fill_alternative(V& v, size_t index) {
    if constexpr (I < std::variant_size_v<V>) {
      if (index != I) return fill_alternative<V, I + 1>(v, index);
      std::variant_alternative_t<I, V> x{};
      fill(x);
      v = std::move(x);
    }
  }
  // The distribution includes both bounds, hence n - 1: pick(3) gives 0, 1 or 2. n must be at
  // least 1, because 0 - 1 wraps to the largest uint64_t.
  uint64_t pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
  std::mt19937_64 rng_;
};

TEST(WordProcessorCodec, EveryActionReadsBackAsWritten) {
  Gen gen(7);
  // Records which variants were drawn, so the test cannot pass while leaving one out. With 28
  // variants, 3000 rounds give each about 107 draws.
  std::vector<bool> seen(std::variant_size_v<WordProcessorAction>);
  for (int i = 0; i < 3000; ++i) {
    WordProcessorAction action;
    gen.fill(action);
    seen[action.index()] = true;
    auto encoded = encode_action(action);
    ASSERT_TRUE(encoded.ok()) << encoded.error().message();
    EXPECT_EQ(encoded->operation_type, "word-processor.action");
    auto decoded = decode_action(encoded->payload);
    ASSERT_TRUE(decoded.ok()) << encoded->payload << ": " << decoded.error().message();
    // Prints the payload on a mismatch, since the random action is not otherwise visible.
    EXPECT_EQ(*decoded, action) << encoded->payload;
  }
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "variant " << i;
}

TEST(WordProcessorCodec, EveryOperationReadsBackAsWritten) {
  Gen gen(11);
  for (int i = 0; i < 500; ++i) {
    WordProcessorOperation op;
    gen.fill(op);
    auto encoded = encode_operation(op);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(encoded->operation_type, "word-processor.operation");
    auto decoded = decode_operation(encoded->payload);
    ASSERT_TRUE(decoded.ok()) << encoded->payload << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, op);
  }
}

TEST(WordProcessorCodec, WritesFieldsInOrderWithNullForAbsentOptionals) {
  // Mixes absent and present optionals: kind and ordered must appear as null around the level of
  // 2, in declaration order.
  ApplyNamedStyle style{Region::kHeader, {"b1", "b2"}, "quote", std::nullopt, 2, std::nullopt};
  EXPECT_EQ(encode_action(style)->payload,
            R"({"ApplyNamedStyle":{"region":"Header","blocks":["b1","b2"],"style":"quote",)"
            R"("kind":null,"level":2,"ordered":null}})");
  EXPECT_EQ(encode_action(EditTable{"t", Delete{}})->payload,
            R"({"EditTable":{"table":"t","edit":"Delete"}})");
  // The attribute value is a tagged variant itself, so 1.5 is wrapped in Float and its type
  // survives reading.
  EXPECT_EQ(
      encode_action(SetBlockAttr{Region::kBody, {"b"}, "indent", 1.5})->payload,
      R"({"SetBlockAttr":{"region":"Body","blocks":["b"],"key":"indent","value":{"Float":1.5}}})");
  EXPECT_EQ(encode_operation(Find{})->payload, R"("Find")");
  EXPECT_EQ(encode_operation(ShowRevision{3})->payload, R"({"ShowRevision":{"index":3}})");
}

TEST(WordProcessorCodec, OptionalsAndAlsoClearMayBeOmitted) {
  auto with_null = decode_action(R"({"AcceptChanges":{"id":null}})");
  auto omitted = decode_action(R"({"AcceptChanges":{}})");
  ASSERT_TRUE(with_null.ok() && omitted.ok());
  EXPECT_EQ(*with_null, *omitted);
  EXPECT_EQ(*omitted, WordProcessorAction(AcceptChanges{}));

  // The value is null and also_clear is left out altogether; the result must equal a mark with no
  // value and an empty list.
  auto mark =
      decode_action(R"({"SetMark":{"region":"Body","spans":[],"name":"bold","value":null}})");
  ASSERT_TRUE(mark.ok()) << mark.error().message();
  EXPECT_EQ(*mark, WordProcessorAction(SetMark{Region::kBody, {}, "bold", std::nullopt, {}}));
}

TEST(WordProcessorCodec, NonFiniteRealIsWrittenAsNullAndRefused) {
  // Encoding succeeds here, so the bad number only shows up when the payload is read. The other
  // margins are written as 72.0, keeping them reals.
  for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    auto encoded = encode_action(SetPageMargins{bad, 72, 72, 72});
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(encoded->payload,
              R"({"SetPageMargins":{"top":null,"right":72.0,"bottom":72.0,"left":72.0}})");
    auto decoded = decode_action(encoded->payload);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message(), "invalid type: null, expected f64");
  }
}

TEST(WordProcessorCodec, RefusesMalformedPayloadsWithTheReadersSentence) {
  struct Case {
    const char* payload;
    const char* message;
  };
  // Each message is compared in full, so adding or renaming an action also changes the list
  // expected for Frobnicate. The numeric rows sit just outside their types: 256 for a byte, and
  // 9223372036854775808, one more than the largest int64_t. Duplicate keys are refused both among
  // fields and at the level of the variant name.
  const Case cases[] = {
      {R"({"SpliceText":{"region":"Body","block":"b","at":0,"ins":""}})", "missing field `del`"},
      {R"({"SpliceText":{"region":"Body","block":"b","at":0,"at":1,"del":0,"ins":""}})",
       "duplicate field `at`"},
      {R"({"InsertTable":{"after":"b","rows":1,"cols":1},"InsertTable":{}})",
       "duplicate field `InsertTable`"},
      {R"({"Frobnicate":{}})",
       "unknown variant `Frobnicate`, expected one of `SpliceText`, `ReplaceSelection`, "
       "`SetMark`, `SetParagraphStyle`, `ApplyNamedStyle`, `SetBlockAttr`, `SetPageMargins`, "
       "`SetStyleProperty`, `DeleteStyle`, `SetImageCrop`, `SetImageSize`, "
       "`SetImagePlacement`, `InsertTable`, `EditTable`, `InsertImage`, `InsertPageBreak`, "
       "`SplitBlock`, `InsertField`, `GenerateToc`, `PasteFragment`, `InsertParagraph`, "
       "`RemoveBlocks`, `ReplaceBody`, `AcceptChanges`, `RejectChanges`, `ResolveComment`, "
       "`AddComment`, `ReplyToComment`"},
      {R"({"SpliceText":{"region":"Middle","block":"b","at":0,"del":0,"ins":""}})",
       "unknown variant `Middle`, expected one of `Body`, `Header`, `Footer`"},
      {R"({"EditTable":{"table":"t","edit":{"Delete":{}}}})",
       "invalid type: map, expected unit variant"},
      {R"({"EditTable":{"table":"t","edit":"InsertRow"}})",
       "invalid type: unit variant, expected struct variant"},
      {R"({"InsertTable":{"after":"b","rows":-1,"cols":1}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"InsertTable":{"after":"b","rows":1.5,"cols":1}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"InsertImage":{"block":"b","at":0,"bytes":[256]}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"SetImageSize":{"block":"b","width":9223372036854775808,"height":1}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"SetBlockAttr":{"region":"Body","blocks":[],"key":"k","value":{"Text":"x"}}})",
       "unknown variant `Text`, expected one of `Bool`, `Int`, `Float`, `Str`"},
      {R"({})", "invalid type: map with 0 entries, expected enum WordProcessorAction"},
      {R"({"SetPageMargins":{"top":1e400,"right":1,"bottom":1,"left":1}})",
       "number overflow parsing '1e400'"},
      {R"([1])", "invalid type: sequence, expected enum WordProcessorAction"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_action(c.payload);
    ASSERT_FALSE(decoded.ok()) << c.payload;
    EXPECT_EQ(decoded.error().message(), c.message) << c.payload;
  }
}

TEST(WordProcessorCodec, OnlyWhiteSpaceMayFollowTheValue) {
  // White space is accepted on both sides of the value, but a second value is not, even a valid
  // one.
  EXPECT_TRUE(decode_action(" {\"ResolveComment\":{\"id\":\"c\"}} \n").ok());
  EXPECT_FALSE(decode_action("{\"ResolveComment\":{\"id\":\"c\"}} x").ok());
  EXPECT_FALSE(decode_action("{\"ResolveComment\":{\"id\":\"c\"}}{}").ok());
  EXPECT_FALSE(decode_action("").ok());
  EXPECT_FALSE(decode_operation("\"Find\" \"Find\"").ok());
}

TEST(WordProcessorCodec, UnitVariantsReadFromTheBareName) {
  EXPECT_EQ(*decode_operation(R"("ZoomIn")"), WordProcessorOperation(ZoomIn{}));
  // Open has an optional field, so it needs the object form even when that field is omitted; its
  // bare name is refused. ZoomIn has no fields and is read from the name alone.
  EXPECT_EQ(*decode_operation(R"({"Open":{}})"), WordProcessorOperation(Open{}));
  EXPECT_FALSE(decode_operation(R"("Open")").ok());
  EXPECT_FALSE(decode_operation(R"("Zoom")").ok());
}

}  // namespace
}  // namespace word_processor
