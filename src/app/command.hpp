#pragma once

// The typed command: one variant per subcommand, fields named by the argument
// ids, in definition order. Handlers receive only their variant's fields.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/cli/parser.hpp"

namespace tolvar::app {

// The values of `--backend`.
enum class BackendArg { ClaudeCode, Codex, OpenCode };

std::string_view backend_arg_name(BackendArg backend);
std::optional<BackendArg> parse_backend_arg(std::string_view word);
// The backend id of a `--backend` given; none when it was not.
std::optional<std::string> backend_name(const std::optional<BackendArg>& backend);

using OptPath = std::optional<std::filesystem::path>;
using OptText = std::optional<std::string>;
using OptBackend = std::optional<BackendArg>;

namespace cmd {
struct Init {
  OptText slug;
  OptPath project_root;
  bool force = false;
};
struct Adopt {
  OptPath path;
  OptPath project_root;
};
struct Run {
  std::string requirement;
  OptBackend backend;
  OptPath project_root;
  std::string slug;
  std::string mode;
  bool continuous = false;
  bool force = false;  // start over even when a run here waits at a gate
};
struct Quick {
  std::string task;
  OptBackend backend;
  OptPath project_root;
  std::string slug;
  std::string mode;
  bool force = false;  // start over even when a run here waits at a gate
};
struct Redo {
  std::string phase;
  OptBackend backend;
  OptPath project_root;
};
struct Continue {
  OptPath project_root;
  OptBackend backend;
  OptText mode;  // none: the tier the run was started with
};
struct Revise {
  std::string text;
  OptPath project_root;
};
struct Rollback {
  std::string timestamp;
  OptPath project_root;
};
struct History {
  OptPath project_root;
};
struct Usage {};
struct Lessons {
  OptPath project_root;
};
struct Spec {
  bool clauses = false;
};
struct Verify {
  OptPath project_root;
  bool runtime = false;
};
struct Deploy {
  OptPath project_root;
  bool run = false;
  OptText command;
  bool yes = false;
};
struct Report {
  OptText slug;
  OptPath project_root;
  bool review = false;
};
struct Pr {
  OptText slug;
  OptPath project_root;
  bool create = false;
  bool yes = false;
};
struct Doctor {
  OptPath project_root;
};
struct Examples {};
struct Guide {};
struct Hook {
  std::string check;
};
struct Install {
  std::string host;
  OptPath project_root;
};
struct Uninstall {
  OptText base;
  bool yes = false;
  OptPath project_root;
};
struct Update {
  bool yes = false;
};
struct Mcp {
  std::string transport;
};
struct Ci {
  bool report_only = false;
  bool changed_only = false;
  OptPath project_root;
};
struct McpManage {
  std::string action;
  OptText name;
  std::vector<std::string> command;
  std::string backend;
  OptPath project_root;
};
struct Skill {
  std::string action;
  OptText target;
  OptPath project_root;
};
struct KnowledgeManage {
  std::string action;
  OptText target;
  OptText name;
  OptPath project_root;
};
}  // namespace cmd

// In definition order; the index of a variant is the subcommand's place.
using CliCommand =
    std::variant<cmd::Init, cmd::Adopt, cmd::Run, cmd::Quick, cmd::Redo, cmd::Continue, cmd::Revise, cmd::Rollback,
                 cmd::History, cmd::Usage, cmd::Lessons, cmd::Spec, cmd::Verify, cmd::Deploy, cmd::Report, cmd::Pr,
                 cmd::Doctor, cmd::Examples, cmd::Guide, cmd::Hook, cmd::Install, cmd::Uninstall, cmd::Update, cmd::Mcp,
                 cmd::Ci, cmd::McpManage, cmd::Skill, cmd::KnowledgeManage>;

// A conversion failure; `what()` is the message without the "error: " prefix
// (it is reported like a parse error, against the root command, status 2).
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Converts the parser's result into the typed command. Throws ConversionError.
CliCommand to_cli_command(cli::ParsedSubcommand parsed);

// The word typed on the command line for the command ("mcp-manage").
std::string_view subcommand_word(const CliCommand& command);

}  // namespace tolvar::app
