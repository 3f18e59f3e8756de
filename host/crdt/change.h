// One change in its self-contained form, and its canonical byte encoding.
//
// A change lists its actor, seq, start op, time, message, dependency hashes and ops. Ops
// name other ops (objects, elements, predecessors) by (counter, actor index), where actor
// index 0 is the change's own actor and i > 0 is others[i - 1]. The encoding is canonical:
// decode() accepts only bytes that encode() would produce for the decoded value, so the
// SHA-256 of the bytes (the change hash) is the same on every replica.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/crdt/codec.h"
#include "host/crdt/error.h"
#include "host/crdt/types.h"

struct sha256_ctx;

namespace crdt {

enum class OpKind : uint8_t {
  kMapPut = 0,
  kMapMake = 1,
  kMapDelete = 2,
  kListInsert = 3,      // a scalar element after `elem` (counter 0: at the start)
  kListInsertMake = 4,  // an object element after `elem`
  kListPut = 5,         // overwrite element `elem`
  kListMake = 6,
  kListDelete = 7,
  kTextInsert = 8,  // `text` after `elem`, one element (and one counter) per scalar value
  kTextDelete = 9,
  kMark = 10,
};
constexpr uint8_t kOpKindCount = 11;

// Where a mark edge sits: at the text's start or end, or just before / after an element.
enum class AnchorSide : uint8_t { kStart = 0, kBefore = 1, kAfter = 2, kEnd = 3 };

struct RawId {
  uint64_t counter = 0;
  uint32_t actor = 0;
  bool operator==(const RawId&) const = default;
};

struct RawOp {
  OpKind kind = OpKind::kMapPut;
  ObjType make_type = ObjType::kMap;
  RawId obj;        // counter 0: the root
  std::string key;  // map key, or mark name
  RawId elem;       // list/text: target, or insert reference; mark: start anchor
  RawId elem2;      // mark: end anchor
  AnchorSide start_side = AnchorSide::kStart;
  AnchorSide end_side = AnchorSide::kEnd;
  ScalarValue value;
  std::string text;
  std::vector<RawId> pred;

  uint64_t width() const;  // counters the op consumes
};

struct RawChange {
  ActorId actor;
  uint64_t seq = 0;
  uint64_t start_op = 0;
  int64_t time = 0;
  std::optional<std::string> message;
  std::vector<ChangeHash> deps;  // sorted, unique
  std::vector<ActorId> others;   // sorted, unique, each used, none equal to actor
  std::vector<RawOp> ops;
};

// Limits on untrusted input.
constexpr size_t kMaxKeyBytes = 1 << 16;
constexpr size_t kMaxStringBytes = 1 << 26;
constexpr uint64_t kMaxCounter = (uint64_t{1} << 43) - 1;

std::string encode_change(const RawChange& change);
Result<RawChange> decode_change(std::string_view bytes);
ChangeHash hash_bytes(std::string_view bytes);

// SHA-256 over bytes fed in pieces: a change's hash without its whole encoding in memory.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  // The hash of the bytes fed so far; the hasher then starts over.
  ChangeHash finish();

 private:
  std::unique_ptr<::sha256_ctx> ctx_;  // nettle's
};

// A chunk of changes, as save_incremental() produces it.
constexpr std::string_view kChunkMagic = "VRNc\x01";
constexpr std::string_view kDocMagic = "VRNd\x01";
std::string encode_chunk(const std::vector<std::string>& changes);
Result<std::vector<std::string_view>> decode_chunk(std::string_view bytes);

void encode_scalar(std::string& out, const ScalarValue& v);
void encode_scalar(codec::Sink& out, const ScalarValue& v);
// Reads one scalar; fails the reader on bad input.
ScalarValue decode_scalar(codec::Reader& in);

}  // namespace crdt
