// The catalogue survey: from the agent's replicas (each with the adapter row that
// claims it) to the ordered, permission-filtered list of CatalogueEntry records
// the planners choose from, plus one opener for every known application that is
// not open; the broker-published entries; and the catalogue of one instruction.
//
// Everything here is a pure function of its inputs: a catalogue is surveyed anew
// for every instruction and task run and never cached. The survey cannot fail:
// an application exporting nothing contributes no entries, and records the
// permission context rejects are left out silently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/src/catalogue/adapters.h"
#include "apps/agent/src/catalogue/catalogue_entry.h"
#include "host/actions/survey.h"
#include "host/crdt/document.h"
#include "host/ui/permissions.h"
#include "host/wire/messages.h"

namespace vorn_agent {

// One replica the room session holds and the row that claims it. Both are
// borrowed for the duration of a call.
struct AdapterReplica {
  const AppAdapter* adapter = nullptr;
  const crdt::Document* replica = nullptr;
  // The adapter's resources, when already built for the context of the call.
  const std::vector<vorn_actions::Resource>* resources = nullptr;
};

// The pair's resources for `context`: those it carries, else built into `built`.
const std::vector<vorn_actions::Resource>& resources_of(const AdapterReplica& pair,
                                                        const DecisionContext& context,
                                                        std::vector<vorn_actions::Resource>& built);

inline constexpr std::string_view kOpenerInputDescription = "The content to open it onto";

// The part of a resource id before its first "." (the whole id without one).
std::string_view application_prefix(std::string_view resource_id);

// Whether the permission context allows the entry: opening the application for an
// opener, else performing its action key in the application named by its resource
// id's prefix, at the level its permission implies (None and Read 0, Comment 1,
// Write 2, Invite 3, Admin 4).
bool permitted(const CatalogueEntry& entry,
               const vorn_ui::permissions::PermissionContext& permissions);

// True when some pair's adapter has that short name and exports a non-empty tree.
bool is_open(const std::vector<AdapterReplica>& pairs, const DecisionContext& context,
             std::string_view short_name);

// The local entries, pair by pair in the order given and each in survey order,
// followed by the openers of the rows that are not open, in table order.
std::vector<CatalogueEntry> survey_catalogue(
    const std::vector<AdapterReplica>& pairs, const DecisionContext& context,
    const vorn_ui::permissions::PermissionContext& permissions);

// One action of the catalogue the room's action host publishes, its survey record
// already read.
struct PublishedRecord {
  std::string provider_key;
  std::string app;
  vorn_actions::door::SurveyRecord record;
};

// The actions of the broker's catalogue pages with their records read from their
// JSON form. An action whose record is not valid JSON or not a valid record (it
// comes from another participant) is left out.
std::vector<PublishedRecord> read_published(const std::vector<vorn_wire::PublishedAction>& actions);

// A provider key as a provider number: decimal digits with an optional leading
// "+", within 64 bits. nullopt for anything else.
std::optional<uint64_t> parse_provider_key(std::string_view key);

// Broker-published entries in the order published: the provider number from the
// key (0 for a provider-room key; other keys that are no number drop the action),
// `app` from the record, and only the permitted ones.
std::vector<CatalogueEntry> broker_entries(
    const std::vector<PublishedRecord>& published,
    const vorn_ui::permissions::PermissionContext& permissions);

// The catalogue of one instruction: the broker-published entries in their order,
// then every local entry whose resource id and action key are not both those of a
// broker-published one. Both lists are taken over (a large tree's entries are not
// copied again).
std::vector<CatalogueEntry> assemble_catalogue(std::vector<CatalogueEntry> broker,
                                               std::vector<CatalogueEntry> local);

}  // namespace vorn_agent
