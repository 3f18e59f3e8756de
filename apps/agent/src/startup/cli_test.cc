/*
 * Follows argument strings to a run configuration: parse_command_line() yields a Cli or a CliExit,
 * and build_session_config() turns the Cli into the SessionConfig whose fields are compared.
 * Accepted input is checked once with the defaults and once with a command line that sets each Cli
 * field. Refused input is checked for its status and for which of the two output texts is filled.
 * The parser for the follow limit is covered here too, as its result belongs to the same
 * configuration.
 */
#include "apps/agent/src/startup/cli.h"

#include <gtest/gtest.h>

#include "apps/agent/src/startup/config.h"

namespace vorn_agent {
namespace {

// Kept in canonical lowercase form, because the defaults test compares to_string() with this very
// text.
constexpr const char* kRoom = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// The parser takes the program name as the first element, as in argv, so a case lists only what
// follows it. args is a copy, so the insert leaves the caller's list as written, and that list is
// what the loops below print on failure.
std::variant<Cli, CliExit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "vorn-agent");
  return parse_command_line(args);
}

TEST(CommandLine, DefaultsWithOnlyAWorkspace) {
  auto r = parse({"--workspace", kRoom});
  // ASSERT rather than EXPECT, because std::get on the wrong alternative would throw.
  ASSERT_TRUE(std::holds_alternative<Cli>(r));
  // An empty permission context will do, as only the other fields are compared here.
  SessionConfig c = build_session_config(std::get<Cli>(r), {});
  EXPECT_EQ(c.workspace.to_string(), kRoom);
  EXPECT_EQ(c.name, "Claude");
  EXPECT_EQ(c.app, "so.vorn.word-processor");
  EXPECT_FALSE(c.record.has_value());
  EXPECT_FALSE(c.endpoint.has_value());
  EXPECT_EQ(c.pace, vorn::Duration::from_millis(250));
  EXPECT_EQ(c.model_timeout, vorn::Duration::from_millis(9000));
  EXPECT_EQ(c.await_document, vorn::Duration::from_millis(60000));
  EXPECT_TRUE(c.settle.is_zero());
  EXPECT_FALSE(c.once);
  EXPECT_TRUE(c.use_model);
}

// Gives the options values that differ from their defaults, so a field that build_session_config()
// failed to copy would show up. task_runs is read from the Cli because SessionConfig has no such
// field.
TEST(CommandLine, EveryOptionReachesTheConfiguration) {
  auto r = parse({"--workspace",
                  kRoom,
                  "--record",
                  "file:/w/brief.docx",
                  "--app",
                  "x.y",
                  "--name",
                  "Ada",
                  "--endpoint",
                  "/tmp/s",
                  "--pace-ms",
                  "0",
                  "--once",
                  "--task-runs",
                  "--no-model",
                  "--confirm",
                  "--model-timeout-ms",
                  "1500",
                  "--await-document-ms",
                  "0",
                  "--settle-ms",
                  "+500"});
  ASSERT_TRUE(std::holds_alternative<Cli>(r));
  const Cli& cli = std::get<Cli>(r);
  EXPECT_TRUE(cli.task_runs);
  SessionConfig c = build_session_config(cli, build_permission_context(cli));
  EXPECT_EQ(c.record, "file:/w/brief.docx");
  EXPECT_EQ(c.app, "x.y");
  EXPECT_EQ(c.name, "Ada");
  EXPECT_EQ(c.endpoint, "/tmp/s");
  EXPECT_TRUE(c.pace.is_zero());
  EXPECT_TRUE(c.once);
  EXPECT_FALSE(c.use_model);
  EXPECT_TRUE(c.confirm);
  // 1500 ms is one second plus 500,000,000 ns.
  EXPECT_EQ(c.model_timeout, (vorn::Duration{1, 500'000'000}));
  EXPECT_TRUE(c.await_document.is_zero());
  // The option was given as +500: a leading plus sign is accepted and does not change the count.
  EXPECT_EQ(c.settle, vorn::Duration::from_millis(500));
  using vorn_ui::permissions::CapabilityRequest;
  using vorn_ui::permissions::Level;
  // The context was built from an identity and an admission to x.y alone, yet writing in another
  // app, photos, passes, while the admin level is refused.
  EXPECT_TRUE(c.permission_context.check(CapabilityRequest::open_app("photos", Level::kWrite)));
  EXPECT_FALSE(c.permission_context.check(CapabilityRequest::perform("chat", "x", Level::kAdmin)));
}

