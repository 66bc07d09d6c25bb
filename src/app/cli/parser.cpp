/*
 * Turns the program's arguments into one ParseOutcome: parsed values, help, version or a usage
 * error. parse_root picks a branch by the first word; for a subcommand, SubcommandParser walks the
 * remaining words once and files values under argument ids, after which finish adds defaults and
 * reports missing arguments. Code deep in that walk ends it by throwing Stop with a finished
 * outcome, and parse_command_line turns that back into a plain return value. Nothing is printed
 * here: the texts travel inside the outcome.
 */
#include "app/cli/parser.hpp"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/help.hpp"
#include "core/text.hpp"

namespace tolvar::app::cli {

namespace {


// Internal signal that parsing stopped with a finished outcome.
struct Stop {
  ParseOutcome outcome;
};

// The message gets its prefix and usage line here, while the command is still known; a null
// `command` gives the root usage.
[[noreturn]] void stop_with_error(const RootDef& root, const CommandDef* command, const std::string& message) {
  throw Stop{ParseOutcome{.kind = ParseOutcome::Kind::Error, .text = format_usage_error(root, command, message)}};
}

[[noreturn]] void stop_with_help(std::string text) {
  throw Stop{ParseOutcome{.kind = ParseOutcome::Kind::Help, .text = std::move(text)}};
}

// A lone "-" is an ordinary word and can be a value. "-5" counts as a flag, so an option takes it
// as `--name=-5` and a positional takes it after `--`.
bool looks_like_flag(std::string_view word) {
  return word.size() > 1 && word.front() == '-';
}

// "  [possible values: a, b, c]".
std::string possible_values_line(std::span<const std::string_view> names) {
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? ", " : "") + std::string(names[i]);
  return "  " + cli_text_args("cli.label.possible_values", "[possible values: {}]", {joined});
}

// "\n\n  tip: ..." closing a message.
std::string tip_line(std::string_view key, std::string_view english, std::initializer_list<std::string_view> args) {
  return "\n\n  " + cli_text_args(key, english, args);
}

std::string possible_values_line() {
  std::vector<std::string_view> names;
  for (const PossibleValue& v : backend_values()) names.push_back(v.name);
  return possible_values_line(names);
}

// "\n\n  tip: a similar subcommand exists: 'continue'" for a mistyped
// subcommand; empty when no name is close.
std::string subcommand_tip(const RootDef& root, std::string_view typed) {
  // Suggests names the user can see: hidden commands are left out, and `help` is added because
  // parse_root handles it apart from the definitions.
  std::vector<std::string_view> names;
  for (const CommandDef& c : root.subcommands) {
    if (!c.hidden) names.push_back(c.name);
  }
  names.push_back("help");
  const auto near = closest_name(typed, names);
  if (!near) return {};
  return tip_line("cli.error.similar_subcommand", "tip: a similar subcommand exists: '{}'", {*near});
}

std::string unrecognized_subcommand_text(const std::string& word) {
  return cli_text_args("cli.error.unrecognized_subcommand", "unrecognized subcommand '{}'", {word});
}

std::string unexpected_argument_text(const std::string& word) {
  return cli_text_args("cli.error.unexpected_argument", "unexpected argument '{}' found", {word});
}

std::string invalid_value_text(const std::string& word, const ArgDef& arg) {
  return cli_text_args("cli.error.invalid_value", "invalid value '{}' for '{}'", {word, display_arg(arg)});
}

std::string similar_value_tip(std::string_view name) {
  return tip_line("cli.error.similar_value", "tip: a similar value exists: '{}'", {name});
}

[[noreturn]] void unrecognized_subcommand(const RootDef& root, const std::string& word) {
  stop_with_error(root, nullptr, unrecognized_subcommand_text(word) + subcommand_tip(root, word));
}

// Parses the words after one subcommand. An instance serves a single parse, since next_positional_
// moves forward and is not reset. It keeps references to the definitions, which must outlive it.
class SubcommandParser {
 public:
  SubcommandParser(const RootDef& root, const CommandDef& command) : root_(root), command_(command) {
    for (const ArgDef& a : command.args) {
      if (a.positional) positionals_.push_back(&a);
    }
  }

