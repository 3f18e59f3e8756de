// Capture times: the one canonical text form a photograph's `captured_at` takes.
//
// Accepted inputs are ASCII, at most 128 characters, without control characters:
//   YYYY-MM-DD                                  a date alone
//   YYYY-MM-DDThh:mm                            minutes, only without a zone
//   YYYY-MM-DDThh:mm:ss[.f{1,9}][Z|±hh:mm]      seconds, optional fraction and zone
// EXIF separators are accepted too ("2024:05:01 10:20:30"): colons in the date
// become hyphens and a space before the time becomes "T". Zones "Z", "+00:00"
// and "-00:00" are all written "Z"; any other offset is kept as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace photos {

std::optional<std::string> canonical_capture_time(std::string_view text);

// True when `text` is exactly "YYYY-MM-DD" naming a day of the Gregorian calendar.
bool is_valid_date(std::string_view text);

// True when canonical_capture_time gives `text` back unchanged.
bool is_canonical_capture_time(std::string_view text);

}  // namespace photos
