#include "host/crdt/change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/crdt/codec.h"
#include "host/crdt/document.h"

namespace crdt {
namespace {

const ObjId kRoot = ObjId::root();

// Three replicas editing a map, a list and a text concurrently and merging now and then:
// changes with several dependencies, ops naming other actors' elements, every op kind.
Document edited_history(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Document> peers(3);
  for (size_t i = 0; i < peers.size(); ++i) {
    EXPECT_TRUE(peers[i].set_actor(ActorId("peer-" + std::to_string(i))).ok());
  }
  auto list = peers[0].put_object(kRoot, "list", ObjType::kList);
  auto text = peers[0].put_object(kRoot, "text", ObjType::kText);
  EXPECT_TRUE(list.ok() && text.ok());
  peers[0].commit(1, "genesis");
  for (size_t i = 1; i < peers.size(); ++i) EXPECT_TRUE(peers[i].merge(peers[0]).ok());
  for (int round = 0; round < 60; ++round) {
    Document& d = peers[rng() % peers.size()];
    const size_t tlen = d.length(*text);
    const size_t llen = d.length(*list);
    switch (rng() % 9) {
      case 0:
        (void)d.put(kRoot, "k" + std::to_string(rng() % 4), ScalarValue::int64(round));
        break;
      case 1:
        (void)d.put_object(kRoot, "m" + std::to_string(rng() % 2), ObjType::kMap);
        break;
      case 2:
        (void)d.delete_key(kRoot, "k" + std::to_string(rng() % 4));
        break;
      case 3:
        (void)d.insert(*list, llen ? rng() % (llen + 1) : 0, ScalarValue::str("v"));
        break;
      case 4:
        if (llen) (void)d.put(*list, rng() % llen, ScalarValue::f64(round * 0.5));
        if (llen) (void)d.delete_index(*list, rng() % llen);
        break;
      case 5:
        (void)d.splice_text(*text, tlen ? rng() % (tlen + 1) : 0, 0,
                            "h\xC3\xA9llo \xF0\x9F\x98\x80");
        break;
      case 6:
        if (tlen) (void)d.splice_text(*text, rng() % tlen, 1 + rng() % 3, "");
        break;
      case 7:
        if (tlen > 2) (void)d.mark(*text, 0, tlen / 2, "bold", ScalarValue::boolean(true));
        break;
      default:
        (void)d.merge(peers[rng() % peers.size()]);
        break;
    }
    d.commit(1000 + round, round % 3 == 0 ? std::optional<std::string>() : "round");
  }
  for (size_t i = 1; i < peers.size(); ++i) EXPECT_TRUE(peers[0].merge(peers[i]).ok());
  return std::move(peers[0]);
}

std::set<ChangeHash> hashes_of(const Document& d) {
  std::set<ChangeHash> out;
  for (const Change& c : d.get_changes()) out.insert(c.hash);
  return out;
}

// The bytes a document writes for its logged changes (encode_logged) are the bytes
// encode_change writes for the same change, so both hash alike; and a document built
// by merging (which re-reads each change into a RawChange) writes them again unchanged.
TEST(ChangeEncoding, BothEncodersWriteTheSameBytes) {
  for (uint32_t seed : {1u, 7u, 42u}) {
    Document doc = edited_history(seed);
    const std::set<ChangeHash> hashes = hashes_of(doc);
    ASSERT_GT(hashes.size(), 20u);

    const std::string saved = doc.save_after({});
    auto chunk = decode_chunk(saved);
    ASSERT_TRUE(chunk.ok());
    ASSERT_EQ(chunk->size(), hashes.size());
    std::set<ChangeHash> written;
    size_t with_deps = 0, with_others = 0;
    for (std::string_view bytes : *chunk) {
      auto raw = decode_change(bytes);
      ASSERT_TRUE(raw.ok()) << raw.error().message();
      EXPECT_EQ(encode_change(*raw), bytes);
      written.insert(hash_bytes(bytes));
      with_deps += raw->deps.size() > 1;
      with_others += !raw->others.empty();
    }
    EXPECT_EQ(written, hashes);
    EXPECT_GT(with_deps, 0u);
    EXPECT_GT(with_others, 0u);

    Document merged;
    ASSERT_TRUE(merged.merge(doc).ok());
    EXPECT_EQ(merged.heads(), doc.heads());
    const std::string resaved = merged.save_after({});
    auto again = decode_chunk(resaved);
    ASSERT_TRUE(again.ok());
    std::set<ChangeHash> rewritten;
    for (std::string_view bytes : *again) rewritten.insert(hash_bytes(bytes));
    EXPECT_EQ(rewritten, hashes);
  }
}

// The buffered sink writes what the string encoders write: varints at every length boundary
// (the 8-byte store and the loop past it), pieces that straddle, fill and exceed its
// buffer, in every order.
TEST(ChangeEncoding, SinkWritesTheBytesOfTheStringEncoders) {
  std::vector<uint64_t> values = {0, 1, 0x7f, UINT64_MAX, uint64_t{1} << 63};
  for (int bits = 7; bits < 64; bits += 7) {
    values.push_back((uint64_t{1} << bits) - 1);
    values.push_back(uint64_t{1} << bits);
  }
  std::mt19937_64 rng(3);
  std::string want, got;
  codec::Sink sink(codec::append_to, &got);
  for (int round = 0; round < 3000; ++round) {
    const uint64_t v = values[rng() % values.size()];
    switch (rng() % 4) {
      case 0:
        codec::put_uvarint(want, v);
        sink.uvarint(v);
        break;
      case 1:
        codec::put_svarint(want, static_cast<int64_t>(v));
        sink.svarint(static_cast<int64_t>(v));
        break;
      case 2:
        want.push_back(static_cast<char>(v));
        sink.byte(static_cast<uint8_t>(v));
        break;
      default: {
        const std::string piece(rng() % 3 == 0 ? rng() % 3000 : rng() % 40, static_cast<char>(v));
        codec::put_bytes(want, piece);
        sink.bytes(piece);
      }
    }
    ASSERT_EQ(sink.written(), want.size());
  }
  sink.flush();
  EXPECT_EQ(got, want);
}

// A change too large to decode in one batch (and to encode in one piece) is hashed, saved,
// loaded and hashed again in pieces: the hash is that of its whole canonical bytes.
TEST(ChangeEncoding, ALargeChangeHashesAsItsWholeBytes) {
  Document a, b;
  ASSERT_TRUE(a.set_actor(ActorId("a")).ok() && b.set_actor(ActorId("b")).ok());
  auto list = a.put_object(kRoot, "list", ObjType::kList);
  ASSERT_TRUE(list.ok());
  a.commit(1, std::nullopt);
  ASSERT_TRUE(b.merge(a).ok());
  auto text = b.put_object(kRoot, "text", ObjType::kText);
  ASSERT_TRUE(text.ok());
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(b.insert(*list, 0, ScalarValue::int64(i)).ok());  // names a's list
    ASSERT_TRUE(
        b.put(kRoot, "key-" + std::to_string(i % 700) + std::string(20, 'x'), ScalarValue::int64(i))
            .ok());
    ASSERT_TRUE(b.splice_text(*text, 0, i % 3 == 0 && i > 0 ? 1 : 0, "ab").ok());
  }
  b.commit(2, "large");
  const std::vector<ChangeHash> heads = b.heads();
  ASSERT_EQ(heads.size(), 1u);

