#include "host/folio/revert_sequence.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace folio::revert::detail {
namespace {

using crdt::ElemId;
using crdt::OpId;
using crdt::ScalarValue;

// The elements as they are now, and what the plan does to them: visible elements to
// delete and deleted ones to put back, grouped by the gap between visible elements where
// they go. Positions are visible indexes of the sequence before any write.
class Edits {
 public:
  explicit Edits(std::vector<crdt::SeqElement> seq) : seq_(std::move(seq)) {
    vis_before_.reserve(seq_.size() + 1);
    size_t visible = 0;
    for (size_t t = 0; t < seq_.size(); ++t) {
      at_.emplace(seq_[t].id, t);
      vis_before_.push_back(visible);
      visible += seq_[t].visible ? 1 : 0;
    }
    vis_before_.push_back(visible);
  }

  const std::vector<crdt::SeqElement>& seq() const { return seq_; }
  std::optional<size_t> total(const ElemId& id) const {
    auto it = at_.find(id);
    if (it == at_.end()) return std::nullopt;
    return it->second;
  }
  size_t visible_index(size_t total) const { return vis_before_[total]; }

  void remove(size_t total) {
    if (seq_[total].visible) deleted_.push_back(vis_before_[total]);
  }
  void restore(size_t total) {
    if (!seq_[total].visible) groups_[vis_before_[total]].push_back(total);
  }
  void finish() {
    std::sort(deleted_.begin(), deleted_.end());
    deleted_.erase(std::unique(deleted_.begin(), deleted_.end()), deleted_.end());
    for (auto& [gap, totals] : groups_) {
      std::sort(totals.begin(), totals.end());
      totals.erase(std::unique(totals.begin(), totals.end()), totals.end());
    }
  }
  bool empty() const { return deleted_.empty() && groups_.empty(); }
  const std::map<size_t, std::vector<size_t>>& groups() const { return groups_; }
  bool deleted(size_t visible) const {
    return std::binary_search(deleted_.begin(), deleted_.end(), visible);
  }

  // Where a kept visible element, or the first element of the group at `gap`, ends up.
  size_t final_of_kept(size_t visible) const {
    return visible - deleted_below(visible) + inserted_below(visible, true);
  }
  size_t final_of_group(size_t gap) const {
    return gap - deleted_below(gap) + inserted_below(gap, false);
  }

  // Makes the writes from the end backwards, so positions still to write stay valid.
  // At one position the element there is deleted before the group is put in front of it.
  vorn::Status apply(
      const std::function<vorn::Status(size_t pos, size_t count)>& del,
      const std::function<vorn::Status(size_t gap, const std::vector<size_t>& totals)>& ins) {
    auto d = deleted_.rbegin();
    auto g = groups_.rbegin();
    while (d != deleted_.rend() || g != groups_.rend()) {
      if (d != deleted_.rend() && (g == groups_.rend() || *d >= g->first)) {
        size_t last = *d, first = *d;
        // A run of deletions with no group inside it is one splice.
        while (std::next(d) != deleted_.rend() && *std::next(d) == first - 1 &&
               (g == groups_.rend() || g->first < first)) {
          ++d;
          --first;
        }
        VORN_TRY(del(first, last - first + 1));
        ++d;
      } else {
        VORN_TRY(ins(g->first, g->second));
        ++g;
      }
    }
    return {};
  }

 private:
  size_t deleted_below(size_t visible) const {
    return std::lower_bound(deleted_.begin(), deleted_.end(), visible) - deleted_.begin();
  }
  size_t inserted_below(size_t gap, bool including) const {
    size_t n = 0;
    for (const auto& [at, totals] : groups_) {
      if (at > gap || (at == gap && !including)) break;
      n += totals.size();
    }
    return n;
  }

  std::vector<crdt::SeqElement> seq_;
  std::unordered_map<ElemId, size_t> at_;
  std::vector<size_t> vis_before_;
  std::vector<size_t> deleted_;
  std::map<size_t, std::vector<size_t>> groups_;
};

// The mark a character at total position `t` gets from the ops of `name` that cover it,
// leaving out `skip`'s: the greatest op decides; nullopt when none does or it unmarks.
std::optional<ScalarValue> mark_at(const std::vector<crdt::MarkOp>& ops, size_t t,
                                   const std::string& name, const IsRunOp& skip) {
  const crdt::MarkOp* best = nullptr;
  for (const crdt::MarkOp& op : ops) {
    if (op.name != name || op.start > t || t >= op.end || skip(op.id)) continue;
    if (!best || best->id < op.id) best = &op;
  }
  if (!best || best->value.is_null()) return std::nullopt;
  return best->value;
}

// Marks to write, per name and final position: a value, or none (unmark).
using MarkWrites = std::map<std::string, std::map<size_t, std::optional<ScalarValue>>>;

vorn::Status write_marks(crdt::Document& doc, const crdt::ObjId& text, const MarkWrites& writes) {
  for (const auto& [name, at] : writes) {
    auto it = at.begin();
    while (it != at.end()) {
      const size_t start = it->first;
      const std::optional<ScalarValue>& value = it->second;
      size_t end = start + 1;
      auto next = std::next(it);
      while (next != at.end() && next->first == end && next->second == value) {
        ++end;
        ++next;
      }
      auto written =
          value ? doc.mark(text, start, end, name, *value) : doc.unmark(text, start, end, name);
      if (!written.ok()) return vorn::Error(written.error()).context("restore the marks");
      it = next;
    }
  }
  return {};
}

vorn::Error store_error(const crdt::Error& e, const char* what) {
  return vorn::Error(e).context(what);
}

}  // namespace

