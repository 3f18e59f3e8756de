/*
 * Decides which log events pass, formats them and writes them through one process-wide spdlog
 * logger. Filter::parse turns directive text into a default level and target prefixes, and
 * install() stores that filter with the logger in a shared slot. Each event() asks the filter
 * first, then has format_line() build the whole line with outside text escaped, and hands it to
 * spdlog as finished text. With the slot empty, before install() or after uninstall(), events are
 * dropped.
 */
#include "host/common/log.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace vorn::log {
namespace {

struct Installed {
  Filter filter;
  std::shared_ptr<spdlog::logger> logger;
};

// The one process-wide logger; a logging facility is global by nature.
std::unique_ptr<Installed>& installed() {
  static std::unique_ptr<Installed> instance;
  return instance;
}

// Ignores ASCII case. A word that is no level gives nullopt, which lets Filter::parse try it as a
// target name instead.
std::optional<Level> parse_level(std::string_view word) {
  std::string lower;
  for (char c : word) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "trace") return Level::kTrace;
  if (lower == "debug") return Level::kDebug;
  if (lower == "info") return Level::kInfo;
  if (lower == "warn") return Level::kWarn;
  if (lower == "error") return Level::kError;
  if (lower == "off") return Level::kOff;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Spaces are not in the set, so "what ever=info" makes the whole filter fail to parse.
bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == ':' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Each text is five characters wide, padded on the left, so that the targets line up from line to
// line.
const char* level_text(Level level) {
  switch (level) {
    case Level::kTrace:
      return "TRACE";
    case Level::kDebug:
      return "DEBUG";
    case Level::kInfo:
      return " INFO";
    case Level::kWarn:
      return " WARN";
    case Level::kError:
      return "ERROR";
    case Level::kOff:
      return "  OFF";
  }
  return "?";
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view directives) {
  Filter filter;
  bool saw_default = false;
  size_t start = 0;
  // The bound is inclusive so that the end of the text counts as a last, empty directive: for
  // "info," start reaches 5, the size, and the empty piece is skipped. After the last piece start
  // is size + 1, which ends the loop.
  while (start <= directives.size()) {
    size_t comma = directives.find(',', start);
    if (comma == std::string_view::npos) comma = directives.size();
    std::string_view d = trim(directives.substr(start, comma - start));
    start = comma + 1;
    if (d.empty()) continue;
    size_t eq = d.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(d)) {
        filter.default_ = *level;
        saw_default = true;
      } else if (valid_target(d)) {
        // A bare target name lets everything from that target through, down to trace.
        filter.targets_.emplace_back(std::string(d), Level::kTrace);
      } else {
        return std::nullopt;
      }
      continue;
    }
    std::string_view target = trim(d.substr(0, eq));
    // Split at the first '=' only, so in "a=b=c" the level word is "b=c" and the parse fails.
    auto level = parse_level(trim(d.substr(eq + 1)));
    if (!level || !valid_target(target)) return std::nullopt;
    filter.targets_.emplace_back(std::string(target), *level);
  }
  // Target directives alone leave every other target off, as with the usual env filters.
  if (!saw_default && !filter.targets_.empty()) filter.default_ = Level::kOff;
  return filter;
}

// Scans all the directives and keeps the longest prefix that matches. Because of the >=, the later
// of two equal prefixes wins: "a=info,a=debug" gives debug. Prefixes are compared as plain
// characters, so "vorn_a" also covers "vorn_agent".
bool Filter::enabled(Level level, std::string_view target) const {
  Level threshold = default_;
  size_t best = 0;
  bool matched = false;
  for (const auto& [prefix, lvl] : targets_) {
    if (target.substr(0, prefix.size()) == prefix && (!matched || prefix.size() >= best)) {
      threshold = lvl;
      best = prefix.size();
      matched = true;
    }
  }
  // kOff is the highest level, so the comparison alone would let an event of level kOff pass a
  // threshold of kOff.
  return threshold != Level::kOff && level >= threshold;
}

Filter filter_from_env(const char* var, const EnvLookup& env) {
  auto value = env(var);
  if (!value) return Filter::info();
  // One bad directive discards the whole value, including the directives that did parse.
  return Filter::parse(*value).value_or(Filter::info());
}

bool install(Filter filter, std::ostream* out) {
  auto& slot = installed();
  // The logger already in place stays, with its own filter and output.
  if (slot) return false;
  std::shared_ptr<spdlog::sinks::sink> sink;
  if (out != nullptr) {
    // The sink keeps a reference to the stream, so `out` must live until uninstall().
    sink = std::make_shared<spdlog::sinks::ostream_sink_st>(*out, /*force_flush=*/true);
  } else {
    sink = std::make_shared<spdlog::sinks::stdout_sink_st>();
  }
  auto logger = std::make_shared<spdlog::logger>("vorn", std::move(sink));
  // Print the text alone: format_line() has already added the time and the level.
  logger->set_pattern("%v");
  // Let spdlog pass everything, since Filter has already decided; a higher level here would drop
  // events a second time.
  logger->set_level(spdlog::level::trace);
  // Flush after every line, so that the last events before a crash are not left in a buffer.
  logger->flush_on(spdlog::level::trace);
  slot = std::make_unique<Installed>(Installed{std::move(filter), std::move(logger)});
  return true;
}

void uninstall() { installed().reset(); }

bool enabled(Level level, std::string_view target) {
  const auto& slot = installed();
  return slot && slot->filter.enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  if (!enabled(level, target)) return;
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  std::string line = format_line(micros, level, target, message, fields);
  // The level given here is only nominal; the event's real level is already in the text.
  installed()->logger->log(spdlog::level::info, spdlog::string_view_t(line.data(), line.size()));
}

std::string format_line(int64_t unix_micros, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields) {
  std::time_t secs = static_cast<std::time_t>(unix_micros / 1'000'000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  char frac[16];
  // Padded to six digits, so 42 microseconds read ".000042Z" and not ".42Z".
  std::snprintf(frac, sizeof frac, ".%06lldZ", static_cast<long long>(unix_micros % 1'000'000));
  std::string line;
  line.reserve(64 + message.size());
  line += stamp;
  line += frac;
  line += ' ';
  line += level_text(level);
  line += ' ';
  line += target;
  line += ": ";
  line += escaped(message);
  for (const auto& f : fields) {
    line += ' ';
    line += f.key;
    line += '=';
    line += escaped(f.value);
  }
  return line;
}

namespace {

// Shared by escaped() and quoted(); `quote` decides whether quotes and backslashes get a backslash
// too. Bytes from 0x80 up, other than the C1 pairs, are copied unchanged, which keeps other UTF-8
// text readable.
void append_escaped(std::string& out, std::string_view text, bool quote) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a negative char would count as below 0x20 and be escaped as a control.
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 controls (U+0080..U+009F) act on terminals too.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u{%x}", next);
      out += buf;
      ++i;
      continue;
    }
    switch (c) {
      case '"':
        out += quote ? "\\\"" : "\"";
        break;
      case '\\':
        // Left single when not quoting, so text that quoted() has already escaped passes through
        // escaped() unchanged.
        out += quote ? "\\\\" : "\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text, true);
  out += '"';
  return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + quoted(*text) + ")" : "None";
}

}  // namespace vorn::log
