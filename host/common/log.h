// Structured logging: events with a level, a target, a message and named fields,
// written one per line to standard output:
//
//   2026-12-13T10:00:00.123456Z  INFO vorn_agent::session: joined the room transport=typed-endpoint
//
// The filter is a list of comma-separated directives, each a level ("debug") or
// "target=level"; a target directive applies to every target it is a prefix of,
// the longest matching one winning. The process installs one logger, once, before
// anything logs; events before that (or when none is installed) are dropped.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/env.h"

namespace vorn::log {

enum class Level { kTrace = 0, kDebug, kInfo, kWarn, kError, kOff };

struct Field {
  std::string_view key;
  std::string value;
};

class Filter {
 public:
  // nullopt when any directive does not parse.
  static std::optional<Filter> parse(std::string_view directives);
  // The default: "info" for every target.
  static Filter info() { return Filter(); }

  bool enabled(Level level, std::string_view target) const;

 private:
  Level default_ = Level::kInfo;
  std::vector<std::pair<std::string, Level>> targets_;
};

// The filter from the environment variable `var` ("info" when unset or unparseable).
Filter filter_from_env(const char* var = "VORN_LOG", const EnvLookup& env = process_env());

// Installs the process-wide logger writing to `out` (standard output when null).
// Returns false when a logger is already installed.
bool install(Filter filter, std::ostream* out = nullptr);
// Removes the installed logger (tests only).
void uninstall();

bool enabled(Level level, std::string_view target);
void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  event(Level::kDebug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  event(Level::kInfo, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  event(Level::kWarn, target, message, fields);
}

// `text` with control characters (newlines, tabs, terminal escapes, DEL) shown as
// escapes ("\n", "\u{1b}"), so that text from outside cannot forge or garble a log
// line. Every line's message and field values pass through it.
std::string escaped(std::string_view text);

// Debug forms of values: a quoted, escaped text, and None / Some("…").
std::string quoted(std::string_view text);
std::string debug_optional(const std::optional<std::string>& text);

// One formatted line (without the newline), for a given wall time in microseconds.
std::string format_line(int64_t unix_micros, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields);

}  // namespace vorn::log
