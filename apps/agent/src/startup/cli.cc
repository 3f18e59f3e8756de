/*
 * Turns the argument list into either a Cli or a CliExit holding the text and status to end with.
 * build() binds the options to fields of RawValues and attaches validators, parse_command_line()
 * runs the parser, and to_cli() converts the accepted strings to typed values. Numbers and the
 * UUID stay strings until then, so the validators and the conversion share the same parse
 * functions. Help and version requests give status 0; unknown arguments and parse errors give 2.
 */
#include "apps/agent/src/startup/cli.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "host/common/cli_usage.h"
#include "host/common/version.h"

namespace vorn_agent {
namespace {

constexpr const char* kAbout =
    "A participant without a window: joins a word-processor document through the session's "
    "collaboration broker and carries out instructions written to it (\"Claude: turn the bullets "
    "into a table\")";

constexpr const char* kModelTimeoutShort =
    "How long a model may take to choose before the keyword vocabulary decides instead. Short on "
    "purpose: an instruction must never wait on the network";

constexpr const char* kModelTimeoutLongTail =
    "Bounds the retries too: a request an overloaded service turns away is made again with a "
    "short backoff, carved out of this deadline rather than added to it, so shortening this also "
    "shortens how long the agent will wait out a busy service.";

// Non-negative decimal integers that fit 64 bits ("+5" is allowed, as for unsigned parsing).
std::optional<uint64_t> parse_u64(const std::string& text) {
  std::string_view digits = text;
  // One leading plus is dropped, so a lone "+" ends up empty and is refused, as are "-5" and
  // "++5".
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161, a next digit of 5
    // gives a limit of 1844674407370955161 and is accepted as the 64-bit maximum; a 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// CLI11 reads an empty string from a validator as success and other text as the error message.
CLI::Validator millis_validator() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (parse_u64(value)) return {};
        return "invalid value '" + value +
               "': expected a non-negative whole number of milliseconds";
      },
      "", "MILLISECONDS");
}

CLI::Validator uuid_validator() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (vorn::Uuid::parse(value)) return {};
        return "invalid value '" + value + "': expected a UUID";
      },
      "", "UUID");
}

// Option targets as typed, with the defaults in place. Defaults do not pass through the
// validators, so a millisecond default must itself be a number that parse_u64() accepts; otherwise
// to_cli() would dereference an empty optional.
struct RawValues {
  std::string workspace, record, app = "so.vorn.word-processor", name = "Claude", endpoint;
  std::string pace_ms = "250", model_timeout_ms = "9000", await_document_ms = "60000",
              settle_ms = "0";
  bool once = false, task_runs = false, no_model = false, confirm = false;
};

CLI::Validator not_empty() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        return value.empty() ? "must not be empty" : std::string();
      },
      "", "NOT_EMPTY");
}

// The value that target holds at the call becomes the default shown in help. The parser later
// writes through the reference, so target must outlive the parse.
CLI::Option* add_millis(CLI::App& app, const char* flag, std::string& target,
                        const char* value_name, const std::string& help) {
  return app.add_option(flag, target, help)
      ->type_name(value_name)
      ->default_str(target)
      ->check(millis_validator());
}

