/*
 * Spells operation ids and reads them back. operation_id writes the full form, find_entry matches
 * an id against entries without building strings, and parse_operation_id splits an id into
 * resource and action for opener_app. The writer and the two readers each hold the format
 * themselves, so a change to it has to be made in all three.
 */
#include "apps/agent/src/catalogue/catalogue_entry.h"

#include <charconv>

namespace vorn_agent {

std::string operation_id(const CatalogueEntry& entry) {
  std::string local = entry.record.resource_id + "#" + entry.record.action_key;
  if (!entry.origin.provider) return local;
  return "broker:" + std::to_string(*entry.origin.provider) + ":" + local;
}

namespace {

// Whether `id` spells the operation id of `entry`, read piece by piece: a lookup in a
// large catalogue spells no id.
bool names(const CatalogueEntry& entry, std::string_view id) {
  if (entry.origin.provider) {
    constexpr std::string_view kBroker = "broker:";
    if (!id.starts_with(kBroker)) return false;
    id.remove_prefix(kBroker.size());
    char digits[24];
    // A 64-bit number has at most 20 digits, so the buffer is large enough and `ec` needs no
    // check.
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *entry.origin.provider);
    const std::string_view number(digits, static_cast<size_t>(end - digits));
    // The colon must follow directly: for provider 12, "broker:123:" begins with the right digits
    // but has "3" where the colon belongs.
    if (!id.starts_with(number) || id.substr(number.size(), 1) != ":") return false;
    id.remove_prefix(number.size() + 1);
  }
  const std::string& resource = entry.record.resource_id;
  const std::string& action = entry.record.action_key;
  // The length is compared first, which keeps the index in range and stops resource and action
  // from overlapping.
  return id.size() == resource.size() + 1 + action.size() && id.starts_with(resource) &&
         id[resource.size()] == '#' && id.ends_with(action);
}

}  // namespace

const CatalogueEntry* find_entry(const std::vector<CatalogueEntry>& entries, std::string_view id) {
  for (const CatalogueEntry& entry : entries) {
    if (names(entry, id)) return &entry;
  }
  return nullptr;
}

std::optional<OperationTarget> parse_operation_id(std::string_view id) {
  constexpr std::string_view kBroker = "broker:";
  if (id.starts_with(kBroker)) {
    id.remove_prefix(kBroker.size());
    size_t colon = id.find(':');
    // Without a second colon nothing is left, so the search for "#" fails and the result is
    // nullopt.
    id.remove_prefix(colon == std::string_view::npos ? id.size() : colon + 1);
  }
  // Splitting at the last "#" lets a resource id contain one, but not an action key.
  size_t hash = id.rfind('#');
  if (hash == std::string_view::npos) return std::nullopt;
  return OperationTarget{std::string(id.substr(0, hash)), std::string(id.substr(hash + 1))};
}

std::optional<std::string> opener_app(std::string_view id) {
  auto target = parse_operation_id(id);
  if (!target || target->action_key != "open") return std::nullopt;
  std::string_view resource = target->resource_id;
  constexpr std::string_view kPrefix = "app.", kSuffix = ".app";
  if (resource.starts_with(kPrefix)) return std::string(resource.substr(kPrefix.size()));
  if (resource.ends_with(kSuffix)) {
    return std::string(resource.substr(0, resource.size() - kSuffix.size()));
  }
  return std::nullopt;
}

}  // namespace vorn_agent
