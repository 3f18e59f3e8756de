// The document check every WordProcessorAction passes immediately before it is
// applied: its targets must still exist in the current document and every
// argument must lie within the fixed limits (limits.h). Nothing is written here.
#pragma once

#include <string_view>

#include "apps/word-processor/src/action.h"
#include "apps/word-processor/src/doc_index.h"
#include "host/common/error.h"
#include "host/crdt/document.h"
#include "host/folio/model.h"

namespace word_processor {

inline constexpr std::string_view kStaleMessage =
    "action targets are stale or its arguments are outside Scrivo's safe limits";

// Ok, or an ActionError with kStaleMessage.
vorn::Status validate_word_processor_action(const WordProcessorAction& action,
                                            const crdt::Document& doc, folio::model::Model& model);

// The same over an index the caller already holds (application reuses it).
vorn::Status validate_word_processor_action(const WordProcessorAction& action, DocIndex& index);

// The two tables of accepted keys and values.
bool block_attr_allowed(std::string_view key, const AttrValue& value);
bool style_property_allowed(std::string_view key, const AttrValue& value);

}  // namespace word_processor
