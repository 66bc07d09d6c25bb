/*
 * Converts the parser's strings into a CliCommand holding one typed struct, and maps such a
 * command back to its word. to_cli_command wraps the parse result in a FieldReader, and convert
 * picks a branch by the subcommand's name and pulls each field out by argument id. An absent
 * required value or an unknown word throws ConversionError, while a value that does not fit its
 * field's type ends the process. The ids and words here must therefore match those in the command
 * definitions.
 */
#include "app/command.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace tolvar::app {

namespace {

// Indexed by the variant's index, so the order must be that of the CliCommand alternatives: index
// 25 is McpManage and "mcp-manage". The compiler rejects too many words, but neither a swapped
// pair nor a missing word, which leaves an empty view at the end.
constexpr std::array<std::string_view, std::variant_size_v<CliCommand>> kWords = {
    "init",      "adopt",   "run",    "quick",    "redo",       "continue", "revise",
    "rollback",  "history", "usage",  "lessons",  "spec",       "verify",   "deploy",
    "report",    "pr",      "doctor", "examples", "guide",      "hook",     "install",
    "uninstall", "update",  "mcp",    "ci",       "mcp-manage", "skill",    "knowledge-manage",
};

// Reads the values of one parse result by field id; each id is moved out once.
class FieldReader {
 public:
  explicit FieldReader(cli::ParsedSubcommand& parsed) : parsed_(parsed) {}

  // For a field that must have a value, typed or from a default. An unknown id and an id with no
  // values both throw; an empty string counts as a value and is returned.
  std::string text(std::string_view id) {
    auto values = take(id);
    if (values.empty()) missing(id);
    return std::move(values.front());
  }
  // Absence is a normal result here, so a misspelled id would go unnoticed as nullopt instead of
  // throwing as text does.
  OptText opt_text(std::string_view id) {
    auto values = take(id);
    if (values.empty()) return std::nullopt;
    return std::move(values.front());
  }
  OptPath path(std::string_view id) {
    auto values = take(id);
    if (values.empty()) return std::nullopt;
    return std::filesystem::path(values.front());
  }
  // A switch that was not typed must still arrive as "false" from the parser. No value at all is
  // an error and is not read as false.
  bool flag(std::string_view id) {
    auto values = take(id);
    if (values.empty()) missing(id);
    if (values.front() != "true" && values.front() != "false") mismatch(id);
    return values.front() == "true";
  }
  // Returns the whole list in order; an empty one is not an error.
  std::vector<std::string> list(std::string_view id) { return take(id); }
  // Three outcomes: no value gives nullopt, a known word gives its enumerator, and an unknown word
  // exits through mismatch.
  OptBackend backend(std::string_view id) {
    auto values = take(id);
    if (values.empty()) return std::nullopt;
    auto parsed = parse_backend_arg(values.front());
    if (!parsed) mismatch(id);
    return parsed;
  }

 private:
  // Moves the values out before erasing the entry that owns them. A second read of the same id
  // finds nothing, so text and flag would throw and the optional readers would return nullopt. The
  // map's transparent comparator lets find take the view without building a string.
  std::vector<std::string> take(std::string_view id) {
    auto it = parsed_.args.find(id);
    if (it == parsed_.args.end()) return {};
    std::vector<std::string> values = std::move(it->second.values);
    parsed_.args.erase(it);
    return values;
  }
  // Never returns, which is what lets callers use values.front() right after the empty check.
  [[noreturn]] static void missing(std::string_view id) {
    throw ConversionError("the following required argument was not provided: " + std::string(id));
  }
  // The definitions and this model disagree: a programming fault, not user input.
  [[noreturn]] static void mismatch(std::string_view id) {
    // A string_view need not end in a null byte, so the length is passed as the precision.
    std::fprintf(stderr, "tolvar: internal error: the value of '%.*s' has the wrong type\n",
                 static_cast<int>(id.size()), id.data());
    // Unlike the throw in missing, this cannot be caught, and destructors of local objects on the
    // stack do not run.
    std::exit(101);
  }