  const std::string saved = b.save_after(a.heads());
  auto chunk = decode_chunk(saved);
  ASSERT_TRUE(chunk.ok());
  ASSERT_EQ(chunk->size(), 1u);
  EXPECT_GT((*chunk)[0].size(), size_t{200} << 10);
  EXPECT_EQ(hash_bytes((*chunk)[0]), heads[0]);

  auto loaded = Document::load(b.save());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->heads(), heads);
  EXPECT_EQ(loaded->debug_dump(), b.debug_dump());
  EXPECT_EQ(loaded->save(), b.save());
}

// get_changes(since) walks the history down from its end and stops early where a change had
// seen everything before it: it must still return exactly the changes that are neither in
// `since` nor ancestors of it, for any `since` in a history with concurrent branches.
TEST(ChangeHistory, ChangesSinceMatchesTheAncestorSets) {
  Document doc = edited_history(3);
  const std::vector<Change> all = doc.get_changes();
  std::map<ChangeHash, std::vector<ChangeHash>> deps;
  for (const Change& c : all) deps[c.hash] = c.deps;
  auto ancestors = [&](const std::vector<ChangeHash>& from) {
    std::set<ChangeHash> seen;
    std::vector<ChangeHash> stack = from;
    while (!stack.empty()) {
      ChangeHash h = stack.back();
      stack.pop_back();
      if (!seen.insert(h).second) continue;
      for (const auto& d : deps[h]) stack.push_back(d);
    }
    return seen;
  };
  std::mt19937 rng(5);
  for (int i = 0; i < 60; ++i) {
    std::vector<ChangeHash> since = {all[rng() % all.size()].hash};
    if (i % 2) since.push_back(all[rng() % all.size()].hash);
    const std::set<ChangeHash> covered = ancestors(since);
    std::vector<ChangeHash> want;
    for (const Change& c : all) {
      if (!covered.count(c.hash)) want.push_back(c.hash);
    }
    std::vector<ChangeHash> got;
    for (const Change& c : doc.get_changes(since)) got.push_back(c.hash);
    EXPECT_EQ(got, want) << "case " << i;
  }
}