TEST(CommandLine, UsageErrorsExitTwoWithTheMessageOnStandardError) {
  // In order: no workspace, a malformed one, a negative count in the separate and in the = form, a
  // fraction, 2^64 (one more than a uint64_t holds), an unknown option, a positional argument and
  // a short option.
  std::vector<std::vector<std::string>> cases = {
      {},
      {"--workspace", "nope"},
      {"--workspace", kRoom, "--pace-ms", "-1"},
      {"--workspace", kRoom, "--settle-ms=-1"},
      {"--workspace", kRoom, "--model-timeout-ms", "1.5"},
      {"--workspace", kRoom, "--await-document-ms", "18446744073709551616"},
      {"--workspace", kRoom, "--bogus"},
      {"--workspace", kRoom, "positional"},
      {"--workspace", kRoom, "-n", "Ada"},
  };
  for (const auto& args : cases) {
    auto r = parse(args);
    ASSERT_TRUE(std::holds_alternative<CliExit>(r)) << ::testing::PrintToString(args);
    const CliExit& e = std::get<CliExit>(r);
    EXPECT_EQ(e.status, 2);
    EXPECT_TRUE(e.stdout_text.empty());
    EXPECT_FALSE(e.stderr_text.empty());
  }
}

// Without --workspace, --version still succeeds and an unknown option is what gets reported, so
// the missing workspace hides neither. In the last case the message names --bogus without its =1.
// The texts are compared whole, so a changed version number has to be changed here as well.
TEST(CommandLine, VersionAndUnknownOptionsComeBeforeTheRequiredOne) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--version"}, 0, "vorn-agent 0.1.0\n", ""},
      {{"--workspace", kRoom, "--version"}, 0, "vorn-agent 0.1.0\n", ""},
      {{"--bogus"}, 2, "", "unknown option --bogus (see --help)\n"},
      {{"--once", "--bogus=1"}, 2, "", "unknown option --bogus (see --help)\n"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<CliExit>(r)) << ::testing::PrintToString(c.args);
    const CliExit& e = std::get<CliExit>(r);
    EXPECT_EQ(e.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(e.stdout_text, c.out);
    EXPECT_EQ(e.stderr_text, c.err);
  }
}

TEST(CommandLine, LargestMillisecondCountIsAccepted) {
  // This is 2^64 - 1, the neighbour of the count refused above. It must parse without wrapping,
  // and it is read from the Cli, before any conversion to a Duration.
  auto r = parse({"--workspace", kRoom, "--await-document-ms", "18446744073709551615"});
  ASSERT_TRUE(std::holds_alternative<Cli>(r));
  EXPECT_EQ(std::get<Cli>(r).await_document_ms, UINT64_MAX);
}

TEST(CommandLine, FollowLimitFromTheEnvironmentIsAPlainMillisecondCount) {
  using std::chrono::milliseconds;
  EXPECT_EQ(follow_limit_from_env("1500"), milliseconds(1500));
  EXPECT_EQ(follow_limit_from_env("3600000"), milliseconds(3'600'000));
  // 15s fails at the letter, 3600001 is one past the hour, and the 23-digit value must be refused
  // before it can overflow.
  for (const char* bad : {"", "-5", "1.5", "15s", "3600001", "99999999999999999999999"}) {
    EXPECT_FALSE(follow_limit_from_env(bad).has_value()) << bad;
  }
  EXPECT_FALSE(follow_limit_from_env(nullptr).has_value());
  // The default that stays in force when the parser returns nullopt.
  EXPECT_EQ(SessionConfig{}.invocation.follow, milliseconds(30'000));
}

TEST(CommandLine, SummaryAndLongHelpDifferOnlyInTheModelTimeoutText) {
  // Neither form needs --workspace. If one parsed to a Cli, std::get would throw and fail the
  // test.
  auto summary = std::get<CliExit>(parse({"-h"}));
  auto full = std::get<CliExit>(parse({"--help"}));
  EXPECT_EQ(summary.status, 0);
  EXPECT_EQ(full.status, 0);
  // Expected in the long help and not in the summary, which is how the two are told apart.
  const std::string tail = "Bounds the retries too: a request an overloaded service turns away";
  EXPECT_EQ(summary.stdout_text.find(tail), std::string::npos);
  EXPECT_NE(full.stdout_text.find("must never wait on the network.\n"), std::string::npos);
  EXPECT_NE(full.stdout_text.find(tail), std::string::npos);
  for (const char* text : {"permission- filtered action catalogue", "WORKSPACE", "MODEL_TIMEOUT_MS",
                           "`0` acts on first sight", "carries out instructions written to it"}) {
    EXPECT_NE(summary.stdout_text.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vorn_agent
