// Text edits of a document's text objects, shaped for collaboration.
#pragma once

#include <string_view>

#include "host/common/error.h"
#include "host/crdt/document.h"

namespace vorn_ui::doc {

// Makes the text object hold `new_text` with one splice over the part that
// differs (the common prefix and suffix are kept, measured in characters), so
// concurrent edits elsewhere in the text and marks over unchanged characters
// survive. Does nothing when the text is already equal. `new_text` must be
// valid UTF-8.
vorn::Status splice_text_diffed(crdt::Document& doc, const crdt::ObjId& text,
                                std::string_view new_text);

}  // namespace vorn_ui::doc
