#pragma once

// The table-driven parser: turns the process arguments into the chosen
// subcommand with its values by argument id, a help or version request, or a
// usage error with the exact message to print.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/cli/spec.hpp"

namespace tolvar::app::cli {

// The values of one argument: the words given (or the default), in order.
// A switch holds "true" or "false".
struct ArgValues {
  std::vector<std::string> values = {};
  bool given = false;  // false when the values come from a default
};

struct ParsedSubcommand {
  std::string name = {};
  std::map<std::string, ArgValues, std::less<>> args = {};  // every argument id of the subcommand
};

struct ParseOutcome {
  enum class Kind {
    Parsed,   // `subcommand` holds the choice, or nothing when none was named
    Help,     // print `text` on standard output, exit 0
    Version,  // print `text` on standard output, exit 0
    Error,    // print `text` on standard error, exit 2
  };
  Kind kind = Kind::Parsed;
  std::optional<ParsedSubcommand> subcommand = {};
  std::string text = {};
};

// `args` are the words after the program name.
ParseOutcome parse_command_line(const RootDef& root, std::span<const std::string> args);

// The text of a usage error: "error: " + message, then the usage line of
// `command` (the root's when null) and the pointer to `--help`.
std::string format_usage_error(const RootDef& root, const CommandDef* command, const std::string& message);

}  // namespace tolvar::app::cli
