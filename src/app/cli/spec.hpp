#pragma once

// The command line as data: every subcommand, argument and help text lives in
// tables built from these records; the parser and the help renderer read them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::app::cli {

enum class ValueKind {
  Text,      // any text, one value
  Path,      // any text taken as a path, one value
  Switch,    // no value: present or absent
  BaseId,    // one of the base ids of `backend_values()`
  TextList,  // positional only: every remaining word
};

struct PossibleValue {
  std::string_view name;
  std::string_view help;
};

struct ArgDef {
  std::string_view id = {};                  // snake case; the typed field's name
  bool positional = false;                   // positionals take their places in order
  ValueKind kind = ValueKind::Text;
  bool required = false;                     // only positionals are ever required
  std::optional<std::string_view> default_value = {};
  std::string_view help = {};        // shown in both helps
  std::string_view long_help = {};   // replaces `help` in the long help when set
  std::string_view long_name = {};   // "--" + this; empty means the id with '_' as '-'
  std::string_view visible_alias = {};  // a second long name, named in the help
  // The words a positional accepts, as "[possible values: …]" names them;
  // empty for any text. `choice_aliases` are accepted too, unnamed (`ls`).
  std::span<const std::string_view> choices = {};
  std::span<const std::string_view> choice_aliases = {};
};

// The sections of the root help, in the order they are printed: what a
// newcomer types first comes first, the commands that other programs call
// (the base's hook, the MCP server) come last.
enum class HelpGroup {
  Run,         // start and steer a run
  Workspace,   // set up a workspace
  Ship,        // check and deliver
  Learn,       // guides, diagnostics and records
  Maintain,    // hooks, packages and the program itself
  Integration  // called by bases and tools, not typed by hand
};

// The heading of a root-help section ("Start and steer a run").
std::string_view help_group_title(HelpGroup group);

// One line of a subcommand's "EXAMPLES:" block.
struct Example {
  std::string_view command;
  std::string_view comment;  // without the "# "; empty for none
  // The line shown under Traditional Chinese when the example quotes a
  // Chinese requirement (a Taiwanese user types it in Traditional
  // characters); empty when the line is the same in every language.
  std::string_view command_zh_tw = {};
};

// Texts are literals: building the table at every start (the hook's
// included) then allocates nothing.
struct CommandDef {
  std::string_view name;
  bool hidden = false;
  HelpGroup group = HelpGroup::Run;  // set by the root's table, with the order
  std::string_view about;
  std::string_view long_about = {};  // top of the long help when set
  // The "EXAMPLES:" block, laid out only when help is shown (every start of
  // the program builds these definitions, the hook's included).
  std::vector<Example> examples = {};
  std::size_t examples_comment_column = 0;  // see examples_block
  std::vector<ArgDef> args = {};
};

// The "EXAMPLES:" block under its heading line (`heading`, colon included):
// one example a line, indented two spaces; comments start at
// `comment_column` (counted from 1), or two columns past the longest
// commented line when it is 0. No final line break; empty for no examples.
std::string examples_block(std::string_view heading, std::span<const Example> examples,
                           std::size_t comment_column = 0);

struct RootDef {
  std::string_view name;
  std::string_view version;
  std::string_view about;
  std::string_view long_about;
  std::vector<CommandDef> subcommands;
};

// The root command with its 28 subcommands in the order of the root help.
// Built once; every call returns the same definition.
const RootDef& root_command();

// The values accepted by `--backend`, in help order.
std::span<const PossibleValue> backend_values();

// The option's long name without dashes ("project-root").
std::string long_name_of(const ArgDef& arg);
// The name shown in angle brackets ("PROJECT_ROOT").
std::string value_name_of(const ArgDef& arg);

// The subcommand with this exact name, or null.
const CommandDef* find_subcommand(const RootDef& root, std::string_view name);

// The candidate closest to a mistyped word, when one is close enough to be
// what was meant ("contnue" -> "continue"); none otherwise.
std::optional<std::string_view> closest_name(std::string_view typed, std::span<const std::string_view> candidates);

}  // namespace tolvar::app::cli
