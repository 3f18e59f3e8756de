// The catalogues the planning and model benchmarks search: `size` actions on
// word-processor paragraphs, four to a paragraph, six labels in turn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/agent/src/catalogue/catalogue_entry.h"

namespace bench {

// `app_of(i)` names entry i's app; `label_suffix` follows every paragraph's label.
template <typename AppOf>
std::vector<vorn_agent::CatalogueEntry> make_catalogue(int64_t size, AppOf app_of,
                                                       const std::string& label_suffix = "") {
  static const char* kLabels[] = {"Insert table", "Append row", "Set heading level",
                                  "Add comment",  "Rename",     "Post message in channel"};
  std::vector<vorn_agent::CatalogueEntry> catalogue;
  for (int64_t i = 0; i < size; ++i) {
    vorn_agent::CatalogueEntry e;
    e.app = app_of(i);
    e.record.resource_id = "word-processor.block:" + std::to_string(i / 4);
    e.record.action_key = "action-" + std::to_string(i);
    e.record.resource_kind = "word_processor.paragraph";
    e.record.resource_label = "Paragraph " + std::to_string(i / 4) + label_suffix;
    e.record.action_label = kLabels[i % 6];
    catalogue.push_back(std::move(e));
  }
  return catalogue;
}

}  // namespace bench
