// Catalogue entries for the planning tests, built field by field.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "apps/agent/src/catalogue/catalogue_entry.h"

namespace vorn_agent::testing {

// Builds a catalogue entry through chained setters, each changing the one entry held inside and
// returning the builder. The constructor fills in defaults from its arguments: app "notes" with
// key "export" gives kind "notes.thing" and action label "export". Passing the builder where an
// entry is expected copies the current state, so it can be changed further and used again.
class EntryBuilder {
 public:
  EntryBuilder(std::string app, std::string resource_id, std::string action_key) {
    entry_.app = std::move(app);
    entry_.record.resource_id = std::move(resource_id);
    entry_.record.action_key = std::move(action_key);
    entry_.record.resource_kind = entry_.app + ".thing";
    entry_.record.resource_label = "thing";
    entry_.record.action_label = entry_.record.action_key;
  }
  EntryBuilder& kind(std::string v) { return set(entry_.record.resource_kind, std::move(v)); }
  EntryBuilder& resource_label(std::string v) {
    return set(entry_.record.resource_label, std::move(v));
  }
  EntryBuilder& label(std::string v) { return set(entry_.record.action_label, std::move(v)); }
  EntryBuilder& description(std::string v) {
    entry_.record.description = std::move(v);
    return *this;
  }
  EntryBuilder& broker(uint64_t n) {
    entry_.origin = Origin::broker(n);
    return *this;
  }
  EntryBuilder& param(std::string name, vorn_actions::ParamKind kind, bool required = true) {
    // The description is built before the name is moved, since emplace_back only takes references;
    // "page" gives "the page".
    entry_.record.parameters.emplace_back(std::move(name), "the " + name, required, kind);
    return *this;
  }
  EntryBuilder& with_param(vorn_actions::ActionParam p) {
    entry_.record.parameters.push_back(std::move(p));
    return *this;
  }
  // Adds the required "value" parameter together with the input declaration, so the content has an
  // argument to arrive in.
  EntryBuilder& consumes_content() {
    entry_.record.parameters.emplace_back("value", "content hash", true,
                                          vorn_actions::ParamKind::kText);
    entry_.record.input = vorn_actions::ActionInput{"The content", "vorn.content", true};
    return *this;
  }
  EntryBuilder& confirmation(vorn_actions::Confirmation c) {
    entry_.record.confirmation = std::move(c);
    return *this;
  }
  EntryBuilder& unavailable(std::string reason, std::string detail) {
    entry_.record.availability =
        vorn_actions::Availability::unavailable(std::move(reason), std::move(detail));
    return *this;
  }
  // Gives direct access for fields that have no setter.
  vorn_actions::door::SurveyRecord& record() { return entry_.record; }
  operator CatalogueEntry() const { return entry_; }

 private:
  EntryBuilder& set(std::string& field, std::string v) {
    field = std::move(v);
    return *this;
  }
  CatalogueEntry entry_;
};

}  // namespace vorn_agent::testing
