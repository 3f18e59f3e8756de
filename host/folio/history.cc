/*
 * Commits staged edits with a wall-clock stamp and turns the store's changes into a version list.
 * versions() takes all changes from the document, sorts them with causal_order and converts each
 * into a plain record with hex ids. The is_schema_genesis overloads narrow down from a hex string
 * to a hash to the change itself, where the actual test is made.
 */
#include "host/folio/history.h"

#include <queue>
#include <unordered_map>

#include "host/folio/schema.h"

namespace folio::history {

std::optional<crdt::ChangeHash> commit_stamped(crdt::Document& doc, const vorn::Clock& clock) {
  return commit_stamped_with_message(doc, clock, std::nullopt);
}

std::optional<crdt::ChangeHash> commit_stamped_with_message(crdt::Document& doc,
                                                            const vorn::Clock& clock,
                                                            std::optional<std::string> message) {
  return doc.commit(clock.wall_seconds(), std::move(message));
}

namespace {

// Causal order with ties broken by (time, hash), so that replicas that saw the
// same changes in different orders list them alike.
std::vector<crdt::Change> causal_order(std::vector<crdt::Change> changes) {
  std::unordered_map<crdt::ChangeHash, size_t> index;
  for (size_t i = 0; i < changes.size(); ++i) index.emplace(changes[i].hash, i);
  std::vector<size_t> waiting(changes.size(), 0);
  std::vector<std::vector<size_t>> dependents(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    for (const crdt::ChangeHash& dep : changes[i].deps) {
      auto it = index.find(dep);
      // A dependency outside the given list is not counted; otherwise its dependents would wait
      // forever and be missing from the result.
      if (it == index.end()) continue;
      ++waiting[i];
      dependents[it->second].push_back(i);
    }
  }
  // priority_queue keeps the greatest element on top, so the comparison is reversed to pop the
  // earliest. With times 5 and 3, later(5, 3) is true and 3 comes out first.
  auto later = [&](size_t a, size_t b) {
    if (changes[a].time != changes[b].time) return changes[a].time > changes[b].time;
    return changes[a].hash > changes[b].hash;
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> ready(later);
  for (size_t i = 0; i < changes.size(); ++i) {
    if (waiting[i] == 0) ready.push(i);
  }
  std::vector<crdt::Change> out;
  out.reserve(changes.size());
  while (!ready.empty()) {
    size_t i = ready.top();
    ready.pop();
    for (size_t d : dependents[i]) {
      // A change with two dependencies becomes ready only when the second one is output, so it
      // cannot precede either.
      if (--waiting[d] == 0) ready.push(d);
    }
    // Moved out only after its index has left the queue, so the comparison, which reads time and
    // hash, never sees a moved-from change.
    out.push_back(std::move(changes[i]));
  }
  return out;
}

}  // namespace

std::vector<Version> versions(const crdt::Document& doc, std::string_view own_actor_hex) {
  std::vector<Version> out;
  for (const crdt::Change& c : causal_order(doc.get_changes())) {
    std::string author = c.actor.to_hex();
    // Worked out before `author` is moved into the record. An empty own_actor_hex marks no version
    // as own.
    bool own = !own_actor_hex.empty() && author == own_actor_hex;
    out.push_back({c.hash.to_hex(), std::move(author), c.time, c.message, own});
  }
  return out;
}

bool is_schema_genesis(const crdt::Change& change) {
  // The actor alone is not enough, since anyone can commit under that id; the change must also be
  // the actor's first, depend on nothing and carry the fixed message. The ops are not compared.
  return change.actor.bytes() == schema::kGenesisActor && change.seq == 1 && change.deps.empty() &&
         change.message == schema::kGenesisMessage;
}

bool is_schema_genesis(const crdt::Document& doc, const crdt::ChangeHash& change) {
  auto c = doc.get_change_by_hash(change);
  return c && is_schema_genesis(*c);
}

bool is_schema_genesis(const crdt::Document& doc, std::string_view change_hex) {
  // Text that does not parse as a hash counts as "not the genesis" instead of raising an error.
  auto hash = crdt::ChangeHash::from_hex(change_hex);
  return hash && is_schema_genesis(doc, *hash);
}

}  // namespace folio::history
