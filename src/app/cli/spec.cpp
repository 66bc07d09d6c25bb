/*
 * Builds the table of command definitions and answers questions about it: lookup by name, the long
 * and value names of an argument, section headings, example blocks and the nearest spelling of a
 * mistyped word. build_root calls each define function in kPlacements once, and root_command keeps
 * the result for the life of the program. The records hold string views, not strings, so the texts
 * behind them must live as long as the table does.
 */
#include "app/cli/spec.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "app/cli/defs_common.hpp"
#include "app/cli/display_width.hpp"
#include "core/version.hpp"

namespace tolvar::app::cli {

namespace {

// These names must equal the words parse_backend_arg knows. A name added only here would reach
// FieldReader::backend as a mismatch and end the program with status 101.
constexpr std::array<PossibleValue, 3> kBackendValues{{
    {"claude-code", "Drive Claude Code CLI"},
    {"codex", "Drive Codex CLI"},
    {"opencode", "Drive OpenCode CLI"},
}};

// The root help's order and sections: the commands of a run first, those
// that other programs call last.
struct Placement {
  CommandDef (*define)();
  HelpGroup group;
};
// The array order becomes the order of root.subcommands; it is independent of the CliCommand
// order, so the two lists may differ. Keep the size equal to the number of rows: a size too large
// leaves null define pointers at the end, which build_root would call.
constexpr std::array<Placement, 28> kPlacements{{
    {define_run, HelpGroup::Run},
    {define_continue, HelpGroup::Run},
    {define_revise, HelpGroup::Run},
    {define_quick, HelpGroup::Run},
    {define_redo, HelpGroup::Run},
    {define_history, HelpGroup::Run},
    {define_rollback, HelpGroup::Run},
    {define_init, HelpGroup::Workspace},
    {define_adopt, HelpGroup::Workspace},
    {define_verify, HelpGroup::Ship},
    {define_report, HelpGroup::Ship},
    {define_deploy, HelpGroup::Ship},
    {define_pr, HelpGroup::Ship},
    {define_ci, HelpGroup::Ship},
    {define_guide, HelpGroup::Learn},
    {define_examples, HelpGroup::Learn},
    {define_doctor, HelpGroup::Learn},
    {define_usage, HelpGroup::Learn},
    {define_lessons, HelpGroup::Learn},
    {define_spec, HelpGroup::Learn},
    {define_install, HelpGroup::Maintain},
    {define_uninstall, HelpGroup::Maintain},
    {define_update, HelpGroup::Maintain},
    {define_skill, HelpGroup::Maintain},
    {define_knowledge_manage, HelpGroup::Maintain},
    {define_mcp_manage, HelpGroup::Maintain},
    {define_hook, HelpGroup::Integration},
    {define_mcp, HelpGroup::Integration},
}};

RootDef build_root() {
  RootDef root;
  root.name = "tolvar";
  root.version = kVersion;
  root.about =
      "AI coding project-director agent \xE2\x80\x94 a commercial delivery pipeline of 7 phases and 3 gates";
  // Every start builds these definitions, so they hold English literals
  // only; the help looks its texts up in the catalogs when it is shown.
  root.long_about =
      "AI coding project-director agent \xE2\x80\x94 a commercial delivery pipeline of 7 phases and 3 gates. Run "
      "`tolvar` (no args) for the TUI. Drive your logged-in Claude Code / Codex / OpenCode CLI. No API key of its own \xE2\x80\x94 "
      "your existing base login is the brain.";
  // Moved in one by one: an initializer list would copy every definition.
  root.subcommands.reserve(kPlacements.size());
  for (const Placement& placement : kPlacements) {
    root.subcommands.push_back(placement.define());
    // Set after the push, so the placement's group replaces whatever the define function left in
    // the definition.
    root.subcommands.back().group = placement.group;
  }
  return root;
}

// Edit distance with adjacent transpositions counting as one edit
// ("contniue"), on bytes: command and option names are ASCII.
std::size_t typo_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i bytes of a and the first j bytes of b. Row and
  // column 0 stand for an empty prefix, which costs one edit per byte of the other word.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The swap case: for "contniue" against "continue" the crossed "ni" and "in" cost 1 here,
      // where two substitutions would cost 2. The guards on i and j keep the unsigned indexes from
      // wrapping below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// The local static is built on the first call, and the language makes that safe across threads.
// Pointers from find_subcommand into this root stay valid until static destruction.
const RootDef& root_command() {
  static const RootDef root = build_root();
  return root;
}

std::span<const PossibleValue> backend_values() { return kBackendValues; }

// An explicit long_name is returned as written; only a name derived from the id has its
// underscores changed.
std::string long_name_of(const ArgDef& arg) {
  if (!arg.long_name.empty()) return std::string(arg.long_name);
  std::string name(arg.id);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// Starts from long_name when there is one, so an explicit "dry-run" shows as "DRY_RUN" whatever
// the id is.
std::string value_name_of(const ArgDef& arg) {
  std::string name(arg.long_name.empty() ? arg.id : arg.long_name);
  for (char& c : name) {
    if (c == '-') c = '_';
    // Plain range arithmetic, so the result does not depend on the locale and bytes outside a to z
    // pass through.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::string_view help_group_title(HelpGroup group) {
  switch (group) {
    case HelpGroup::Run: return "Start and steer a run";
    case HelpGroup::Workspace: return "Set up a workspace";
    case HelpGroup::Ship: return "Check and deliver";
    case HelpGroup::Learn: return "Learn and diagnose";
    case HelpGroup::Maintain: return "Hooks, packages and updates";
    case HelpGroup::Integration: return "Called by bases and tools";
  }
  // Reached only by a value that is none of the enumerators. With no default label, compilers can
  // warn when a new group has no heading.
  return "Commands";
}

// The result views the candidate's own characters, so it lives only as long as they do.
std::optional<std::string_view> closest_name(std::string_view typed, std::span<const std::string_view> candidates) {
  // Long words get a second edit; a one- or two-letter word only one, so
  // that nearly any short word does not look like some command.
  const std::size_t allowed = typed.size() >= 5 ? 2 : 1;
  std::optional<std::string_view> best;
  std::size_t best_distance = allowed + 1;
  for (const std::string_view candidate : candidates) {
    const std::size_t distance = typo_distance(typed, candidate);
    // Strictly less, so the first of equally close candidates wins. The size test rejects a match
    // that would replace the whole candidate: "x" against a one-letter "y" has distance 1, which
    // is not below 1.
    if (distance < best_distance && distance < candidate.size()) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

const CommandDef* find_subcommand(const RootDef& root, std::string_view name) {
  for (const CommandDef& command : root.subcommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Leaves positional and long_name at their defaults, so the argument is an option whose long name
// comes from the id. The help view is stored, not copied.
ArgDef project_root_arg(std::string_view help) {
  return ArgDef{.id = "project_root", .kind = ValueKind::Path, .help = help};
}

ArgDef backend_arg(std::string_view help) {
  return ArgDef{.id = "backend", .kind = ValueKind::BaseId, .help = help};
}

ArgDef switch_arg(std::string_view id, std::string_view help) {
  return ArgDef{.id = id, .kind = ValueKind::Switch, .help = help};
}

ArgDef text_option(std::string_view id, std::string_view help) {
  return ArgDef{.id = id, .kind = ValueKind::Text, .help = help};
}

// With comment_column 30, pad_to is 29; a command 10 wide uses 12 columns with its indent, gets 17
// spaces, and its "#" lands in column 30.
std::string examples_block(std::string_view heading, std::span<const Example> examples, std::size_t comment_column) {
  if (examples.empty()) return {};
  std::size_t pad_to = 0;  // width of "  " + command before the comment
  if (comment_column > 0) {
    pad_to = comment_column - 1;
  } else {
    for (const Example& e : examples) {
      // Lines without a comment are left out, so a long one does not push the comments right. The
      // first 2 is the indent, the second the gap.
      if (!e.comment.empty()) pad_to = std::max(pad_to, display_width(e.command) + 2 + 2);
    }
  }
  std::string out(heading);
  for (const Example& e : examples) {
    out += "\n  ";
    out += e.command;
    if (e.comment.empty()) continue;
    const std::size_t used = 2 + display_width(e.command);
    // A command that reaches or passes the column still gets one space; the comparison also keeps
    // the unsigned subtraction from wrapping.
    out.append(used < pad_to ? pad_to - used : 1, ' ');
    out += "# ";
    out += e.comment;
  }
  return out;
}

}  // namespace tolvar::app::cli
