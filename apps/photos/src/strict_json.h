// The shared strict JSON reader, named once for the photos model.
#pragma once

#include "apps/word-processor/src/strict_json.h"

namespace photos {

using word_processor::parse_strict_json;

}  // namespace photos
