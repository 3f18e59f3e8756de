#include "apps/chat/src/message_index.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/chat/src/doc.h"

namespace chat {
namespace {

using crdt::ObjId;
using crdt::ObjType;

// More edits than this since the last use: read everything again.
constexpr size_t kMaxEdits = 4096;

struct Entry {
  ObjId map;
  std::string id;
  bool root = false;  // no parent
};

struct ChannelMessages {
  ObjId list;
  std::vector<Entry> entries;  // in list order
  size_t roots = 0;
};

class Index final : public crdt::DerivedData {
 public:
  void rebuild(const crdt::Document& doc) {
    channels_.clear();
    lists_.clear();
    counts_.clear();
    touched_.clear();
    messages_ = child(doc, ObjId::root(), "messages", ObjType::kMap);
    if (messages_) {
      for (const std::string& channel : doc.keys(*messages_)) refresh_channel(doc, channel, {});
    }
    settle(doc);
  }

  // False when the edits are too many or replace the "messages" map: rebuild then.
  bool catch_up(const crdt::Document& doc) {
    if (revision_ == doc.revision()) return true;
    if (stale_all_) return false;
    std::set<std::string> stale(touched_.begin(), touched_.end());
    std::set<ObjId> rewritten(touched_maps_.begin(), touched_maps_.end());
    if (!channels_written(doc, applied_, stale, rewritten)) return false;
    for (const std::string& channel : stale) refresh_channel(doc, channel, rewritten);
    settle(doc);
    return true;
  }

  bool taken(std::string_view id) const { return counts_.count(std::string(id)) > 0; }

  size_t roots(std::string_view channel) const {
    auto it = channels_.find(channel);
    return it == channels_.end() ? 0 : it->second.roots;
  }

 private:
  // Brings one channel up to date. Messages still in their place, whose id and
  // parent were not rewritten, are kept as they are; appending a message reads
  // only the new one.
  void refresh_channel(const crdt::Document& doc, const std::string& channel,
                       const std::set<ObjId>& rewritten) {
    auto list = message_list(doc, channel);
    auto it = channels_.find(channel);
    if (it != channels_.end() && (!list || it->second.list != *list)) {
      forget_channel(channel);
      it = channels_.end();
    }
    if (!list) return;
    if (it == channels_.end()) {
      it = channels_.emplace(channel, ChannelMessages{*list, {}, 0}).first;
      lists_[*list] = channel;
    }
    ChannelMessages& known = it->second;
    std::vector<Entry> next;
    size_t kept = 0;
    bool in_place = true;
    for (const crdt::Value& v : doc.list_values(*list)) {
      if (!v.is_object() || v.obj_type() != ObjType::kMap) continue;
      const ObjId& map = v.obj_id();
      if (in_place && kept < known.entries.size() && known.entries[kept].map == map &&
          !rewritten.count(map)) {
        next.push_back(std::move(known.entries[kept++]));
        continue;
      }
      in_place = false;
      Entry entry{map, read_text(doc, map, "id"), read_text(doc, map, "parent").empty()};
      ++counts_[entry.id];
      next.push_back(std::move(entry));
    }
    for (size_t i = kept; i < known.entries.size(); ++i) uncount(known.entries[i].id);
    known.entries = std::move(next);
    known.roots = 0;
    for (const Entry& e : known.entries) known.roots += e.root ? 1 : 0;
  }

  void uncount(const std::string& id) {
    if (auto c = counts_.find(id); c != counts_.end() && --c->second == 0) counts_.erase(c);
  }

  void forget_channel(const std::string& channel) {
    auto it = channels_.find(channel);
    if (it == channels_.end()) return;
    for (const Entry& e : it->second.entries) uncount(e.id);
    lists_.erase(it->second.list);
    channels_.erase(it);
  }

  // Adds the channels whose lists the edits after change `applied` touched (the
  // open transaction's included), and the messages whose id or parent they wrote;
  // false when they are too many to tell or replace the whole "messages" map.
  bool channels_written(const crdt::Document& doc, size_t applied, std::set<std::string>& out,
                        std::set<ObjId>& rewritten) const {
    auto edits = doc.edits_after(applied, kMaxEdits);
    if (!edits) return false;
    for (const crdt::Place& place : *edits) {
      if (place.obj.is_root()) {
        if (place.key == "messages") return false;
        continue;
      }
      if (messages_ && place.obj == *messages_) {
        if (place.key) out.insert(*place.key);
        continue;
      }
      if (auto it = lists_.find(place.obj); it != lists_.end()) {
        out.insert(it->second);
        continue;
      }
      if (place.key == "id" || place.key == "parent") {
        auto parent = doc.parent_of(place.obj);
        if (!parent) continue;
        if (auto it = lists_.find(parent->obj); it != lists_.end()) {
          out.insert(it->second);
          rewritten.insert(place.obj);
        }
      }
    }
    return true;
  }

  // Staged writes may still be rolled back, which no later edit list reports: the
  // lists they touch are read again on the next use.
  void settle(const crdt::Document& doc) {
    revision_ = doc.revision();
    applied_ = doc.change_count();
    touched_.clear();
    touched_maps_.clear();
    stale_all_ = false;
    if (!doc.has_pending()) return;
    std::set<std::string> pending;
    std::set<ObjId> rewritten;
    stale_all_ = !channels_written(doc, applied_, pending, rewritten);
    touched_.assign(pending.begin(), pending.end());
    touched_maps_.assign(rewritten.begin(), rewritten.end());
  }

  uint64_t revision_ = 0;
  size_t applied_ = 0;
  std::optional<ObjId> messages_;
  std::map<std::string, ChannelMessages, std::less<>> channels_;
  std::unordered_map<ObjId, std::string> lists_;
  std::unordered_map<std::string, int> counts_;
  std::vector<std::string> touched_;  // lists and messages the open transaction wrote
  std::vector<ObjId> touched_maps_;
  bool stale_all_ = false;
};

// The document's index, up to date; null when the slot belongs to another reader.
const Index* index_of(const crdt::Document& doc) {
  std::shared_ptr<crdt::DerivedData>& slot = doc.derived();
  if (!slot) {
    auto made = std::make_shared<Index>();
    made->rebuild(doc);
    slot = made;
    return made.get();
  }
  auto* index = dynamic_cast<Index*>(slot.get());
  if (!index) return nullptr;
  if (!index->catch_up(doc)) index->rebuild(doc);
  return index;
}

}  // namespace

bool indexed_id_taken(const crdt::Document& doc, std::string_view id) {
  if (const Index* index = index_of(doc)) return index->taken(id);
  return message_id_taken(doc, id);
}

size_t indexed_root_count(const crdt::Document& doc, std::string_view channel) {
  if (const Index* index = index_of(doc)) return index->roots(channel);
  return count_root_messages(doc, channel);
}

}  // namespace chat