vorn::Status revert_text(crdt::Document& doc, const crdt::ObjId& text, const SeqPlan& plan,
                         const IsRunOp& is_run_op) {
  Edits edits(doc.sequence(text));
  for (const ElemId& id : plan.remove) {
    if (auto t = edits.total(id)) edits.remove(*t);
  }
  for (const Restore& r : plan.restore) {
    // Characters the changes typed and deleted again are theirs: nothing to put back.
    if (auto t = edits.total(r.elem); t && !is_run_op(r.elem)) edits.restore(*t);
  }
  edits.finish();
  const std::vector<crdt::MarkOp> mark_ops = plan.marks.empty() && edits.groups().empty()
                                                 ? std::vector<crdt::MarkOp>()
                                                 : doc.mark_ops(text);

  // Marks the changes set on characters that stay: the earlier mark where the changes'
  // op still decides.
  MarkWrites writes;
  for (const crdt::MarkOp& op : mark_ops) {
    if (!plan.marks.count(op.id)) continue;
    for (size_t t = op.start; t < op.end && t < edits.seq().size(); ++t) {
      if (!edits.seq()[t].visible || is_run_op(edits.seq()[t].id)) continue;
      const size_t visible = edits.visible_index(t);
      if (edits.deleted(visible)) continue;
      const crdt::MarkOp* decides = nullptr;
      for (const crdt::MarkOp& other : mark_ops) {
        if (other.name == op.name && other.start <= t && t < other.end &&
            (!decides || decides->id < other.id)) {
          decides = &other;
        }
      }
      if (!decides || !plan.marks.count(decides->id)) continue;
      auto in_plan = [&](const OpId& id) { return plan.marks.count(id) > 0; };
      writes[op.name][edits.final_of_kept(visible)] = mark_at(mark_ops, t, op.name, in_plan);
    }
  }

  VORN_TRY(edits.apply(
      [&](size_t pos, size_t count) -> vorn::Status {
        auto s = doc.splice_text(text, pos, count, "");
        if (!s.ok()) return store_error(s.error(), "remove the inserted text");
        return {};
      },
      [&](size_t gap, const std::vector<size_t>& totals) -> vorn::Status {
        std::string chars;
        for (size_t t : totals) chars += edits.seq()[t].text;
        auto s = doc.splice_text(text, gap, 0, chars);
        if (!s.ok()) return store_error(s.error(), "put back the deleted text");
        return {};
      }));

  // Put-back characters carry the marks of their place, and nothing they picked up from
  // their new neighbours.
  for (const auto& [gap, totals] : edits.groups()) {
    const size_t start = edits.final_of_group(gap);
    for (const crdt::Mark& m : doc.marks_in(text, start, start + totals.size())) {
      for (size_t f = m.start; f < m.end; ++f) writes[m.name][f] = std::nullopt;
    }
    for (size_t k = 0; k < totals.size(); ++k) {
      for (const crdt::MarkOp& op : mark_ops) {
        if (op.start > totals[k] || totals[k] >= op.end) continue;
        // An unmark is written only over a mark the character picked up.
        if (auto value = mark_at(mark_ops, totals[k], op.name, is_run_op)) {
          writes[op.name][start + k] = std::move(value);
        }
      }
    }
  }
  return write_marks(doc, text, writes);
}

vorn::Status revert_list(crdt::Document& doc, const crdt::ObjId& list, const SeqPlan& plan,
                         bool unique_values) {
  Edits edits(doc.sequence(list));
  for (const ElemId& id : plan.remove) {
    if (auto t = edits.total(id)) edits.remove(*t);
  }
  std::unordered_map<size_t, ScalarValue> values;
  std::vector<crdt::Value> shown =
      unique_values ? doc.list_values(list) : std::vector<crdt::Value>();
  for (const Restore& r : plan.restore) {
    auto t = edits.total(r.elem);
    if (!t) continue;
    if (unique_values && std::find(shown.begin(), shown.end(), crdt::Value(r.value)) != shown.end())
      continue;
    values.emplace(*t, r.value);
    edits.restore(*t);
  }
  edits.finish();
  return edits.apply(
      [&](size_t pos, size_t count) -> vorn::Status {
        auto s = doc.splice_list(list, pos, count, {});
        if (!s.ok()) return store_error(s.error(), "remove the inserted entries");
        return {};
      },
      [&](size_t gap, const std::vector<size_t>& totals) -> vorn::Status {
        std::vector<ScalarValue> put_back;
        for (size_t t : totals) put_back.push_back(values.at(t));
        auto s = doc.splice_list(list, gap, 0, put_back);
        if (!s.ok()) return store_error(s.error(), "put back the removed entries");
        return {};
      });
}

}  // namespace folio::revert::detail