// A change whose text would expand beyond the store's limits is refused while decoding,
// before anything of its claimed size is allocated.
TEST(ChangeLimits, OversizedTextIsRefusedBeforeAllocation) {
  RawChange c;
  c.actor = ActorId(std::string("a"));
  c.seq = 1;
  c.start_op = 1;
  RawOp make;
  make.kind = OpKind::kMapMake;
  make.key = "t";
  make.make_type = ObjType::kText;
  RawOp ins;
  ins.kind = OpKind::kTextInsert;
  ins.obj = RawId{1, 0};
  ins.text = "abc";
  c.ops = {make, ins};
  const std::string good = encode_change(c);
  ASSERT_TRUE(decode_change(good).ok());
  // The text's length prefix claims 2^31 bytes (then 2^40): far more than the input holds.
  for (uint64_t claim : {uint64_t{1} << 31, uint64_t{1} << 40}) {
    std::string bad = good;
    const size_t at =
        bad.rfind(std::string("\x03"
                              "abc",
                              4));
    ASSERT_NE(at, std::string::npos);
    std::string len;
    codec::put_uvarint(len, claim);
    bad.replace(at, 1, len);
    EXPECT_FALSE(decode_change(bad).ok());
    Document d;
    EXPECT_FALSE(d.apply_incremental(encode_chunk({bad})).ok());
    EXPECT_EQ(d.change_count(), 0u);
  }
  Document d;
  ASSERT_TRUE(d.apply_incremental(encode_chunk({good})).ok());
  EXPECT_EQ(d.text(ObjId(OpId{1, c.actor})), "abc");
}

// A predecessor must be an op the writer saw. One naming an actor that never wrote a change
// cannot be: it is refused, rather than kept and then saved under another actor's name
// (a save keeps only actors with changes), which would change what the document holds.
TEST(ChangeValidity, PredecessorsMustNameSeenOps) {
  const ActorId a(std::string("a")), b(std::string("b"));
  RawChange put;
  put.actor = a;
  put.seq = 1;
  put.start_op = 1;
  RawOp op;
  op.key = "k";
  op.value = ScalarValue::str("v");
  put.ops = {op};
  for (bool foreign : {false, true}) {
    Document d;
    ASSERT_TRUE(d.apply_incremental(encode_chunk({encode_change(put)})).ok());
    RawChange del;
    del.actor = a;
    del.seq = 2;
    del.start_op = 2;
    del.deps = d.heads();
    RawOp rm;
    rm.kind = OpKind::kMapDelete;
    rm.key = "k";
    rm.pred = {RawId{1, foreign ? 1u : 0u}};
    if (foreign) del.others = {b};
    del.ops = {rm};
    EXPECT_EQ(d.apply_incremental(encode_chunk({encode_change(del)})).ok(), !foreign);
    EXPECT_EQ(d.get(kRoot, "k").has_value(), foreign);
    auto again = Document::load(d.save());
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(same_state(*again, d));
  }
}

}  // namespace
}  // namespace crdt
