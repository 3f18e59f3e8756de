/*
 * Turns the ops of a set of committed changes into the writes that undo them, in two phases over
 * one planner. The plan phase first decides which newly made blocks must survive, then sorts each
 * op into a bucket: records to tombstone, map keys to restore, list plans or text plans. The stage
 * phase walks those buckets and writes to the document's open transaction, so planning has to
 * finish before staging starts. Both phases share the set of op ids the changes wrote, which
 * separates their work from everyone else's, and a cached lookup of where each object sits. Values
 * that cannot be restored are gathered along the way and handed to the caller.
 */
#include "host/folio/revert.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "host/folio/model.h"
#include "host/folio/revert_sequence.h"
#include "host/folio/schema.h"

namespace folio::revert {
namespace {

using crdt::ChangeOp;
using crdt::ObjId;
using crdt::ObjType;
using crdt::OpId;
using crdt::OpKind;
using crdt::ScalarValue;
using detail::SeqPlan;

// Every op id the changes wrote, each inserted character's included.
class RunIds {
 public:
  // A text insert takes one id per character, counting up from the op's own: an insert with
  // counter 10 and 3 chars yields 10, 11 and 12 for that actor. Other kinds yield just the op's
  // id.
  explicit RunIds(const std::vector<ChangeOp>& ops) {
    for (const ChangeOp& op : ops) {
      const size_t width = op.kind == OpKind::kTextInsert ? op.chars : 1;
      for (size_t k = 0; k < width; ++k) ids_.insert(OpId{op.id.counter + k, op.id.actor});
    }
  }
  bool has(const OpId& id) const { return ids_.count(id) > 0; }

 private:
  std::unordered_set<OpId> ids_;
};

// Where an object sits: what the revert may touch there.
struct Owner {
  bool skip = false;  // run records, blobs, the kept block
  std::string block;  // the Body/Header/Footer block it belongs to
  // Set together with block: the object stored directly under the blocks map, at or above the
  // object asked about.
  std::optional<ObjId> block_map;
  bool in_new = false;        // it, or an object it sits in, was made by the changes
  bool in_new_block = false;  // ... and the outermost such object is its block's map
  bool in_style = false;
};

// Answers where an object sits by climbing its parents, once per object. An answer is cached and
// not recomputed if the document changes later. The references handed out stay valid while more
// owners are added, because unordered_map does not move its elements.
class Places {
 public:
  Places(const crdt::Document& doc, const model::Model& model, const RunIds& ids,
         const RevertOptions& options)
      : doc_(doc), model_(model), ids_(ids), options_(options) {}

  const Owner& owner(const ObjId& obj) {
    auto it = cache_.find(obj);
    if (it != cache_.end()) return it->second;
    return cache_.emplace(obj, resolve(obj)).first->second;
  }

  bool is_blocks_map(const ObjId& obj) const {
    for (model::Region r : kRegions) {
      if (model_.region(r).blocks == obj) return true;
    }
    return false;
  }
  bool is_order_list(const ObjId& obj) const {
    for (model::Region r : kRegions) {
      if (model_.region(r).order == obj) return true;
    }
    return false;
  }
  // Maps of records that are removed by a "tombstone" flag rather than deleted.
  bool is_record_map(const ObjId& obj) const {
    return obj == model_.styles() || obj == model_.comments() || obj == model_.changes() ||
           obj == model_.notes();
  }
  bool is_settings(const ObjId& obj) const { return obj == model_.settings(); }

 private:
  static constexpr model::Region kRegions[] = {model::Region::kBody, model::Region::kHeader,
                                               model::Region::kFooter};

  // Climbs from the object to the root and gathers facts on the way. The root itself has nothing
  // to climb, so it gets a default Owner with skip unset.
  Owner resolve(const ObjId& obj) const {
    Owner o;
    std::optional<ObjId> outermost_new;
    ObjId cur = obj;
    while (!cur.is_root()) {
      // Overwritten at each new ancestor, so the last one kept is the nearest to the root.
      if (ids_.has(cur.op())) outermost_new = cur;
      auto place = doc_.parent_of(cur);
      if (!place) break;
      if (place->key && is_blocks_map(place->obj)) {
        o.block = *place->key;
        o.block_map = cur;
      }
      if (place->obj == model_.styles()) o.in_style = true;
      if (place->obj.is_root() && place->key && untouchable_root_key(*place->key)) o.skip = true;
      cur = place->obj;
    }
    o.in_new = outermost_new.has_value();
    // The in_new test is needed because two empty optionals compare equal, which would otherwise
    // mark an old object outside any block as part of a new block. If a block map B was made by
    // the changes and holds a text T also made by them, T's outermost new object is B, so this is
    // true.
    o.in_new_block = o.in_new && o.block_map == outermost_new;
    if (options_.keep_block && !o.block.empty() && o.block == *options_.keep_block) o.skip = true;
    return o;
  }