// Declares the whole command line on app, with raw as the storage the parser writes to. Returns
// the --model-timeout-ms option so that parse_command_line() can lengthen its description for
// --help.
CLI::Option* build(CLI::App& app, RawValues& raw) {
  app.set_help_flag("-h", "Print help (see more with '--help')");
  app.set_help_all_flag("--help", "Print help (see a summary with '-h')");
  app.set_version_flag("--version", std::string("vorn-agent ") + vorn::kVersion,
                       "Print the version");
  app.allow_extras(false);
  app.positionals_at_end(false);
  app.add_option("--workspace", raw.workspace,
                 "The room (workspace) the document lives in — the `VORN_WORKSPACE_ID` the app "
                 "was launched with")
      ->type_name("WORKSPACE")
      ->required()
      ->check(uuid_validator());
  app.add_option("--record", raw.record,
                 "The record the app announced for the document, e.g. "
                 "`file:/var/workspace/Demo/brief.docx`. Omit for an untitled document")
      ->type_name("RECORD");
  app.add_option("--app", raw.app, "The app whose document this is (its manifest package id)")
      ->type_name("APP")
      ->default_str(raw.app);
  app.add_option("--name", raw.name,
                 "The agent's name: its caret pill, its history author, and the word an "
                 "instruction starts with")
      ->type_name("NAME")
      ->default_str(raw.name)
      ->check(not_empty());
  app.add_option("--endpoint", raw.endpoint,
                 "Explicit typed Cap'n Proto broker socket for headless diagnostics. Normal "
                 "launched sessions inherit `VORN_SVC_COLLAB_FD` instead")
      ->type_name("ENDPOINT")
      ->check(not_empty());
  add_millis(app, "--pace-ms", raw.pace_ms, "PACE_MS",
             "Pause between edits, in milliseconds, so the caret can be watched");
  app.add_flag("--once", raw.once, "Exit after the first instruction has been carried out");
  app.add_flag("--task-runs", raw.task_runs,
               "Receive broker-minted Task Center leases instead of watching a document. This "
               "mode uses only the agent's admitted, permission- filtered action catalogue and "
               "cannot infer work from room traffic");
  app.add_flag("--no-model", raw.no_model,
               "Decide by keyword only, without asking a model. The run is then reproducible and "
               "needs no network — and says so in its log");
  app.add_flag("--confirm", raw.confirm,
               "Ask before acting: write the plan over the instruction and carry it out only "
               "when told \"go\" (or \"yes\", \"do it\") in a paragraph of its own");
  CLI::Option* model_timeout = add_millis(app, "--model-timeout-ms", raw.model_timeout_ms,
                                          "MODEL_TIMEOUT_MS", kModelTimeoutShort);
  add_millis(app, "--await-document-ms", raw.await_document_ms, "AWAIT_DOCUMENT_MS",
             "How long to wait for the room to answer with the document before giving up and "
             "naming the address nobody answered on. `0` waits forever, which is right when the "
             "document may not be open yet and wrong in a script");
  add_millis(app, "--settle-ms", raw.settle_ms, "SETTLE_MS",
             "How long a paragraph must stop changing before it is read as a finished request, in "
             "milliseconds. `0` acts on first sight, right for a page seeded before the agent "
             "joins");
  return model_timeout;
}

// Runs only after a successful parse: --workspace is required and checked as a UUID, and the
// millisecond strings were checked or are defaults, so the dereferences find a value.
Cli to_cli(const RawValues& raw, const CLI::App& app) {
  Cli cli;
  cli.workspace = *vorn::Uuid::parse(raw.workspace);
  if (app.count("--record") > 0) cli.record = raw.record;
  cli.app = raw.app;
  cli.name = raw.name;
  if (app.count("--endpoint") > 0) cli.endpoint = raw.endpoint;
  cli.pace_ms = *parse_u64(raw.pace_ms);
  cli.once = raw.once;
  cli.task_runs = raw.task_runs;
  cli.no_model = raw.no_model;
  cli.confirm = raw.confirm;
  cli.model_timeout_ms = *parse_u64(raw.model_timeout_ms);
  cli.await_document_ms = *parse_u64(raw.await_document_ms);
  cli.settle_ms = *parse_u64(raw.settle_ms);
  return cli;
}

}  // namespace

std::variant<Cli, CliExit> parse_command_line(const std::vector<std::string>& args) {
  CLI::App app{kAbout, args.empty() ? "vorn-agent" : "vorn-agent"};
  RawValues raw;
  CLI::Option* model_timeout = build(app, raw);
  // CLI11 parses a vector from its back, so the arguments go in reversed, without the program
  // name. For vorn-agent --app x --once, rest is --once, x, --app and given restores --app, x,
  // --once. An empty args gives an empty rest.
  std::vector<std::string> rest(args.rbegin(), args.rend() - (args.empty() ? 0 : 1));
  const std::vector<std::string> given(rest.rbegin(), rest.rend());
  // Comes before the parse, so an argument reported here takes precedence over help and version
  // requests.
  if (auto unknown = vorn::cli::unknown_argument(app, given)) {
    return CliExit{2, {}, *unknown + "\n"};
  }
  try {
    // The help and version exceptions derive from ParseError, so their handlers must stand before
    // the general one.
    app.parse(rest);
  } catch (const CLI::CallForHelp&) {
    return CliExit{0, app.help(), {}};
  } catch (const CLI::CallForVersion& e) {
    return CliExit{0, std::string(e.what()) + "\n", {}};
  } catch (const CLI::CallForAllHelp&) {
    // Only the long help gets the extra paragraph, so the description is changed just before that
    // text is built.
    model_timeout->description(std::string(kModelTimeoutShort) + ".\n\n" + kModelTimeoutLongTail);
    return CliExit{0, app.help("", CLI::AppFormatMode::All), {}};
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    // exit() sorts the message between the two streams; its return code is ignored in favour of 2.
    app.exit(e, out, err);
    return CliExit{2, out.str(), err.str()};
  }
  return to_cli(raw, app);
}

}  // namespace vorn_agent
