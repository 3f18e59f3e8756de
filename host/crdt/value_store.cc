/*
 * Turns scalars into flat views, encodes and decodes those, and packs them into a store that gives
 * each distinct value one slot. An appended view is reduced to a comparison key and looked up in
 * the index; a miss adds a slot, and either way the value becomes a slot number in refs_. Reading
 * goes from refs_ to the slot, then to its number, its inline bytes, the arena or the caller's key
 * arena. Slots and arena bytes are laid down in order of first use, and truncate relies on that
 * order.
 */
#include "host/crdt/value_store.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "host/common/utf8.h"

namespace crdt {

using Kind = ScalarValue::Kind;

ScalarView ScalarView::of(const ScalarValue& v) {
  ScalarView out;
  out.kind = v.kind();
  switch (v.kind()) {
    case Kind::kNull:
      break;
    case Kind::kBool:
      out.num = v.as_bool() ? 1 : 0;
      break;
    case Kind::kInt:
    case Kind::kTimestamp:
      out.num = static_cast<uint64_t>(v.as_int());
      break;
    case Kind::kUint:
      out.num = v.as_uint();
      break;
    case Kind::kF64: {
      const double d = v.as_f64();
      // The bits are copied, not converted, so -0.0 and the payload of a NaN come back unchanged
      // from value().
      std::memcpy(&out.num, &d, sizeof d);
      break;
    }
    case Kind::kStr:
    case Kind::kBytes:
      out.str = v.as_str();
      break;
  }
  return out;
}

ScalarValue ScalarView::value() const {
  switch (kind) {
    case Kind::kNull:
      break;
    case Kind::kBool:
      return ScalarValue::boolean(num != 0);
    case Kind::kInt:
      return ScalarValue::int64(static_cast<int64_t>(num));
    case Kind::kUint:
      return ScalarValue::uint64(num);
    case Kind::kF64: {
      double d;
      std::memcpy(&d, &num, sizeof d);
      return ScalarValue::f64(d);
    }
    case Kind::kStr:
      return ScalarValue::str(std::string(str));
    case Kind::kBytes:
      return ScalarValue::bytes(std::string(str));
    case Kind::kTimestamp:
      return ScalarValue::timestamp(static_cast<int64_t>(num));
  }
  return ScalarValue();
}

void encode_scalar(codec::Sink& out, const ScalarView& v) {
  out.byte(static_cast<uint8_t>(v.kind));
  switch (v.kind) {
    case Kind::kNull:
      break;
    case Kind::kBool:
      out.byte(v.num != 0 ? 1 : 0);
      break;
    case Kind::kInt:
    case Kind::kTimestamp:
      out.svarint(static_cast<int64_t>(v.num));
      break;
    case Kind::kUint:
      out.uvarint(v.num);
      break;
    case Kind::kF64: {
      char buf[8];
      std::memcpy(buf, &v.num, 8);
      out.raw({buf, 8});
      break;
    }
    case Kind::kStr:
    case Kind::kBytes:
      out.bytes(v.str);
      break;
  }
}

void encode_scalar(std::string& out, const ScalarView& v) {
  codec::Sink sink(codec::append_to, &out);
  encode_scalar(sink, v);
  sink.flush();
}

ScalarView decode_scalar_view(codec::Reader& in, size_t max_bytes) {
  ScalarView v;
  const uint8_t kind = in.byte();
  // The range check comes before the cast: the switch below has no default, so an unknown kind
  // would otherwise pass as a scalar with no payload.
  if (kind > static_cast<uint8_t>(Kind::kTimestamp)) {
    in.fail();
    return v;
  }
  v.kind = static_cast<Kind>(kind);
  switch (v.kind) {
    case Kind::kNull:
      break;
    case Kind::kBool: {
      const uint8_t b = in.byte();
      if (b > 1) in.fail();
      v.num = b;
      break;
    }
    case Kind::kInt:
    case Kind::kTimestamp:
      v.num = static_cast<uint64_t>(in.svarint());
      break;
    case Kind::kUint:
      v.num = in.uvarint();
      break;
    case Kind::kF64: {
      const std::string_view raw = in.raw(8);
      if (raw.size() == 8) std::memcpy(&v.num, raw.data(), 8);
      break;
    }
    case Kind::kStr:
      v.str = in.bytes(max_bytes);
      if (!vorn::utf8::is_valid(v.str)) in.fail();
      break;
    case Kind::kBytes:
      v.str = in.bytes(max_bytes);
      break;
  }
  // A failure at any step yields a null view. A null scalar decodes to the same view, so the
  // caller has to ask in.ok() to tell them apart.
  if (!in.ok()) return ScalarView();
  return v;
}

ValueStore& ValueStore::operator=(const ValueStore& o) {
  // Without this check, self-assignment would free the blocks that the slots still point into and
  // then copy from them.
  if (this == &o) return *this;
  slots_ = o.slots_;
  marks_ = o.marks_;
  refs_ = o.refs_;
  // Index entries are slot numbers, which the copy keeps, so the index needs no rebuilding.
  index_ = o.index_;
  blocks_.clear();
  used_ = 0;
  // Arena pointers are re-homed into this store's own blocks.
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (static_cast<Form>(s.b[1]) != Form::kArena) continue;
    uint32_t len;
    const char* at;
    std::memcpy(&len, s.b + 4, 4);
    std::memcpy(&at, s.b + 8, 8);
    // The slot still points into o's block here; append reads the bytes there and returns their
    // new place. Going in slot order keeps the arena in slot order, as truncate_slots needs.
    at = append({at, len});
    std::memcpy(s.b + 8, &at, 8);
  }
  return *this;
}