 public:
  // Only the document's content is reverted: run records and blobs are history and
  // storage, and a root key outside the schema is another participant's bookkeeping (an
  // agent's run journal, say), which a revert must not reach into.
  static bool untouchable_root_key(std::string_view key) {
    for (const char* region : schema::kRegionKeys) {
      if (key == region) return false;
    }
    for (const char* content : {schema::kStyles, schema::kComments, schema::kReplies,
                                schema::kChanges, schema::kNotes, schema::kBookmarks,
                                schema::kSettings}) {
      if (key == content) return false;
    }
    return true;
  }

 private:
  const crdt::Document& doc_;
  const model::Model& model_;
  const RunIds& ids_;
  const RevertOptions& options_;
  std::unordered_map<ObjId, Owner> cache_;
};

// Gives nothing for an absent value, an object or a scalar that is not a string.
std::optional<std::string> str_of(const std::optional<crdt::Value>& v) {
  if (!v || !v->is_scalar() || !v->scalar().is_str()) return std::nullopt;
  return v->scalar().as_str();
}

// The writes the changes made to one key of one map, in the order scanned. The pointers refer into
// the planner's op vector, which must not grow or move while they are held.
struct KeyOps {
  ObjId obj;
  std::string key;
  std::vector<const ChangeOp*> ops;
};

// Collects what to take back, then stages it.
class Planner {
 public:
  Planner(crdt::Document& doc, const model::Model& model, const std::vector<ChangeOp>& ops,
          const RevertOptions& options)
      : doc_(doc), ops_(ops), ids_(ops), places_(doc, model, ids_, options), options_(options) {}

  void plan() {
    // Blocks first: whether a new block goes decides what happens to the ops inside it.
    for (const ChangeOp& op : ops_) {
      // The kept block is left out, so it is never flagged. A blocks map that was itself made by
      // the changes is left out too.
      if (op.kind == OpKind::kMapMake && places_.is_blocks_map(op.obj) && !is_kept(op.key) &&
          !places_.owner(op.obj).in_new) {
        const ObjId map(op.id);
        new_blocks_.emplace(op.key, NewBlock{map, written_since(map)});
      }
    }
    for (const ChangeOp& op : ops_) add(op);
  }

  vorn::Status stage(RevertResult& result) {
    // Blocks go by a flag on their map, not by deleting the key. Their entries in an existing
    // order list are removed separately, through the list plans.
    for (const auto& [id, block] : new_blocks_) {
      if (!block.kept) VORN_TRY(put_flag(block.map, schema::kTombstone));
    }
    for (const auto& [made, parent, key] : records_) {
      // Flags the record only while the object the changes made is the sole value under its key.
      // If another write has replaced it or stands beside it, the record is left alone.
      if (doc_.value_ops(parent, key) == std::vector<OpId>{made.op()}) {
        VORN_TRY(put_flag(made, schema::kTombstone));
      }
    }
    for (const auto& [place, key_ops] : keys_) VORN_TRY(revert_key(key_ops, result));
    for (const auto& [list, plan] : lists_) {
      VORN_TRY(detail::revert_list(doc_, list, plan, places_.is_order_list(list)));
    }
    auto is_run_op = [this](const OpId& id) { return ids_.has(id); };
    for (const auto& [text, plan] : texts_) {
      VORN_TRY(detail::revert_text(doc_, text, plan, is_run_op));
    }
    // Moved out last, since restoring keys above can still add items.
    result.unreverted = std::move(unreverted_);
    return {};
  }

 private:
  struct NewBlock {
    ObjId map;
    bool kept = false;
  };

  bool is_kept(std::string_view block) const {
    return options_.keep_block && *options_.keep_block == block;
  }

  // Whether the block holds characters someone else wrote.
  bool written_since(const ObjId& map) const {
    // Only visible characters count: a block without a text, or one where others merely changed
    // attributes or typed text that was deleted again, is still removed.
    auto text = schema::obj_at(doc_, map, schema::kText, ObjType::kText);
    if (!text) return false;
    for (const crdt::SeqElement& e : doc_.sequence(*text)) {
      if (e.visible && !ids_.has(e.id)) return true;
    }
    return false;
  }

  bool new_block_kept(const std::string& block) const {
    auto it = new_blocks_.find(block);
    return it != new_blocks_.end() && it->second.kept;
  }

