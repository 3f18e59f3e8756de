// The photos application's localised texts: the "en-US" message bundle and the
// one localisation manager of the process that holds it.
#pragma once

#include <string>
#include <string_view>

#include "host/ui/i18n.h"

namespace photos {

// The bundle: 49 lines "key = text", each ended by a line feed.
extern const std::string_view kMessageBundle;

// The manager, created with the bundle on first use (safe under concurrent first use).
const vorn_ui::i18n::I18nManager& messages();

// The text of `key` in the bundle.
std::string message(std::string_view key);

}  // namespace photos