const char* ValueStore::append(std::string_view s) {
  // Bytes already written never move: growing blocks_ moves only the owning pointers, so the
  // addresses kept in slots and views still hold. A 100000-byte string gets a block of 100000,
  // which is full at once, so the next string opens another of 16384.
  if (blocks_.empty() || s.size() > blocks_.back().size - used_) {
    // A string longer than a block gets a block of its own size.
    const size_t size = std::max(kBlock, s.size());
    blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(size), size});
    used_ = 0;
  }
  char* at = blocks_.back().bytes.get() + used_;
  std::memcpy(at, s.data(), s.size());
  used_ += s.size();
  return at;
}

// Must give the same key that SlotKeys reads from the slot add_slot would write, or equal values
// would no longer be found. Short strings are inline even when a key is given; a longer keyed
// string is compared by its index alone, with str left empty.
ValueStore::SlotKey ValueStore::key_of(const ScalarView& v, std::optional<uint32_t> key) {
  SlotKey k{static_cast<char>(v.kind), static_cast<char>(Form::kNumber), v.num, {}};
  if (!v.has_bytes()) return k;
  k.word = 0;
  if (v.str.size() <= kInline) {
    k.form = static_cast<char>(Form::kInline);
    k.str = v.str;
  } else if (key) {
    k.form = static_cast<char>(Form::kKey);
    k.word = *key;
  } else {
    k.form = static_cast<char>(Form::kArena);
    k.str = v.str;
  }
  return k;
}

ValueStore::SlotKey ValueStore::SlotKeys::operator[](uint32_t i) const {
  const Slot& s = store.slots_[i];
  SlotKey k{s.b[0], s.b[1], 0, {}};
  switch (static_cast<Form>(s.b[1])) {
    case Form::kNumber:
      std::memcpy(&k.word, s.b + 8, 8);
      break;
    case Form::kInline:
      k.str = std::string_view(s.b + 3, static_cast<uint8_t>(s.b[2]));
      break;
    case Form::kArena: {
      uint32_t len;
      const char* at;
      std::memcpy(&len, s.b + 4, 4);
      std::memcpy(&at, s.b + 8, 8);
      k.str = std::string_view(at, len);
      break;
    }
    case Form::kKey:
      std::memcpy(&k.word, s.b + 8, 8);
      break;
  }
  return k;
}

size_t ValueStore::SlotKeyHash::operator()(const SlotKey& k) const {
  // The integers int64 2 and uint64 2 share a word, so kind and form are mixed in. Multiplying
  // carries low bits upward, which is why the upper half is kept. Inline and arena strings have
  // word 0 and are told apart by the string hash.
  const size_t mixed = (k.word + (uint64_t{static_cast<uint8_t>(k.kind)} << 56) +
                        (uint64_t{static_cast<uint8_t>(k.form)} << 48)) *
                       0x9E3779B97F4A7C15ull;
  return (mixed >> 32) ^ std::hash<std::string_view>()(k.str);
}

void ValueStore::push_back(const ScalarView& v, std::optional<uint32_t> key) {
  // A mark is taken before values 0, 1024, 2048 and so on, ahead of adding that value's own slot,
  // so it counts just the slots that earlier values use.
  if (refs_.size() % kMark == 0) marks_.push_back(static_cast<uint32_t>(slots_.size()));
  const SlotKeys keys{*this};
  auto at = index_.find(key_of(v, key), keys);
  if (!at) {
    at = static_cast<uint32_t>(slots_.size());
    add_slot(v, key);
    index_.insert(*at, keys);
  }
  refs_.push_back(*at);
}