  ParsedSubcommand parse(std::span<const std::string> words) {
    ParsedSubcommand parsed{.name = std::string(command_.name), .args = {}};
    bool only_positionals = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (!only_positionals) {
        // The first `--` is dropped and ends option parsing; after it even "--help" or a second
        // "--" is a positional word.
        if (word == "--") {
          only_positionals = true;
          continue;
        }
        // Help takes effect where it is met: a bad word before it is reported as an error, while a
        // missing required argument is not, because finish has not run yet.
        if (word == "-h") stop_with_help(render_subcommand_help(root_, command_, HelpForm::Short));
        if (word == "--help") stop_with_help(render_subcommand_help(root_, command_, HelpForm::Long));
        if (word.size() > 2 && word.starts_with("--")) {
          // The option may use up the following word as its value, so the loop goes on from the
          // index handed back.
          i = take_option(parsed, words, i);
          continue;
        }
        // No short option besides `-h` exists for a subcommand, so a remaining dashed word is an
        // error rather than a positional.
        if (looks_like_flag(word)) unexpected_argument(word, true);
      }
      take_positional(parsed, word);
    }
    // Runs after the last word, when it is known which arguments were left out.
    finish(parsed);
    return parsed;
  }

 private:
  // Matches the whole name or the visible alias; shortened names are not accepted. Positionals are
  // skipped, so they cannot be set by name.
  const ArgDef* find_long(std::string_view name) const {
    for (const ArgDef& a : command_.args) {
      if (a.positional) continue;
      if (long_name_of(a) == name) return &a;
      if (!a.visible_alias.empty() && a.visible_alias == name) return &a;
    }
    return nullptr;
  }

  // Gives at most one tip. A similar option name comes first and ends the parse at once; otherwise
  // the `--` tip is added, provided the command has positionals that could take the word. `dashed`
  // is false for a surplus positional, which gets no tip.
  [[noreturn]] void unexpected_argument(const std::string& word, bool dashed) const {
    std::string message = unexpected_argument_text(word);
    if (dashed && word.starts_with("--")) {
      std::vector<std::string> names;
      for (const ArgDef& a : command_.args) {
        if (!a.positional) names.push_back(long_name_of(a));
      }
      // These views look into `names`, which therefore has to stay alive until closest_name's
      // result has been used.
      const std::vector<std::string_view> views(names.begin(), names.end());
      if (const auto near = closest_name(std::string_view(word).substr(2), views)) {
        message += tip_line("cli.error.similar_argument", "tip: a similar argument exists: '{}'",
                            {"--" + std::string(*near)});
        stop_with_error(root_, &command_, message);
      }
    }
    if (dashed && !positionals_.empty()) {
      message += tip_line("cli.error.pass_as_value", "tip: to pass '{}' as a value, use '-- {}'", {word, word});
    }
    stop_with_error(root_, &command_, message);
  }

  // Handles the option at words[i]; returns the index of the last word consumed.
  std::size_t take_option(ParsedSubcommand& parsed, std::span<const std::string> words, std::size_t i) {
    const std::string& word = words[i];
    // The first '=' splits name from value, so later ones belong to the value: "--set=a=b" has
    // `eq` at 5, the name "set" (3 characters from index 2) and the value "a=b".
    const std::size_t eq = word.find('=');
    const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const ArgDef* arg = find_long(name);
    // The message quotes the part before '=', so the similar-name search compares names without a
    // value attached.
    if (arg == nullptr) unexpected_argument(eq == std::string::npos ? word : word.substr(0, eq), true);

    // Filed under the id, not the typed name, so an option given once by its name and once by its
    // alias is caught as used twice.
    ArgValues& slot = parsed.args[std::string(arg->id)];
    if (slot.given) {
      stop_with_error(root_, &command_,
                      cli_text_args("cli.error.used_twice", "the argument '{}' cannot be used multiple times",
                                    {display_arg(*arg)}));
    }
    if (arg->kind == ValueKind::Switch) {
      // A switch takes no value, so "--force=true" is an error. Its presence is stored as "true",
      // and finish writes "false" when it is absent.
      if (eq != std::string::npos) {
        stop_with_error(root_, &command_,
                        cli_text_args("cli.error.unexpected_value",
                                      "unexpected value '{}' for '{}' found; no more were expected",
                                      {word.substr(eq + 1), display_arg(*arg)}));
      }
      slot = ArgValues{.values = {"true"}, .given = true};
      return i;
    }
    std::string value;
    // After '=' the value is taken as it stands, even when empty or starting with a dash. As a
    // separate word it must not look like a flag, so "--slug --force" reports a missing value
    // instead of swallowing the switch.
    if (eq != std::string::npos) {
      value = word.substr(eq + 1);
    } else if (i + 1 < words.size() && !looks_like_flag(words[i + 1])) {
      value = words[++i];
    } else {
      std::string message = cli_text_args("cli.error.value_required", "a value is required for '{}' but none was supplied",
                                          {display_arg(*arg)});
      if (arg->kind == ValueKind::BaseId) message += "\n" + possible_values_line();
      stop_with_error(root_, &command_, message);
    }
    // Both checks come before the slot is filled, so a rejected value is not stored.
    check_text(*arg, value);
    if (arg->kind == ValueKind::BaseId) check_base_id(*arg, value);
    slot = ArgValues{.values = {std::move(value)}, .given = true};
    return i;
  }

