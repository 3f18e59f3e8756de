// The document's history: stamped commits and the version list.
//
// A version is one committed change of the store. Its author is the actor id
// in hex, its time the wall-clock seconds the commit was stamped with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/clock.h"
#include "host/crdt/document.h"

namespace folio::history {

// Commits the open transaction stamped with the wall clock (seconds) and the
// message; nullopt when nothing was staged.
std::optional<crdt::ChangeHash> commit_stamped(crdt::Document& doc, const vorn::Clock& clock);
std::optional<crdt::ChangeHash> commit_stamped_with_message(crdt::Document& doc,
                                                            const vorn::Clock& clock,
                                                            std::optional<std::string> message);

struct Version {
  std::string hash;    // 64 hex
  std::string author;  // actor id hex
  int64_t time = 0;    // seconds since the epoch
  std::optional<std::string> message;
  bool own = false;  // written by the actor the list was asked for
};

// Every committed change, in causal order (newest last; concurrent changes by
// time, then hash, so every replica lists the same order). `own_actor_hex`
// (may be empty) marks that actor's versions.
std::vector<Version> versions(const crdt::Document& doc, std::string_view own_actor_hex = {});
// The newest `count` of them, oldest first, with `total` set to how many there are in all.
std::vector<Version> newest_versions(const crdt::Document& doc, size_t count, size_t& total,
                                     std::string_view own_actor_hex = {});

// The author (actor id hex) of the newest version that is neither the schema genesis nor
// written by `actor_hex`, walking back from the heads (newest time first); nullopt when
// there is none. Reads only the changes back to that one.
std::optional<std::string> newest_author_other_than(const crdt::Document& doc,
                                                    std::string_view actor_hex);

// Whether the change is the schema genesis (genesis.h) and nothing else.
bool is_schema_genesis(const crdt::Change& change);
bool is_schema_genesis(const crdt::Document& doc, const crdt::ChangeHash& change);
bool is_schema_genesis(const crdt::Document& doc, std::string_view change_hex);

}  // namespace folio::history
