#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "app/cli/parser.hpp"
#include "app/command.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::app::testing {

inline cli::ParseOutcome parse_words(std::initializer_list<const char*> words) {
  std::vector<std::string> args(words.begin(), words.end());
  return cli::parse_command_line(cli::root_command(), args);
}

// Parses and converts a command line that must be valid.
inline CliCommand command_of(std::initializer_list<const char*> words) {
  cli::ParseOutcome outcome = parse_words(words);
  if (outcome.kind != cli::ParseOutcome::Kind::Parsed || !outcome.subcommand) {
    throw std::runtime_error("did not parse: " + outcome.text);
  }
  return to_cli_command(std::move(*outcome.subcommand));
}

// The help in English, whatever language the test process is in: the texts
// of the other languages have tests of their own.
inline std::string help_of(std::initializer_list<const char*> words) {
  const test_support::ScopedLang english(i18n::Lang::En);
  cli::ParseOutcome outcome = parse_words(words);
  if (outcome.kind != cli::ParseOutcome::Kind::Help) throw std::runtime_error("no help: " + outcome.text);
  return outcome.text;
}

}  // namespace tolvar::app::testing
