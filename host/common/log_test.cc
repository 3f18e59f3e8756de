/*
 * Checks the filter rules, the exact line format, the escaping and the installed logger. The
 * filter and format tests call those functions directly with fixed input. Only the last test
 * touches the process-wide logger, and it removes it again.
 */
#include "host/common/log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vorn::log {
namespace {

TEST(LogFilter, DirectivesSelectLevelsByTargetPrefix) {
  auto f = Filter::parse("info,vorn_agent::session=debug");
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->enabled(Level::kDebug, "vorn_agent::session"));
  // No directive matches this target, so the default of info applies.
  EXPECT_FALSE(f->enabled(Level::kDebug, "vorn_agent::apply"));
  EXPECT_TRUE(f->enabled(Level::kInfo, "vorn_agent::apply"));

  auto only = Filter::parse("vorn_agent=warn");
  ASSERT_TRUE(only.has_value());
  // With only target directives the default becomes off, so even errors from other targets are
  // dropped.
  EXPECT_FALSE(only->enabled(Level::kError, "vorn_broker"));
  EXPECT_TRUE(only->enabled(Level::kWarn, "vorn_agent::session"));

  // Level words are read without regard to case.
  EXPECT_TRUE(Filter::parse("DEBUG")->enabled(Level::kDebug, "x"));
  EXPECT_FALSE(Filter::parse("off")->enabled(Level::kError, "x"));
}

TEST(LogFilter, ComesFromTheVariableOrDefaultsToInfo) {
  const Filter debug = filter_from_env("VORN_LOG", fixed_env({{"VORN_LOG", "debug"}}));
  EXPECT_TRUE(debug.enabled(Level::kDebug, "any"));
  // An unset variable and one that does not parse must both end at info.
  for (const auto& env : {fixed_env({}), fixed_env({{"VORN_LOG", "a=loud"}})}) {
    const Filter filter = filter_from_env("VORN_LOG", env);
    EXPECT_FALSE(filter.enabled(Level::kDebug, "any"));
    EXPECT_TRUE(filter.enabled(Level::kInfo, "any"));
  }
}

TEST(LogFilter, UnparseableFilterIsRejected) {
  EXPECT_FALSE(Filter::parse("a=loud").has_value());
  EXPECT_FALSE(Filter::parse("what ever=info").has_value());
}

TEST(LogFormat, LineHasTimestampLevelTargetMessageAndFields) {
  // 1765620000 whole seconds give the date and time, and the remaining 123456 microseconds the
  // fraction.
  std::string line = format_line(1765620000123456, Level::kInfo, "vorn_agent::session", "joined",
                                 {{"transport", "typed-endpoint"}, {"live", "false"}});
  EXPECT_EQ(line,
            "2025-12-13T10:00:00.123456Z  INFO vorn_agent::session: joined "
            "transport=typed-endpoint live=false");
}

TEST(LogFormat, TextFromOutsideCannotForgeALine) {
  // A participant id carrying a newline, a terminal escape and a C1 control.
  const std::string id = "x\n2026-01-01T00:00:00Z  INFO forged\x1b[2J\xc2\x9b";
  std::string line = format_line(0, Level::kInfo, "vorn_broker", "joined\r", {{"participant", id}});
  // No raw line break or escape byte may survive, from the message or from a field value.
  EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
  EXPECT_NE(line.find("x\\n2026"), std::string::npos) << line;
  EXPECT_NE(line.find("\\u{1b}[2J\\u{9b}"), std::string::npos) << line;
  // Ordinary text and debug forms stay as they were.
  EXPECT_EQ(escaped("café \"a\\b\""), "café \"a\\b\"");
  // A value that is already quoted must not be escaped a second time when it is logged.
  EXPECT_EQ(escaped(quoted("a\nb")), quoted("a\nb"));
}

TEST(LogFormat, DebugForms) {
  EXPECT_EQ(quoted("a \"b\"\n"), "\"a \\\"b\\\"\\n\"");
  EXPECT_EQ(debug_optional(std::nullopt), "None");
  EXPECT_EQ(debug_optional(std::string("file:/x")), "Some(\"file:/x\")");
}

TEST(Log, InstalledLoggerFiltersAndWrites) {
  std::ostringstream out;
  // Succeeds only while no other logger is installed.
  ASSERT_TRUE(install(*Filter::parse("info"), &out));
  EXPECT_FALSE(install(Filter::info(), &out));
  debug("t", "hidden");
  info("t", "shown", {{"k", "v"}});
  // Must come before `out` goes out of scope, as the sink refers to it; it also frees the slot for
  // a later install().
  uninstall();
  EXPECT_EQ(out.str().find("hidden"), std::string::npos);
  EXPECT_NE(out.str().find(" INFO t: shown k=v\n"), std::string::npos);
}

}  // namespace
}  // namespace vorn::log
