#include "apps/agent/src/catalogue/catalogue_entry.h"

namespace vorn_agent {

std::string operation_id(const CatalogueEntry& entry) {
  std::string local = entry.record.resource_id + "#" + entry.record.action_key;
  if (!entry.origin.provider) return local;
  return "broker:" + std::to_string(*entry.origin.provider) + ":" + local;
}

const CatalogueEntry* find_entry(const std::vector<CatalogueEntry>& entries, std::string_view id) {
  for (const CatalogueEntry& entry : entries) {
    if (operation_id(entry) == id) return &entry;
  }
  return nullptr;
}

std::optional<OperationTarget> parse_operation_id(std::string_view id) {
  constexpr std::string_view kBroker = "broker:";
  if (id.starts_with(kBroker)) {
    id.remove_prefix(kBroker.size());
    size_t colon = id.find(':');
    id.remove_prefix(colon == std::string_view::npos ? id.size() : colon + 1);
  }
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
