// CatalogueEntry: one operation the agent may perform, and operation ids, the
// one name by which listings, plans, the keyword planner and the executor refer
// to it.
//
// An entry is the action host's survey record of one exported action, plus where
// it came from (surveyed from the agent's own replicas, or published to the room
// by the provider numbered `provider`) and the short name of the application
// that exports it. Entries are values; a catalogue is an ordered list of them
// and that order is significant.
//
// Operation ids: "{resource id}#{action key}" locally, with "broker:{n}:" in
// front for a broker-published entry. An opener id names the synthetic operation
// that opens an application: action "open" on resource "{short name}.app" or
// "app.{short name}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/survey.h"

namespace vorn_agent {

struct Origin {
  std::optional<uint64_t> provider;  // set for broker-published entries

  static Origin local() { return {}; }
  static Origin broker(uint64_t n) { return {n}; }
  bool is_broker() const { return provider.has_value(); }
};

struct CatalogueEntry {
  Origin origin;
  std::string app;  // the exporting application's short name
  vorn_actions::door::SurveyRecord record;
};

std::string operation_id(const CatalogueEntry& entry);

// The entry of `entries` whose operation id is `id`, or null.
const CatalogueEntry* find_entry(const std::vector<CatalogueEntry>& entries, std::string_view id);

struct OperationTarget {
  std::string resource_id;
  std::string action_key;
};

// Either form back to its target: a leading "broker:" and everything up to the
// next ":" dropped, the rest split at its last "#". nullopt without a "#".
std::optional<OperationTarget> parse_operation_id(std::string_view id);

// The short name of the application an opener id opens; nullopt for any other id.
std::optional<std::string> opener_app(std::string_view id);
inline bool is_opener_id(std::string_view id) { return opener_app(id).has_value(); }

}  // namespace vorn_agent
