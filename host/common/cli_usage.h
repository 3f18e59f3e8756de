// Usage checks the command-line parser (CLI11) makes in an order a person cannot
// work with, made first: it reports a missing required option before an unknown
// one, so `--bogus` reads as "--workspace is required". Include it only from the
// one translation unit of a program that already parses with CLI11.
//
// unknown_argument walks the arguments as the parser will (options of the
// subcommand in force, values after options that take one, "--" ending options)
// and names the first option or subcommand that the command line does not have.
// millis_check refuses a millisecond count that is not a whole number in range,
// in one line naming the option.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::cli {

// "host, provide, task, dump": the subcommands `app` has, in the order they were added.
inline std::string subcommand_list(const CLI::App& app) {
  std::string list;
  for (const CLI::App* sub :
       app.get_subcommands([](const CLI::App* s) { return !s->get_name().empty(); })) {
    if (!list.empty()) list += ", ";
    list += sub->get_name();
  }
  return list;
}

// The usage message for the first argument `app` does not know, or nullopt.
// `args` leaves out the program name.
inline std::optional<std::string> unknown_argument(CLI::App& app,
                                                   const std::vector<std::string>& args) {
  CLI::App* current = &app;
  bool value_next = false;
  for (const std::string& arg : args) {
    if (value_next) {
      value_next = false;
      continue;
    }
    if (arg == "--") return std::nullopt;
    if (arg.size() > 1 && arg[0] == '-') {
      const std::string name = arg.substr(0, arg.find('='));
      const CLI::Option* option = current->get_option_no_throw(name);
      if (option == nullptr) {
        std::string where = current == &app ? "" : " for " + current->get_name();
        return "unknown option " + name + where + " (see --help)";
      }
      value_next = arg.find('=') == std::string::npos && option->get_items_expected_max() > 0;
      continue;
    }
    const std::string list = subcommand_list(*current);
    if (list.empty()) continue;  // a positional value
    auto named = current->get_subcommands(
        [&](CLI::App* s) { return !s->get_name().empty() && s->check_name(arg); });
    if (named.empty()) return "unknown subcommand '" + arg + "'; the subcommands are " + list;
    current = named.front();
  }
  return std::nullopt;
}

// The largest millisecond count a duration may hold without overflowing in
// nanoseconds (about 292 years).
inline constexpr uint64_t kMaxMillis = 9'223'372'036'854;

// A non-negative whole number of milliseconds up to `max`.
inline CLI::Validator millis_check(uint64_t max = kMaxMillis) {
  return CLI::Validator(
      [max](std::string& value) -> std::string {
        bool digits = !value.empty() && value.size() <= 20 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
        if (digits && value.size() < 20 && std::stoull(value) <= max) return {};
        return "'" + value + "' is not a whole number of milliseconds from 0 to " +
               std::to_string(max);
      },
      "", "MILLISECONDS");
}

}  // namespace vorn::cli