  // A reference, so the parse result must outlive the reader.
  cli::ParsedSubcommand& parsed_;
};

// The word may view parsed.name because the reader changes only the args map. Fields are read in
// statement order, so with several values missing the first one read is reported. Ids that a
// branch does not read are dropped without an error.
CliCommand convert(std::string_view word, FieldReader& r) {
  using namespace cmd;
  if (word == "init") {
    Init c;
    c.slug = r.opt_text("slug");
    c.project_root = r.path("project_root");
    c.force = r.flag("force");
    return c;
  }
  if (word == "adopt") {
    Adopt c;
    c.path = r.path("path");
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "run") {
    Run c;
    c.requirement = r.text("requirement");
    c.backend = r.backend("backend");
    c.project_root = r.path("project_root");
    // Read with text, unlike the slug of init, report and pr: a run without a typed or default
    // slug throws.
    c.slug = r.text("slug");
    c.mode = r.text("mode");
    c.continuous = r.flag("continuous");
    c.force = r.flag("force");
    return c;
  }
  if (word == "quick") {
    Quick c;
    c.task = r.text("task");
    c.backend = r.backend("backend");
    c.project_root = r.path("project_root");
    c.slug = r.text("slug");
    c.mode = r.text("mode");
    c.force = r.flag("force");
    return c;
  }
  if (word == "redo") {
    Redo c;
    c.phase = r.text("phase");
    c.backend = r.backend("backend");
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "continue") {
    Continue c;
    c.project_root = r.path("project_root");
    c.backend = r.backend("backend");
    // Optional here, while run and quick require a mode, so that an omitted mode stays
    // distinguishable from a typed one.
    c.mode = r.opt_text("mode");
    return c;
  }
  if (word == "revise") {
    Revise c;
    c.text = r.text("text");
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "rollback") {
    Rollback c;
    c.timestamp = r.text("timestamp");
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "history") {
    History c;
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "usage") return Usage{};
  if (word == "lessons") {
    Lessons c;
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "spec") {
    Spec c;
    c.clauses = r.flag("clauses");
    return c;
  }
  if (word == "verify") {
    Verify c;
    c.project_root = r.path("project_root");
    c.runtime = r.flag("runtime");
    return c;
  }
  if (word == "deploy") {
    Deploy c;
    c.project_root = r.path("project_root");
    c.run = r.flag("run");
    c.command = r.opt_text("command");
    c.yes = r.flag("yes");
    return c;
  }
  if (word == "report") {
    Report c;
    c.slug = r.opt_text("slug");
    c.project_root = r.path("project_root");
    c.review = r.flag("review");
    return c;
  }
  if (word == "pr") {
    Pr c;
    c.slug = r.opt_text("slug");
    c.project_root = r.path("project_root");
    c.create = r.flag("create");
    c.yes = r.flag("yes");
    return c;
  }
  if (word == "doctor") {
    Doctor c;
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "examples") return Examples{};
  if (word == "guide") return Guide{};
  if (word == "hook") {
    Hook c;
    c.check = r.text("check");
    return c;
  }
  if (word == "install") {
    Install c;
    c.host = r.text("host");
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "uninstall") {
    Uninstall c;
    // Leaving out the base gives nullopt, whereas install throws when its host is missing.
    c.base = r.opt_text("base");
    c.yes = r.flag("yes");
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "update") {
    Update c;
    c.yes = r.flag("yes");
    return c;
  }
  if (word == "mcp") {
    Mcp c;
    c.transport = r.text("transport");
    return c;
  }
  if (word == "ci") {
    Ci c;
    c.report_only = r.flag("report_only");
    c.changed_only = r.flag("changed_only");
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "mcp-manage") {
    McpManage c;
    c.action = r.text("action");
    c.name = r.opt_text("name");
    // Keeps every word as its own element, whereas deploy's command is a single optional text.
    c.command = r.list("command");
    // Read as plain text because the field is a string; the word is not checked against BackendArg
    // here.
    c.backend = r.text("backend");
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "skill") {
    Skill c;
    c.action = r.text("action");
    c.target = r.opt_text("target");
    c.project_root = r.path("project_root");
    return c;
  }
  if (word == "knowledge-manage") {
    KnowledgeManage c;
    c.action = r.text("action");
    c.target = r.opt_text("target");
    c.name = r.opt_text("name");
    c.project_root = r.path("project_root");
    return c;
  }
  // An empty name matches no branch above and ends up here; it gets its own message because
  // ParsedSubcommand's name is empty by default.
  if (word.empty()) throw ConversionError("a subcommand is required but one was not provided");
  throw ConversionError("the subcommand '" + std::string(word) + "' wasn't recognized");
}

}  // namespace

// The inverse of parse_backend_arg: the two must be changed together so that each enumerator
// survives the round trip. The empty result is left for values outside the enumerators.
std::string_view backend_arg_name(BackendArg backend) {
  switch (backend) {
    case BackendArg::ClaudeCode:
      return "claude-code";
    case BackendArg::Codex:
      return "codex";
    case BackendArg::OpenCode:
      return "opencode";
  }
  return "";
}

std::optional<std::string> backend_name(const std::optional<BackendArg>& backend) {
  if (!backend) return std::nullopt;
  return std::string(backend_arg_name(*backend));
}

// Matches exactly, case included: "Codex" gives nullopt.
std::optional<BackendArg> parse_backend_arg(std::string_view word) {
  if (word == "claude-code") return BackendArg::ClaudeCode;
  if (word == "codex") return BackendArg::Codex;
  if (word == "opencode") return BackendArg::OpenCode;
  return std::nullopt;
}

// Takes the result by value because reading empties it; a caller that moves its result in avoids
// copying the strings. The parameter outlives both the reader and the view of its name.
CliCommand to_cli_command(cli::ParsedSubcommand parsed) {
  FieldReader reader(parsed);
  return convert(parsed.name, reader);
}

std::string_view subcommand_word(const CliCommand& command) {
  return kWords[command.index()];
}

}  // namespace tolvar::app