  // Text reaches handlers, prompts and JSON records, all of which hold UTF-8;
  // a path is the operating system's bytes and is taken as it is.
  void check_text(const ArgDef& arg, const std::string& value) const {
    if (arg.kind == ValueKind::Path || text::is_valid_utf8(value)) return;
    stop_with_error(root_, &command_,
                    cli_text("cli.error.invalid_utf8", "invalid UTF-8 was detected in one or more arguments"));
  }

  void check_base_id(const ArgDef& arg, const std::string& value) const {
    const auto values = backend_values();
    // The match is exact, letter case included; the loop below serves just to suggest the right
    // spelling.
    if (std::any_of(values.begin(), values.end(), [&](const PossibleValue& v) { return v.name == value; })) return;
    std::string message = invalid_value_text(value, arg) + "\n" + possible_values_line();
    for (const PossibleValue& v : values) {
      // Equal lengths are required before std::equal, which would otherwise read past the end of a
      // shorter `value`.
      if (v.name.size() != value.size()) continue;
      const bool same_letters = std::equal(v.name.begin(), v.name.end(), value.begin(), [](char a, char b) {
        // Folds ASCII letters by hand, so the comparison does not depend on the locale.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
      });
      if (same_letters) message += similar_value_tip(v.name);
    }
    stop_with_error(root_, &command_, message);
  }

  void take_positional(ParsedSubcommand& parsed, const std::string& word) {
    // More words than the command has positionals; a command without any fails here on its first
    // plain word.
    if (next_positional_ >= positionals_.size()) unexpected_argument(word, false);
    const ArgDef& arg = *positionals_[next_positional_];
    check_text(arg, word);
    check_choice(arg, word);
    ArgValues& slot = parsed.args[std::string(arg.id)];
    slot.values.push_back(word);
    slot.given = true;
    // A TextList stays current and takes the remaining positional words, so it has to be the last
    // positional defined. With one plain positional and then a list, the words x y z give {x} and
    // {y, z}.
    if (arg.kind != ValueKind::TextList) ++next_positional_;
  }

  // A word outside a positional's choices is a usage error that names them,
  // with the one it most likely meant.
  void check_choice(const ArgDef& arg, const std::string& word) const {
    // No choices means that free text is accepted.
    if (arg.choices.empty()) return;
    const auto accepted = [&](std::span<const std::string_view> words) {
      return std::find(words.begin(), words.end(), word) != words.end();
    };
    // An alias is accepted and stored as typed, not replaced by the main choice, so whoever reads
    // the value must know both. The error message lists the main choices.
    if (accepted(arg.choices) || accepted(arg.choice_aliases)) return;
    std::string message = invalid_value_text(word, arg) + "\n" + possible_values_line(arg.choices);
    // The word is lowercased before the search, so a difference in letter case does not count
    // against a similar choice.
    if (const auto near = closest_name(text::to_lower_ascii(word), arg.choices)) message += similar_value_tip(*near);
    stop_with_error(root_, &command_, message);
  }

