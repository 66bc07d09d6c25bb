/*
 * Adds the program's hook commands to a project's .claude/settings.json and takes them out again.
 * Both operations parse the file into a JSON document, drop the groups that hold one of the
 * program's commands, and write the document back; registering also appends fresh groups before
 * the write. Other members of the document pass through untouched, though their layout becomes the
 * renderer's. Recognising a command and building one depend on the same check strings, so the two
 * must change together.
 */
#include "app/commands/claude_hooks.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/program_path.hpp"
#include "core/env.hpp"
#include "core/error.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "platform/files_below.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr std::string_view kWriteMatcher = "Write|Edit|MultiEdit|NotebookEdit";
constexpr std::string_view kBashMatcher = "Bash";
constexpr std::string_view kAuditMatcher = "Write|Edit|MultiEdit|NotebookEdit|Bash";
// Picked by index when registering: 0 goes with the write matcher, 1 with the bash matcher, 2 with
// the audit matcher. Reordering them would pair a check with the wrong tools.
constexpr std::string_view kChecks[] = {"hook pre-write", "hook pre-bash", "hook tool-audit"};
// The names the program has had in a hook command: the front, its Windows
// form, and the whole program of a release build (older registrations).
constexpr std::string_view kProgramNames[] = {"tolvar", "tolvar.exe", "tolvar-core"};

const fs::path kSettingsRelative = fs::path(".claude") / "settings.json";

// A variable set to the empty string counts as unset, so an empty path is never compared with the
// project root.
std::optional<fs::path> usable_home_variable(const char* name) {
  std::optional<std::string> value = env::get(name);
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

// canonical fails for a path that does not exist, which a project root may not yet do when it is
// compared with the home directory; the path is then used as given.
fs::path canonical_or_given(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  return ec ? path : resolved;
}

// Equal component by component: a trailing separator or a doubled one does
// not make two paths differ.
bool same_components(const fs::path& a, const fs::path& b) {
  // Iterating "/a/b/" yields an empty last component after "b"; skipping empty ones makes it equal
  // to "/a/b".
  auto next = [](fs::path::const_iterator it, fs::path::const_iterator end) {
    while (it != end && it->empty()) ++it;
    return it;
  };
  auto i = next(a.begin(), a.end());
  auto j = next(b.begin(), b.end());
  while (i != a.end() && j != b.end()) {
    if (*i != *j) return false;
    i = next(++i, a.end());
    j = next(++j, b.end());
  }
  // Both must be used up: "/a" against "/a/b" leaves "b" over and is unequal.
  return i == a.end() && j == b.end();
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

// Splits at either separator on every platform, so "C:\bin\tolvar.exe" gives "tolvar.exe". A path
// ending in a separator gives an empty name, which the caller passes over.
std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A group or hook of an unexpected shape counts as not the program's, so the caller keeps it
// rather than failing on it.
bool holds_system_command(const Json& group, const std::optional<std::string_view>& own_binary) {
  if (!group.is_object()) return false;
  const auto hooks = group.find("hooks");
  if (hooks == group.end() || !hooks->is_array()) return false;
  for (const Json& hook : *hooks) {
    if (!hook.is_object()) continue;
    const auto command = hook.find("command");
    if (command != hook.end() && command->is_string() &&
        is_tolvar_hook_command(command->get_ref<const std::string&>(), own_binary))
      return true;
  }
  return false;
}

// Expects an array. The kept groups retain their order; they are moved out and the array is
// replaced as a whole, so nothing is erased while iterating.
void drop_system_groups(Json& groups, const std::optional<std::string_view>& own_binary) {
  Json kept = Json::array();
  for (Json& group : groups)
    if (!holds_system_command(group, own_binary)) kept.push_back(std::move(group));
  groups = std::move(kept);
}

Json hook_group(std::string_view matcher, const std::string& program, std::string_view check) {
  Json hook = Json::object();
  hook["type"] = "command";
  hook["command"] = program + " " + std::string(check);
  Json group = Json::object();
  group["matcher"] = std::string(matcher);
  group["hooks"] = Json::array({std::move(hook)});
  return group;
}

// The member `name` of `parent`, made an empty value of `kind` when it is
// missing or of another type.
Json& member_of_kind(Json& parent, const char* name, Json::value_t kind) {
  // For a missing name, operator[] inserts null, whose type differs from the wanted kind, so one
  // test covers both cases. The parent must be an object, and the kind array or object.
  Json& member = parent[name];
  if (member.type() != kind) member = kind == Json::value_t::array ? Json::array() : Json::object();
  return member;
}

// Members in ascending byte order (the map's order), two spaces a level,
// one line feed at the end.
std::string render(const Json& document) {
  try {
    // Strict handling throws on a string that is not valid UTF-8 instead of altering it.
    return document.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
  } catch (const Json::exception& e) {
    throw Error(e.what());
  }
}

void write_settings(const fs::path& project_root, const Json& document) {
  // Rendered before the file is touched, so a document that cannot be serialised leaves the old
  // settings in place.
  const std::string content = render(document);
  if (const std::error_code ec =
          platform::write_file_below(project_root, kSettingsRelative, content, {.create_parents = false}))
    throw Error(ec.message());
}

enum class SettingsState { Missing, Parsed, Unusable };

// The document has meaning only when the state is Parsed; for Missing it is still null.
struct SettingsRead {
  SettingsState state = SettingsState::Missing;
  Json document;
  std::string problem;  // why an existing file cannot be used
};

// Reads the settings file without following a link at the file itself: a
// link or special file there is unusable, never read through and replaced.
SettingsRead read_settings(const fs::path& path) {
  SettingsRead result;
  const files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Refuse);
  if (read.outcome == files::ReadOutcome::Unreadable) {
    // Only an absent file counts as Missing. Any other read error, such as denied permission, must
    // not, or registering would start from an empty object.
    if (read.error == ENOENT) return result;
    result.state = SettingsState::Unusable;
    result.problem = fmt::format("it cannot be read ({})", std::strerror(read.error));
    return result;
  }
  // Set ahead of the remaining checks, so each early return below reports Unusable; only a
  // complete parse changes it. An empty file is not valid JSON and stays Unusable.
  result.state = SettingsState::Unusable;
  if (read.outcome == files::ReadOutcome::NotRegular) {
    result.problem = "it is not a regular file (a symbolic link or a special file)";
    return result;
  }
  try {
    result.document = Json::parse(read.bytes);
  } catch (const Json::exception& e) {
    result.problem = fmt::format("it is not valid JSON ({})", e.what());
    return result;
  }
  result.state = SettingsState::Parsed;
  return result;
}

}  // namespace

