// Planning inputs come from a model's answer and from what people type: neither
// may crash the agent. The bytes are read both as an instruction and, when they
// parse, as a tool call's input and a `plan` answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apps/agent/src/plan/keywords.h"
#include "apps/agent/src/plan/plan.h"
#include "apps/agent/src/plan/tools.h"

namespace {

using vorn_actions::ParamKind;
using vorn_agent::CatalogueEntry;

CatalogueEntry entry(std::string id, std::string key, std::string label) {
  CatalogueEntry e;
  e.app = "doc";
  e.record.resource_id = std::move(id);
  e.record.action_key = std::move(key);
  e.record.resource_kind = "doc.thing";
  e.record.resource_label = "Thing";
  e.record.action_label = std::move(label);
  return e;
}

std::vector<CatalogueEntry> catalogue() {
  std::vector<CatalogueEntry> c = {entry("doc", "save", "Save"), entry("doc", "rename", "Rename"),
                                   entry("doc", "wipe", "Wipe table")};
  c[1].record.parameters.emplace_back("title", "the title", true, ParamKind::kText);
  c[2].record.confirmation = vorn_actions::Confirmation::exact_phrase("wipe it");
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto kCatalogue = catalogue();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vorn_agent::keyword_plan(text, kCatalogue);
  vorn_agent::quoted_phrase(text);

  auto json = vorn_agent::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return 0;
  static const vorn_agent::RoomApps kApps{{{"doc", "the document"}}, {"doc"}, {}};
  vorn_agent::RoomView room{kCatalogue, kApps};
  auto returned = vorn_agent::initial_returned_ids();
  for (auto tool : {"list_applications", "list_operations", "describe_operation", "x"}) {
    vorn_agent::run_tool(tool, json, room, returned);
  }
  if (auto plan = vorn_agent::parse_plan(json, returned); plan.ok()) {
    vorn_agent::plan_to_steps(*plan, text, kCatalogue);
  }
  return 0;
}
