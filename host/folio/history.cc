#include "host/folio/history.h"

#include <algorithm>
#include <cstdint>
#include <queue>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "host/folio/model_cache.h"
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

constexpr size_t kMaxKeptVersions = 256;

// The document's changes in causal order, as indices in the order of application; ties
// broken by (time, hash), so that replicas that saw the same changes in different orders
// list them alike. Only the last `keep` of the order are returned (`total` is set to the
// whole count). Flat arrays sized exactly from two passes over the change headers: the
// word processor asks at every catalogue build, and a long session's history is thousands
// of changes, so a list of dependency pairs that doubles as it grows would set how high
// the process's memory reaches.
std::vector<uint32_t> causal_order(const crdt::Document& doc, size_t keep, size_t& total) {
  const auto n = static_cast<uint32_t>(doc.change_count());
  std::vector<int64_t> time(n);
  std::vector<uint32_t> waiting(n, 0);
  // Each change's dependents, grouped by change: first_dependent[i] to [i + 1]. Counted
  // and summed, first_dependent[i] is where i's group ends; filled from there down, it
  // ends up where the group starts.
  std::vector<uint32_t> first_dependent(size_t{n} + 1, 0);
  doc.for_each_change([&](uint32_t i, int64_t t, std::span<const uint32_t> deps) {
    time[i] = t;
    for (uint32_t dep : deps) {
      if (dep >= n) continue;
      ++first_dependent[dep];
      ++waiting[i];
    }
  });
  for (uint32_t i = 1; i < n; ++i) first_dependent[i] += first_dependent[i - 1];
  if (n > 0) first_dependent[n] = first_dependent[n - 1];
  std::vector<uint32_t> dependents(first_dependent[n]);
  doc.for_each_change([&](uint32_t i, int64_t, std::span<const uint32_t> deps) {
    for (uint32_t dep : deps) {
      if (dep < n) dependents[--first_dependent[dep]] = i;
    }
  });
  auto later = [&](uint32_t a, uint32_t b) {
    if (time[a] != time[b]) return time[a] > time[b];
    return doc.change_hash(b) < doc.change_hash(a);
  };
  std::priority_queue<uint32_t, std::vector<uint32_t>, decltype(later)> ready(later);
  for (uint32_t i = 0; i < n; ++i) {
    if (waiting[i] == 0) ready.push(i);
  }
  // The last `keep` emitted, in a ring.
  std::vector<uint32_t> tail;
  tail.reserve(std::min<size_t>(keep, n));
  size_t emitted = 0;
  while (!ready.empty()) {
    const uint32_t i = ready.top();
    ready.pop();
    for (uint32_t e = first_dependent[i]; e < first_dependent[i + 1]; ++e) {
      if (--waiting[dependents[e]] == 0) ready.push(dependents[e]);
    }
    if (tail.size() < keep) {
      tail.push_back(i);
    } else if (keep > 0) {
      tail[emitted % keep] = i;
    }
    ++emitted;
  }
  total = emitted;
  if (emitted > keep && keep > 0) {
    std::rotate(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(emitted % keep),
                tail.end());
  }
  return tail;
}

Version version_of(const crdt::Change& c, std::string_view own_actor_hex) {
  std::string author = c.actor.to_hex();
  const bool own = !own_actor_hex.empty() && author == own_actor_hex;
  return {c.hash.to_hex(), std::move(author), c.time, c.message, own};
}

}  // namespace

std::vector<Version> versions(const crdt::Document& doc, std::string_view own_actor_hex) {
  size_t total = 0;
  return newest_versions(doc, SIZE_MAX, total, own_actor_hex);
}

std::vector<Version> newest_versions(const crdt::Document& doc, size_t count, size_t& total,
                                     std::string_view own_actor_hex) {
  const std::vector<uint32_t> order = causal_order(doc, count, total);
  // The versions listed last time are kept beside the document by its model's cache; a
  // list of the whole of a long history is not.
  auto cache = std::dynamic_pointer_cast<model::detail::Cache>(doc.derived());
  if (order.size() > kMaxKeptVersions) cache.reset();
  std::unordered_map<uint32_t, Version> known;
  if (cache) known = std::move(cache->versions);
  std::vector<uint32_t> unknown;
  for (uint32_t ci : order) {
    if (!known.count(ci)) unknown.push_back(ci);
  }
  std::vector<crdt::Change> decoded = doc.changes_at(unknown);
  for (size_t i = 0; i < unknown.size(); ++i) known[unknown[i]] = version_of(decoded[i], {});
  std::vector<Version> out;
  out.reserve(order.size());
  std::unordered_map<uint32_t, Version> kept;
  for (uint32_t ci : order) {
    Version& v = known[ci];
    out.push_back(v);
    out.back().own = !own_actor_hex.empty() && v.author == own_actor_hex;
    if (cache) kept.emplace(ci, std::move(v));
  }
  if (cache) cache->versions = std::move(kept);
  return out;
}

// Walks back from the heads, newest (time, hash) first, and stops at the first change of
// another author: an agent asks at every run, and listing the whole history for it cost
// time and memory in proportion to the history's length.
std::optional<std::string> newest_author_other_than(const crdt::Document& doc,
                                                    std::string_view actor_hex) {
  auto newer = [](const crdt::Change& a, const crdt::Change& b) {
    return std::tie(a.time, a.hash) < std::tie(b.time, b.hash);
  };
  std::priority_queue<crdt::Change, std::vector<crdt::Change>, decltype(newer)> frontier(newer);
  std::unordered_set<crdt::ChangeHash> seen;
  auto visit = [&](const crdt::ChangeHash& hash) {
    if (!seen.insert(hash).second) return;
    if (auto change = doc.get_change_by_hash(hash)) frontier.push(std::move(*change));
  };
  for (const crdt::ChangeHash& head : doc.heads()) visit(head);
  while (!frontier.empty()) {
    const crdt::Change c = frontier.top();
    frontier.pop();
    if (!is_schema_genesis(c)) {
      std::string author = c.actor.to_hex();
      if (author != actor_hex) return author;
    }
    for (const crdt::ChangeHash& dep : c.deps) visit(dep);
  }
  return std::nullopt;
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