  // Routes one op to its bucket or drops it. Ops inside a new object are mostly dropped, because
  // removing the object that holds them already takes them back.
  void add(const ChangeOp& op) {
    const Owner& owner = places_.owner(op.obj);
    if (owner.skip) return;
    // An op on the root map has an owner with skip unset, so its key has to be checked here as
    // well.
    if (op.obj.is_root() && Places::untouchable_root_key(op.key)) return;
    switch (op.kind) {
      case OpKind::kTextInsert:
      case OpKind::kTextDelete:
      case OpKind::kMark:
        // Text inside new objects matters only when its new block stays. If the changes made a
        // block with "abc" and someone added "x", the block is kept, a, b and c are planned for
        // removal and x remains. Without the "x" the whole block is flagged and these ops are
        // dropped.
        if (owner.in_new && !(owner.in_new_block && new_block_kept(owner.block))) return;
        add_text(op);
        return;
      case OpKind::kListInsert:
      case OpKind::kListInsertMake:
      case OpKind::kListDelete:
        if (!owner.in_new) add_list(op);
        return;
      case OpKind::kListPut:
      case OpKind::kListMake:
        if (!owner.in_new) note(Unreverted::Reason::kNotRestorable, op.obj, owner, "");
        return;
      case OpKind::kMapMake:
        // New blocks were already handled by the first pass of plan().
        if (owner.in_new || places_.is_blocks_map(op.obj)) return;
        if (places_.is_record_map(op.obj)) {
          records_.push_back({ObjId(op.id), op.obj, op.key});
          return;
        }
        // An object made under an ordinary key replaced whatever was there, so it is undone like
        // any other write to that key.
        [[fallthrough]];
      case OpKind::kMapPut:
      case OpKind::kMapDelete:
        if (owner.in_new) return;
        add_key(op);
        return;
    }
  }

  void add_text(const ChangeOp& op) {
    SeqPlan& plan = texts_[op.obj];
    if (op.kind == OpKind::kTextInsert) {
      for (size_t k = 0; k < op.chars; ++k) {
        plan.remove.push_back(OpId{op.id.counter + k, op.id.actor});
      }
    } else if (op.kind == OpKind::kTextDelete) {
      // A text restore carries only the element's id; list restores also carry the scalar to put
      // back.
      plan.restore.push_back({op.elem, {}});
    } else {
      plan.marks.insert(op.id);
    }
  }

  void add_list(const ChangeOp& op) {
    const bool order = places_.is_order_list(op.obj);
    if (op.kind == OpKind::kListDelete) {
      const std::optional<crdt::Value>& was =
          op.overwritten.empty() ? std::nullopt : op.overwritten.front();
      // The kept block's place in the order is left as it is, so a removed entry for it is not
      // brought back.
      if (order && str_of(was) && is_kept(*str_of(was))) return;
      // An entry can come back only if its old value is known and is a scalar; otherwise it is
      // reported.
      if (!was || !was->is_scalar()) {
        note(Unreverted::Reason::kNotRestorable, op.obj, places_.owner(op.obj), "");
        return;
      }
      lists_[op.obj].restore.push_back({op.elem, was->scalar()});
      return;
    }
    // A block that stays needs its order entry to stay too, whether it is the kept block or a new
    // one others have written in.
    if (order && op.value.is_str() &&
        (is_kept(op.value.as_str()) || new_block_kept(op.value.as_str()))) {
      return;
    }
    lists_[op.obj].remove.push_back(op.id);
  }

  void add_key(const ChangeOp& op) {
    // Grouping by map and key means several writes to one key lead to at most one restoring write.
    KeyOps& k = keys_[{op.obj, op.key}];
    k.obj = op.obj;
    k.key = op.key;
    k.ops.push_back(&op);
  }

  // A key the changes wrote gets its value from before them back, where the changes'
  // value is still the one there.
  vorn::Status revert_key(const KeyOps& k, RevertResult&) {
    const std::vector<OpId> current = doc_.value_ops(k.obj, k.key);
    // The value from before: what the changes overwrote that they had not written.
    const OpId* before_id = nullptr;
    const std::optional<crdt::Value>* before = nullptr;
    bool deleted = false;
    for (const ChangeOp* op : k.ops) {
      deleted = deleted || op->kind == OpKind::kMapDelete;
      // Skips values the changes themselves overwrote. If width went from 10 to 20 to 30 within
      // the changes, the second write's predecessor is their own 20, so 10 from the first write is
      // chosen. Where several outside values were overwritten, the one with the largest op id
      // wins. Each pred entry needs its overwritten entry at the same index.
      for (size_t p = 0; p < op->pred.size(); ++p) {
        if (ids_.has(op->pred[p])) continue;
        if (!before_id || *before_id < op->pred[p]) {
          before_id = &op->pred[p];
          before = &op->overwritten[p];
        }
      }
    }
    // With no value left there is no id to check, so the absence counts as the changes' doing only
    // if one of them deleted the key. With several concurrent values, a single one from someone
    // else is enough to leave the key alone.
    const bool theirs = current.empty() ? deleted
                                        : std::all_of(current.begin(), current.end(),
                                                      [&](const OpId& id) { return ids_.has(id); });
    const std::optional<crdt::Value> now = doc_.get(k.obj, k.key);
    const std::optional<crdt::Value> want = before ? *before : std::nullopt;
    // Tested before ownership, so a key someone has already set back to its old value is neither
    // written nor reported.
    if (now == want) return {};
    const Owner& owner = places_.owner(k.obj);
    if (!theirs) {
      // A tombstone that others have changed is left without a report.
      if (k.key != schema::kTombstone) note(Unreverted::Reason::kChangedSince, k.obj, owner, k.key);
      return {};
    }
    // The key held nothing before the changes, so taking the write back means deleting it.
    if (!want) {
      auto s = doc_.delete_key(k.obj, k.key);
      if (!s.ok()) return vorn::Error(s.error()).context("take back " + k.key);
      return {};
    }
    if (!want->is_scalar()) {
      note(Unreverted::Reason::kNotRestorable, k.obj, owner, k.key);
      return {};
    }
    auto s = doc_.put(k.obj, k.key, want->scalar());
    if (!s.ok()) return vorn::Error(s.error()).context("put back " + k.key);
    return {};
  }