ClaudeHooksContext default_claude_hooks_context() {
  ClaudeHooksContext context;
  context.home = usable_home_variable("HOME");
  // Consulted only when HOME is unset or empty.
  if (!context.home) context.home = usable_home_variable("USERPROFILE");
  if (std::optional<fs::path> program = program_path()) context.program = path_text(*program);
  return context;
}

// Matches from the end: "/opt/bin/tolvar hook pre-bash" ends with a check, leaving
// "/opt/bin/tolvar", whose last component is a known name. Text after the check, or no program
// before it, means no match. Comparing the whole prefix with own_binary also recognises a binary
// under another name, but that comparison is case-sensitive.
bool is_tolvar_hook_command(std::string_view command, std::optional<std::string_view> own_binary) {
  const std::string_view trimmed = text::trim(command);
  for (std::string_view check : kChecks) {
    if (!trimmed.ends_with(check)) continue;
    const std::string_view prefix = text::trim_end(trimmed.substr(0, trimmed.size() - check.size()));
    if (prefix.empty()) continue;
    if (own_binary && text::trim(*own_binary) == prefix) return true;
    const std::string_view name = last_component(prefix);
    if (name.empty()) continue;
    for (std::string_view known : kProgramNames)
      if (equals_ignoring_ascii_case(name, known)) return true;
  }
  return false;
}

HookRegistration ensure_claude_hooks(const fs::path& project_root) {
  return ensure_claude_hooks(project_root, default_claude_hooks_context());
}

// The home check comes before anything is created, so a refusal leaves the disk unchanged. Links
// are resolved on both sides, so a linked route to the home directory is refused too.
HookRegistration ensure_claude_hooks(const fs::path& project_root, const ClaudeHooksContext& context) {
  // Hooks in the home directory's .claude would govern every project of the user.
  if (context.home && same_components(canonical_or_given(project_root), canonical_or_given(*context.home)))
    return HooksRefused{};

  std::error_code ec;
  fs::create_directories(project_root, ec);
  if (ec) throw Error(ec.message());
  if (const std::error_code made = platform::create_dirs_below(project_root, ".claude")) throw Error(made.message());

  const std::string program = context.program.value_or(std::string(kFrontName));
  const fs::path settings = project_root / kSettingsRelative;
  SettingsRead read = read_settings(settings);
  if (read.state == SettingsState::Unusable)
    throw Error(fmt::format("cannot register the hooks in {}: {}; it was left unchanged — fix or move it, then try "
                            "again",
                            settings.string(), read.problem));
  Json document = read.state == SettingsState::Parsed ? std::move(read.document) : Json::object();
  // Valid JSON such as [] parses but cannot take members, so it is turned away before the first
  // lookup by name.
  if (!document.is_object())
    throw Error(fmt::format("cannot register the hooks in {}: its top level is not a JSON object; it was left "
                            "unchanged — fix or move it, then try again",
                            settings.string()));

  const std::optional<std::string_view> own = std::string_view(program);
  Json& hooks = member_of_kind(document, "hooks", Json::value_t::object);
  Json& pre = member_of_kind(hooks, "PreToolUse", Json::value_t::array);
  // Dropping before appending makes a repeated call replace the groups: after two runs there are
  // still two of them here and one under PostToolUse.
  drop_system_groups(pre, own);
  pre.push_back(hook_group(kWriteMatcher, program, kChecks[0]));
  pre.push_back(hook_group(kBashMatcher, program, kChecks[1]));
  Json& post = member_of_kind(hooks, "PostToolUse", Json::value_t::array);
  drop_system_groups(post, own);
  post.push_back(hook_group(kAuditMatcher, program, kChecks[2]));

  write_settings(project_root, document);
  return HooksWritten{settings};
}

void remove_claude_hooks(const fs::path& project_root) {
  remove_claude_hooks(project_root, default_claude_hooks_context());
}

// A missing or unusable file ends the call with no write and no error, unlike registering. Without
// a known program path, commands are recognised by the known names alone.
void remove_claude_hooks(const fs::path& project_root, const ClaudeHooksContext& context) {
  SettingsRead read = read_settings(project_root / kSettingsRelative);
  if (read.state != SettingsState::Parsed) return;
  Json& document = read.document;
  std::optional<std::string_view> own;
  if (context.program) own = std::string_view(*context.program);
  if (document.is_object()) {
    // Looked up with find, not operator[], so removal never adds a member that was absent. An
    // event whose groups are all dropped keeps an empty array.
    const auto hooks = document.find("hooks");
    if (hooks != document.end() && hooks->is_object()) {
      for (const char* event : {"PreToolUse", "PostToolUse"}) {
        const auto groups = hooks->find(event);
        if (groups != hooks->end() && groups->is_array()) drop_system_groups(*groups, own);
      }
    }
  }
  write_settings(project_root, document);
}

}  // namespace tolvar::app::commands
