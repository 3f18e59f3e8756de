/*
 * Builds the list of operations a planner may choose from and filters it by permission. Local
 * entries come from walking the resource tree of each replica, with an opener added for every
 * table row that exported nothing; broker entries come from published JSON that read_published
 * decodes and broker_entries numbers and filters. Both paths go through permitted, and
 * assemble_catalogue then joins the two lists with broker entries ahead. No state is kept between
 * calls, but several results are views or references into the arguments.
 */
#include "apps/agent/src/catalogue/catalogue.h"

#include <set>
#include <utility>

#include "host/actions/record_json.h"
#include "host/actions/remote.h"

namespace vorn_agent {
namespace {

using vorn_actions::Permission;
using vorn_ui::permissions::CapabilityRequest;
using vorn_ui::permissions::Level;

// A permission not listed here, such as none or read, asks for the lowest level, so a new stronger
// permission needs its own case.
Level level_for(Permission permission) {
  switch (permission) {
    case Permission::kComment:
      return Level::kComment;
    case Permission::kWrite:
      return Level::kWrite;
    case Permission::kInvite:
      return Level::kInvite;
    case Permission::kAdmin:
      return Level::kAdmin;
    default:
      return Level::kRead;
  }
}

// The resource id and action key together must spell an id that opener_app recognises: "chat"
// gives "chat.app#open", which reads back as "chat". With another suffix or key, permitted would
// check the entry as an ordinary action instead of as opening an application.
CatalogueEntry opener(const AppAdapter& row,
                      const std::optional<vorn_actions::ActionInput>& input) {
  const std::string display(row.display_name);
  CatalogueEntry entry;
  entry.origin = Origin::local();
  entry.app = std::string(row.short_name);
  auto& r = entry.record;
  r.resource_id = std::string(row.short_name) + ".app";
  r.action_key = "open";
  r.resource_kind = "applications.app";
  r.resource_label = display;
  r.action_label = "open " + display;
  r.description = display +
                  " is not open in this room, so none of what it can do is here to be named yet. "
                  "Opening it is what puts its own operations on this list.";
  r.availability = vorn_actions::Availability::yes();
  r.confirmation = vorn_actions::Confirmation::none();
  r.permission = Permission::kWrite;
  r.risk = vorn_actions::Risk::kLow;
  r.retry = vorn_actions::Retry::kAtMostOnce;
  r.reversible = false;
  r.execution = vorn_actions::Execution::immediate();
  r.result = vorn_actions::ActionResult::none();
  r.input = input;
  return entry;
}

}  // namespace

// The result points into the argument's characters, so it must not outlive the id.
std::string_view application_prefix(std::string_view resource_id) {
  return resource_id.substr(0, resource_id.find('.'));
}

// The action key alone does not decide: "files.entry#open" is no opener, because its resource
// neither starts with "app." nor ends with ".app", and is checked as an action of "files". A
// broker prefix makes no difference, since opener_app drops it.
bool permitted(const CatalogueEntry& entry,
               const vorn_ui::permissions::PermissionContext& permissions) {
  const Level level = level_for(entry.record.permission);
  // Only an "open" can be an opener; spelling every entry's id to ask showed in each run.
  if (auto app =
          entry.record.action_key == "open" ? opener_app(operation_id(entry)) : std::nullopt) {
    return permissions.check(CapabilityRequest::open_app(*app, level));
  }
  return permissions.check(CapabilityRequest::perform(application_prefix(entry.record.resource_id),
                                                      entry.record.action_key, level));
}

// The result refers either to the tree the pair carries or to `built`, so `built` has to live as
// long as the result is used. A carried tree is returned as it is, with `context` ignored.
const std::vector<vorn_actions::Resource>& resources_of(
    const AdapterReplica& pair, const DecisionContext& context,
    std::vector<vorn_actions::Resource>& built) {
  if (pair.resources) return *pair.resources;
  built = pair.adapter->resources(context, *pair.replica);
  return built;
}

// The short name is compared before the resources are asked for, so trees of other applications
// are not built just to answer this.
bool is_open(const std::vector<AdapterReplica>& pairs, const DecisionContext& context,
             std::string_view short_name) {
  for (const AdapterReplica& pair : pairs) {
    std::vector<vorn_actions::Resource> built;
    if (pair.adapter && pair.replica && pair.adapter->short_name == short_name &&
        !resources_of(pair, context, built).empty()) {
      return true;
    }
  }
  return false;
}

std::vector<CatalogueEntry> survey_catalogue(
    const std::vector<AdapterReplica>& pairs, const DecisionContext& context,
    const vorn_ui::permissions::PermissionContext& permissions) {
  std::vector<CatalogueEntry> entries;
  // Filled from the tree before permissions are applied: an application whose actions are all
  // refused still counts as open and gets no opener.
  std::set<std::string_view> open;
  for (const AdapterReplica& pair : pairs) {
    if (!pair.adapter || !pair.replica) continue;
    std::vector<vorn_actions::Resource> built;
    const auto& resources = resources_of(pair, context, built);
    if (!resources.empty()) open.insert(pair.adapter->short_name);
    entries.reserve(entries.size() + vorn_actions::door::survey_size(resources) +
                    adapter_table().size());
    // In survey order, each record built straight into its entry: a record is large to move.
    vorn_actions::resource::walk(resources, [&](const vorn_actions::Resource& resource) {
      for (const vorn_actions::ActionSpec& spec : resource.actions()) {
        entries.push_back({Origin::local(), std::string(pair.adapter->short_name),
                           vorn_actions::door::survey_record(resource, spec)});
        // The check needs a complete entry, so the entry is appended first and taken off again
        // when refused.
        if (!permitted(entries.back(), permissions)) entries.pop_back();
      }
      return true;
    });
  }
  // Only whether some replica denotes content matters here; the content itself is dropped. The
  // first one found settles it, and every opener then gets the same input description.
  std::optional<vorn_actions::ActionInput> input;
  for (const AdapterReplica& pair : pairs) {
    if (!pair.adapter || !pair.replica) continue;
    if (pair.adapter->denoted_content(context, *pair.replica)) {
      input = vorn_actions::ActionInput{std::string(kOpenerInputDescription), "", true};
      break;
    }
  }
  for (const AppAdapter& row : adapter_table()) {
    if (open.count(row.short_name)) continue;
    CatalogueEntry entry = opener(row, input);
    if (permitted(entry, permissions)) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<PublishedRecord> read_published(
    const std::vector<vorn_wire::PublishedAction>& actions) {
  std::vector<PublishedRecord> out;
  for (const auto& action : actions) {
    // With exceptions off, malformed text yields a discarded value instead of throwing, so one bad
    // record costs only itself. Text like "{not json" stops here, while valid JSON of the wrong
    // shape stops at record_from_json.
    auto json = vorn_actions::Json::parse(action.record_json, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) continue;
    auto record = vorn_actions::door::record_from_json(json);
    if (!record) continue;
    out.push_back({action.provider_key, action.app, std::move(record).value()});
  }
  return out;
}

// One leading "+" is removed before the test for emptiness, so a lone "+" is refused, and a second
// sign fails as a non-digit. Leading zeros are accepted: "007" is 7.
std::optional<uint64_t> parse_provider_key(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. With value
    // 1844674407370955161 the limit for digit 5 is that same number, so it passes and gives
    // UINT64_MAX; for digit 6 the limit is one lower and the key is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<CatalogueEntry> broker_entries(
    const std::vector<PublishedRecord>& published,
    const vorn_ui::permissions::PermissionContext& permissions) {
  std::vector<CatalogueEntry> entries;
  for (const PublishedRecord& action : published) {
    auto provider = parse_provider_key(action.provider_key);
    // Reached only when the key is not a number. A provider room then gets 0, so its operation ids
    // begin with "broker:0:".
    if (!provider && vorn_actions::remote::workspace_provider_room(action.provider_key)) {
      provider = 0;
    }
    if (!provider) continue;
    CatalogueEntry entry{Origin::broker(*provider), action.app, action.record};
    if (permitted(entry, permissions)) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<CatalogueEntry> assemble_catalogue(std::vector<CatalogueEntry> broker,
                                               std::vector<CatalogueEntry> local) {
  if (broker.empty()) return local;
  std::vector<CatalogueEntry> out = std::move(broker);
  // Room for all first: the set views the broker entries' strings where they stay.
  out.reserve(out.size() + local.size());
  // Keyed by resource and action without the provider, so a published "save" from any provider
  // hides the local "save" on the same resource. Short strings can keep their characters inside
  // the string object, which is why moving the entries would break these views.
  std::set<std::pair<std::string_view, std::string_view>> published;
  for (const CatalogueEntry& e : out) {
    published.emplace(e.record.resource_id, e.record.action_key);
  }
  for (CatalogueEntry& e : local) {
    // Local entries are not added to the set, so it removes duplicates between the two lists but
    // not within either one.
    if (!published.count({e.record.resource_id, e.record.action_key})) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace vorn_agent
