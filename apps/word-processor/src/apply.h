// Applying a WordProcessorAction to a word-processor document, and the decoder
// that the registry maps "word-processor.action" to.
//
// Applying opens the document model, runs the document check (check.h) and then
// stages the action's edits in the document's open transaction; the caller
// commits, saves and broadcasts. When the model does not open or the check
// fails, nothing is written. After the check, applying reports success: a single
// edit that the model declines is skipped, and an image whose bytes cannot be
// stored leaves the document unchanged.
#pragma once

#include <memory>
#include <string_view>

#include "apps/word-processor/src/action.h"
#include "host/actions/registry.h"
#include "host/common/error.h"
#include "host/crdt/document.h"

namespace word_processor {

inline constexpr std::string_view kUnavailableMessage =
    "Scrivo document is unavailable or has not been initialized";

vorn::Status apply_word_processor_action(const WordProcessorAction& action, crdt::Document& doc);

// The appliable form the registry hands out: debug() renders the variant and its
// fields, apply() is apply_word_processor_action, needs_application() is false.
class WordProcessorAppliable : public vorn_actions::AppliableAction {
 public:
  explicit WordProcessorAppliable(WordProcessorAction action) : action_(std::move(action)) {}
  std::string debug() const override;
  vorn::Status apply(crdt::Document& doc) const override;
  const WordProcessorAction& action() const { return action_; }

 private:
  WordProcessorAction action_;
};

// Decodes a "word-processor.action" payload; a payload that does not parse gives
// an ActionError carrying the operation type and the reader's message.
vorn::Result<std::unique_ptr<vorn_actions::AppliableAction>> decode_appliable(
    std::string_view payload);

// Adds "word-processor.action" -> decode_appliable to the registry.
vorn::Status register_word_processor(vorn_actions::registry::ActionRegistry& registry);

}  // namespace word_processor
