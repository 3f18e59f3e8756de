// Runs a byte-driven sequence of edits on two replicas that exchange changes now and then
// (incrementally, by merge, or not at all), then syncs them fully: they must read the same,
// save the same bytes, and load back to the same state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/crdt/document.h"

namespace {

using crdt::ObjId;
using crdt::ScalarValue;

// Hands out the fuzz bytes as choices. Past the end, next() keeps returning 0, so an edit that
// starts on the last byte still finishes with valid arguments.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Uses a single byte, so the result never exceeds 255 however large n is; n == 0 yields 0 rather
  // than a division by zero.
  size_t below(size_t n) { return n == 0 ? 0 : next() % n; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void check_at(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "convergence check failed at line %d\n", line);
  std::abort();
}
// A macro, so that __LINE__ is the line of the failing check and not of the helper.
#define check(x) check_at((x), __LINE__)

void edit(crdt::Document& d, Input& in, const ObjId& t, const ObjId& l) {
  static const char* kKeys[] = {"a", "b", "c", "obj"};
  // Lengths are read before the edit, so drawn positions fit this replica's current state.
  size_t tl = d.length(t), ll = d.length(l);
  switch (in.below(11)) {
    case 0:
      check(d.put(ObjId::root(), kKeys[in.below(3)], ScalarValue::int64(in.next())).ok());
      break;
    case 1:
      check(d.delete_key(ObjId::root(), kKeys[in.below(4)]).ok());
      break;
    case 2: {
      std::string s(in.below(4), static_cast<char>('a' + in.below(26)));
      // One character in two UTF-8 bytes, so byte and character counts differ.
      if (in.below(8) == 0) s = "\xc3\xa9";
      check(d.splice_text(t, in.below(tl + 1), in.below(3), s).ok());
      break;
    }
    case 3:
    case 4:
      if (tl > 0) {
        // Never empty and never past the end: with tl = 5 and s = 3, below(2) adds 0 or 1, giving
        // e = 4 or 5.
        size_t s = in.below(tl), e = s + 1 + in.below(tl - s);
        auto expand = static_cast<crdt::Expand>(in.below(4));
        check(in.below(2) ? d.mark(t, s, e, "m", ScalarValue::int64(in.below(3)), expand).ok()
                          : d.unmark(t, s, e, "m", expand).ok());
      }
      break;
    case 5:
      check(d.insert(l, in.below(ll + 1), ScalarValue::int64(in.next())).ok());
      break;
    case 6:
      if (ll > 0) check(d.delete_index(l, in.below(ll)).ok());
      break;
    case 7:
      if (ll > 0) check(d.put(l, in.below(ll), ScalarValue::str("p")).ok());
      break;
    case 8: {
      auto m = d.put_object(ObjId::root(), "obj", crdt::ObjType::kMap);
      check(m.ok() && d.put(*m, "x", ScalarValue::boolean(true)).ok());
      break;
    }
    case 9:
      d.commit(in.next());
      break;
    case 10:
      d.rollback();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  crdt::Document a, b;
  check(a.set_actor(crdt::ActorId(std::string("a"))).ok());
  check(b.set_actor(crdt::ActorId(std::string("b"))).ok());
  auto t = *a.put_object(ObjId::root(), "t", crdt::ObjType::kText);
  auto l = *a.put_object(ObjId::root(), "l", crdt::ObjType::kList);
  // b takes t and l from a by merging, so the same two ids work on both replicas.
  a.commit(0);
  check(b.merge(a).ok());
  std::string held;  // an update from a kept back and delivered late
  for (int steps = 0; in.more() && steps < 400; ++steps) {
    // Bit 0 picks the replica and bits 1-3 the action: 0x0B gives b and action 5, an edit. Actions
    // 4-7 all edit.
    uint8_t c = in.next();
    crdt::Document& d = c & 1 ? b : a;
    crdt::Document& other = c & 1 ? a : b;
    switch (c >> 1 & 7) {
      case 0:
        check(other.apply_incremental(d.save_incremental()).ok());
        break;
      case 1:
        held = d.save_incremental();
        break;
      case 2:
        // held may still be empty, be delivered repeatedly, or go back to the replica that made
        // it; each must be accepted.
        check(other.apply_incremental(held).ok());
        break;
      case 3:
        check(other.merge(d).ok());
        break;
      default:
        edit(d, in, t, l);
        break;
    }
  }
  a.commit(0);
  b.commit(0);
  check(a.merge(b).ok() && b.merge(a).ok());
  // b already has everything by now, so a late delivery must change nothing; a doesn't get it, so
  // the comparisons below would show a difference.
  check(b.apply_incremental(held).ok());
  check(crdt::same_state(a, b));
  std::string saved = a.save();
  // Stricter than same_state: the replicas received changes in different orders, yet must
  // serialise identically.
  check(saved == b.save());
  auto loaded = crdt::Document::load(saved);
  check(loaded.ok() && crdt::same_state(*loaded, a));
  return 0;
}