  // Completes the result: on success each declared argument has an entry, so a lookup by id finds
  // one even for an argument left out. Values filled in here do not set `given`, which lets a
  // reader tell them from typed ones.
  void finish(ParsedSubcommand& parsed) const {
    std::string missing;
    std::string missing_choices;
    for (const ArgDef& a : command_.args) {
      auto it = parsed.args.find(a.id);
      if (it != parsed.args.end() && it->second.given) continue;
      if (a.required) {
        // Missing arguments are collected rather than reported at once, so one error names them
        // together. Values are listed for the first of them that has choices.
        missing += "\n  " + display_arg(a);
        if (!a.choices.empty() && missing_choices.empty()) missing_choices = "\n" + possible_values_line(a.choices);
        continue;
      }
      ArgValues filled;
      if (a.kind == ValueKind::Switch) {
        filled.values = {"false"};
      } else if (a.default_value) {
        filled.values = {std::string(*a.default_value)};
      }
      // An optional argument without a default gets an entry with no values.
      parsed.args[std::string(a.id)] = std::move(filled);
    }
    if (!missing.empty()) {
      stop_with_error(root_, &command_,
                      cli_text("cli.error.missing_required", "the following required arguments were not provided:") +
                          missing + missing_choices);
    }
  }

  const RootDef& root_;
  const CommandDef& command_;
  // Pointers into command_.args in definition order; next_positional_ is the index of the one that
  // takes the next plain word.
  std::vector<const ArgDef*> positionals_;
  std::size_t next_positional_ = 0;
};

// Answers `help` with the long form, for the root or for the one command named.
ParseOutcome parse_help_subcommand(const RootDef& root, std::span<const std::string> words) {
  // `help --help` and `help -h` ask about help itself: the root help says it.
  if (words.empty() || words.front() == "--help" || words.front() == "-h")
    return ParseOutcome{.kind = ParseOutcome::Kind::Help, .text = render_root_help(root, HelpForm::Long)};
  const CommandDef* command = find_subcommand(root, words.front());
  if (command == nullptr) unrecognized_subcommand(root, words.front());
  // Commands have no subcommands of their own, so a second word is reported as an unrecognized
  // one.
  if (words.size() > 1) stop_with_error(root, nullptr, unrecognized_subcommand_text(words[1]));
  return ParseOutcome{.kind = ParseOutcome::Kind::Help, .text = render_subcommand_help(root, *command, HelpForm::Long)};
}

// The first word alone decides the branch, so root flags such as `-V` work just in that place;
// after a subcommand, `-V` is an unexpected argument. No words at all give the default outcome.
ParseOutcome parse_root(const RootDef& root, std::span<const std::string> args) {
  if (args.empty()) return ParseOutcome{};
  const std::string& first = args.front();
  if (first == "-h") stop_with_help(render_root_help(root, HelpForm::Short));
  if (first == "--help") stop_with_help(render_root_help(root, HelpForm::Long));
  if (first == "-V" || first == "--version") {
    return ParseOutcome{.kind = ParseOutcome::Kind::Version,
                        .text = std::string(root.name) + " " + std::string(root.version) + "\n"};
  }
  // A lone `--` counts as no arguments. With more behind it the next word is an error, because the
  // root takes no positionals.
  if (first == "--") {
    if (args.size() == 1) return ParseOutcome{};
    stop_with_error(root, nullptr, unexpected_argument_text(args[1]));
  }
  if (looks_like_flag(first)) stop_with_error(root, nullptr, unexpected_argument_text(first));
  // Checked before the lookup, so a defined subcommand of the same name would not be reached.
  if (first == "help") return parse_help_subcommand(root, args.subspan(1));
  const CommandDef* command = find_subcommand(root, first);
  if (command == nullptr) unrecognized_subcommand(root, first);
  SubcommandParser parser(root, *command);
  return ParseOutcome{.kind = ParseOutcome::Kind::Parsed, .subcommand = parser.parse(args.subspan(1))};
}

}  // namespace

std::string format_usage_error(const RootDef& root, const CommandDef* command, const std::string& message) {
  return cli_text_args("cli.error.prefix", "error: {}", {message}) + "\n\n" +
         cli_text_args("cli.label.usage", "Usage: {}", {usage_of(root, command)}) + "\n\n" +
         cli_text("cli.error.help_tip", "For more information, try '--help'.") + "\n";
}

// Catches Stop and nothing else; other exceptions, such as a failed allocation, pass through to
// the caller. Catching by non-const reference lets the finished text be moved out instead of
// copied.
ParseOutcome parse_command_line(const RootDef& root, std::span<const std::string> args) {
  try {
    return parse_root(root, args);
  } catch (Stop& stop) {
    return std::move(stop.outcome);
  }
}

}  // namespace tolvar::app::cli
