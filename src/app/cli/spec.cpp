#include "app/cli/spec.hpp"

#include <algorithm>
#include <array>

#include "app/cli/defs_common.hpp"
#include "app/cli/display_width.hpp"
#include "core/version.hpp"

namespace tolvar::app::cli {

namespace {

constexpr std::array<PossibleValue, 3> kBackendValues{{
    {"claude-code", "Drive Claude Code CLI"},
    {"codex", "Drive Codex CLI"},
    {"opencode", "Drive OpenCode CLI"},
}};

RootDef build_root() {
  RootDef root;
  root.name = "tolvar";
  root.version = kVersion;
  root.about = "Tolvar \xE2\x80\x94 a coach for AI coding hosts";
  root.long_about =
      "AI \xE7\xBC\x96\xE7\xA0\x81\xE7\x9A\x84\xE9\xA1\xB9\xE7\x9B\xAE\xE6\x80\xBB\xE7\x9B\x91 Agent \xE2\x80\x94 "
      "9-phase commercial delivery pipeline. Run `tolvar` (no args) for the TUI. Drive your logged-in "
      "Claude Code / Codex / OpenCode CLI. No API key of its own \xE2\x80\x94 your existing base login is the brain.";
  // Moved in one by one: an initializer list would copy every definition.
  for (CommandDef (*define)() : {define_init,     define_adopt,     define_run,       define_quick,
                                  define_redo,     define_continue,  define_revise,    define_rollback,
                                  define_history,  define_usage,     define_lessons,   define_spec,
                                  define_verify,   define_deploy,    define_report,    define_pr,
                                  define_doctor,   define_examples,  define_guide,     define_hook,
                                  define_install,  define_uninstall, define_update,    define_mcp,
                                  define_ci,       define_mcp_manage, define_skill,    define_knowledge_manage})
    root.subcommands.push_back(define());
  return root;
}

}  // namespace

const RootDef& root_command() {
  static const RootDef root = build_root();
  return root;
}

std::span<const PossibleValue> backend_values() { return kBackendValues; }

std::string long_name_of(const ArgDef& arg) {
  if (!arg.long_name.empty()) return std::string(arg.long_name);
  std::string name(arg.id);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

std::string value_name_of(const ArgDef& arg) {
  std::string name(arg.long_name.empty() ? arg.id : arg.long_name);
  for (char& c : name) {
    if (c == '-') c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

const CommandDef* find_subcommand(const RootDef& root, std::string_view name) {
  for (const CommandDef& command : root.subcommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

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

std::string examples_block(std::span<const Example> examples, std::size_t comment_column) {
  if (examples.empty()) return {};
  std::size_t pad_to = 0;  // width of "  " + command before the comment
  if (comment_column > 0) {
    pad_to = comment_column - 1;
  } else {
    for (const Example& e : examples) {
      if (!e.comment.empty()) pad_to = std::max(pad_to, display_width(e.command) + 2 + 2);
    }
  }
  std::string out = "EXAMPLES:";
  for (const Example& e : examples) {
    out += "\n  ";
    out += e.command;
    if (e.comment.empty()) continue;
    const std::size_t used = 2 + display_width(e.command);
    out.append(used < pad_to ? pad_to - used : 1, ' ');
    out += "# ";
    out += e.comment;
  }
  return out;
}

}  // namespace tolvar::app::cli