  vorn::Status put_flag(const ObjId& map, std::string_view key) {
    // An already flagged object gets no second write, which also keeps it out of the count of
    // staged ops.
    if (schema::flag_at(doc_, map, key)) return {};
    auto s = doc_.put(map, key, ScalarValue::boolean(true));
    if (!s.ok()) return vorn::Error(s.error()).context("remove a new block or record");
    return {};
  }

  void note(Unreverted::Reason reason, const ObjId& obj, const Owner& owner, std::string key) {
    Unreverted item;
    item.reason = reason;
    item.key = std::move(key);
    // A block takes precedence over the other places. Anything matching none of these keeps the
    // default, kOther.
    if (!owner.block.empty()) {
      item.where = Unreverted::Where::kBlock;
      item.block = owner.block;
    } else if (places_.is_settings(obj)) {
      item.where = Unreverted::Where::kSetting;
    } else if (owner.in_style) {
      item.where = Unreverted::Where::kStyle;
    }
    // Equal items are reported once. List entries have an empty key, so several unrestorable
    // entries in one block collapse into one item.
    if (std::find(unreverted_.begin(), unreverted_.end(), item) == unreverted_.end()) {
      unreverted_.push_back(std::move(item));
    }
  }

  crdt::Document& doc_;
  const std::vector<ChangeOp>& ops_;
  RunIds ids_;
  Places places_;
  const RevertOptions& options_;
  // The ordered maps here and below make the staging order follow their keys instead of a hash
  // order.
  std::map<std::string, NewBlock> new_blocks_;
  struct Record {
    ObjId made, parent;
    std::string key;
  };
  std::vector<Record> records_;
  std::map<std::pair<ObjId, std::string>, KeyOps> keys_;
  std::map<ObjId, SeqPlan> lists_;
  std::map<ObjId, SeqPlan> texts_;
  std::vector<Unreverted> unreverted_;
};

}  // namespace

vorn::Result<RevertResult> stage_revert(crdt::Document& doc,
                                        const std::vector<crdt::ChangeHash>& changes,
                                        const RevertOptions& options) {
  // A failure further down rolls back the whole open transaction, which would take the caller's
  // own edits with it. Starting empty also makes the final op count cover the revert alone.
  if (doc.has_pending()) {
    return vorn::Error("the document has uncommitted edits; commit them before reverting");
  }
  std::vector<ChangeOp> ops;
  for (const crdt::ChangeHash& hash : changes) {
    auto change = doc.change_ops(hash);
    if (!change) return vorn::Error("the document does not hold change " + hash.to_hex());
    ops.insert(ops.end(), std::make_move_iterator(change->begin()),
               std::make_move_iterator(change->end()));
  }
  VORN_ASSIGN_OR_RETURN(auto model, model::open(doc));
  // Built only once ops is complete, since the planner keeps a reference to the vector and
  // pointers to its elements.
  Planner planner(doc, model, ops, options);
  planner.plan();
  RevertResult result;
  if (auto staged = planner.stage(result); !staged.ok()) {
    doc.rollback();
    return staged.take_error();
  }
  result.ops = doc.pending_ops();
  return result;
}

// An empty key stands for a list entry, so such an item in a block reads "an entry of a block".
std::string describe(const Unreverted& item) {
  const std::string what = item.key.empty() ? "an entry" : "the " + item.key;
  switch (item.where) {
    case Unreverted::Where::kBlock:
      return what + " of a block";
    case Unreverted::Where::kSetting:
      return "the setting " + item.key;
    case Unreverted::Where::kStyle:
      return what + " of a style";
    case Unreverted::Where::kOther:
      break;
  }
  return item.key.empty() ? "an entry of a list" : "the value " + item.key;
}

}  // namespace folio::revert