void ValueStore::add_slot(const ScalarView& v, std::optional<uint32_t> key) {
  Slot& s = slots_.emplace_back();
  s.b[0] = static_cast<char>(v.kind);
  if (!v.has_bytes()) {
    s.b[1] = static_cast<char>(Form::kNumber);
    std::memcpy(s.b + 8, &v.num, 8);
    return;
  }
  if (v.str.size() <= kInline) {
    s.b[1] = static_cast<char>(Form::kInline);
    s.b[2] = static_cast<char>(v.str.size());
    if (!v.str.empty()) std::memcpy(s.b + 3, v.str.data(), v.str.size());
    return;
  }
  // Strings are at most kMaxStringBytes: the length fits 32 bits.
  const uint32_t len = static_cast<uint32_t>(v.str.size());
  std::memcpy(s.b + 4, &len, 4);
  if (key) {
    s.b[1] = static_cast<char>(Form::kKey);
    const uint64_t k = *key;
    std::memcpy(s.b + 8, &k, 8);
    return;
  }
  s.b[1] = static_cast<char>(Form::kArena);
  const char* at = append(v.str);
  std::memcpy(s.b + 8, &at, 8);
}

ScalarView ValueStore::view(size_t i, const StringArena& keys) const {
  const Slot& s = slots_[refs_[i]];
  ScalarView v;
  v.kind = static_cast<Kind>(s.b[0]);
  uint64_t word;
  std::memcpy(&word, s.b + 8, 8);
  switch (static_cast<Form>(s.b[1])) {
    case Form::kNumber:
      v.num = word;
      break;
    case Form::kInline:
      v.str = std::string_view(s.b + 3, static_cast<uint8_t>(s.b[2]));
      break;
    case Form::kArena: {
      uint32_t len;
      std::memcpy(&len, s.b + 4, 4);
      v.str = std::string_view(reinterpret_cast<const char*>(word), len);
      break;
    }
    case Form::kKey:
      v.str = keys[word];
      break;
  }
  return v;
}

void ValueStore::truncate(size_t n) {
  if (n >= refs_.size()) return;
  // Slots are added in the order of their first values: those first used before n are
  // the ones up to the greatest that a value before n is.
  size_t keep = marks_[n / kMark];
  // For n = 2049, keep starts at marks_[2], the slots held before value 2048, and only refs_[2048]
  // is looked at. A slot number plus one is the count needed to retain that slot.
  for (size_t i = n - n % kMark; i < n; ++i) keep = std::max<size_t>(keep, refs_[i] + 1u);
  refs_.truncate(n);
  marks_.truncate((n + kMark - 1) / kMark);
  if (keep == slots_.size()) return;
  truncate_slots(keep);
  // The index cannot drop entries: it is built again over the slots kept.
  index_.clear();
  const SlotKeys keys{*this};
  for (uint32_t i = 0; i < keep; ++i) index_.insert(i, keys);
}

void ValueStore::truncate_slots(size_t n) {
  // The first dropped value held in the arena marks where the kept values' bytes end.
  for (size_t i = n; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (static_cast<Form>(s.b[1]) != Form::kArena) continue;
    uintptr_t at;
    std::memcpy(&at, s.b + 8, 8);
    auto start = [&] { return reinterpret_cast<uintptr_t>(blocks_.back().bytes.get()); };
    // Strings of later slots lie later in the arena, so blocks opened after the one that holds
    // this address contain only dropped bytes.
    while (!blocks_.empty() && !(at >= start() && at < start() + blocks_.back().size)) {
      blocks_.pop_back();
    }
    // A block left empty goes too (it may be one string's own, large block); the one
    // before it then counts as full.
    if (blocks_.empty()) {
      used_ = 0;
    } else if (at == start()) {
      blocks_.pop_back();
      used_ = blocks_.empty() ? 0 : blocks_.back().size;
    } else {
      used_ = at - start();
    }
    break;
  }
  slots_.truncate(n);
}

size_t ValueStore::arena_bytes() const {
  size_t n = 0;
  // Counts whole blocks, unused tail included: a store with one 24-byte string reports 16384.
  for (const Block& b : blocks_) n += b.size;
  return n;
}

}  // namespace crdt
