#include "app/commands/hook_checks.hpp"

#include <array>
#include <vector>

#include "app/commands/hook_payload.hpp"
#include "app/commands/workspace_root.hpp"
#include "core/json/codec.hpp"
#include "core/paths.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "governance/scan_text.hpp"
#include "governance/tool_call.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
using governance::Decision;

namespace {

bool active(const HookEnvironment& env) { return env.govern_root && !env.govern_root->empty(); }

// Strict: one JSON object (struct-as-array is not a record), only white
// space after it. Nothing when the text does not fit. For our own files.
template <class Record>
std::optional<Record> parse_record(std::string_view input) {
  const std::string_view body = text::trim_ascii(input);
  if (body.empty() || body.front() != '{') return std::nullopt;
  try {
    return json::read_document<Record>(input);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  return ec ? path : c;
}

constexpr std::array<std::string_view, 4> kAuditTargetKeys = {"file_path", "command", "cmd", "script"};

// The values of the first of `keys` the tool input holds as text.
template <std::size_t N>
const std::vector<std::string>& first_present(const HookPayload& payload, const std::array<std::string_view, N>& keys) {
  for (std::string_view key : keys)
    if (payload.has(key)) return payload.values(key);
  return payload.values("");
}

// The call the payload holds, read by governance's one reader; the payload
// is taken apart. With no tool name read, the call is taken as `unnamed`:
// the base calls each check only for the tools it was registered for.
governance::ToolCall tool_call_of(HookPayload& payload, governance::ToolKind unnamed) {
  governance::ToolInput input;
  input.members = std::move(payload.input);
  input.edit_new_strings = std::move(payload.edit_new_strings);
  input.nested_strings = std::move(payload.nested_input_strings);
  input.unreadable = payload.unreadable;
  return governance::read_tool_call(payload.tool_name, std::move(input), unnamed);
}

struct ProjectContext {
  bool static_frontend_only = false;
  static constexpr std::string_view json_name = "ProjectContext";
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("static_frontend_only", &ProjectContext::static_frontend_only));
  }
};

// Where the hook's call runs; nothing when the hook is inactive or its root
// is no folder. The hook judges one call, so home and the governance files
// are looked at only when its verdict needs them; a root that is the
// kernel's own working directory is real already and is not walked again.
std::optional<governance::GovernedPlace> governed_place(const HookEnvironment& env) {
  if (!active(env)) return std::nullopt;
  // The run resolved the root already (see run_hook_in): it is used, not copied.
  const std::optional<fs::path> resolved = env.workspace ? std::nullopt : governed_workspace(env);
  const std::optional<fs::path>& workspace = env.workspace ? env.workspace : resolved;
  if (!workspace) return std::nullopt;
  const bool kernel_cwd = env.cwd_from_kernel && env.cwd && *env.cwd == *workspace;
  return governance::GovernedPlace::for_one_verdict(*workspace, env.cwd, env.home ? *env.home : std::string_view(),
                                                    kernel_cwd ? governance::RootForm::Real
                                                               : governance::RootForm::AsGiven);
}

}  // namespace

std::optional<fs::path> governed_target(std::string_view path, std::string_view root,
                                        const std::optional<fs::path>& cwd) {
  const governance::PlacedPath placed =
      governance::GovernedPlace::at(canonical_or_same(fs::path(root)), cwd, std::nullopt, governance::Lookup::OnDemand)
          .place(path);
  if (placed.landing != governance::Landing::Inside) return std::nullopt;
  return placed.relative;
}

bool write_inside_root(std::string_view path, std::string_view root, const std::optional<fs::path>& cwd) {
  return governed_target(path, root, cwd).has_value();
}

std::optional<fs::path> governed_workspace(const HookEnvironment& env) {
  if (!active(env)) return std::nullopt;
  if (env.workspace) return env.workspace;
  // A base usually calls the hook from the governed root itself: as the
  // kernel reports the current folder it is resolved already, so it needs
  // no walk of its own.
  if (env.cwd_from_kernel && env.cwd && env.cwd->native() == *env.govern_root) return env.cwd;
  std::error_code ec;
  const fs::path root = canonical_or_same(fs::path(*env.govern_root));
  if (!fs::is_directory(root, ec)) return std::nullopt;
  return root;
}

namespace {

// A named constant, not a literal: the front's link orders named data by
// the hook's profile (with the rest of a write's constants), while string
// literals are pooled wherever the linker puts them.
constexpr char kContextFile[] = ".tolvar/governance-context.json";

// The flag of the workspace at `folder`; false when its context file is
// missing, unreadable or of another shape. Read from the descriptor: a file
// stream would build the C++ locale machinery on every call of the hook
// just for this small file.
bool workspace_static_frontend_only(const std::string& folder) {
  const std::string file = paths::joined_path_text(folder, kContextFile);
  const files::RegularFileRead read = files::read_regular_file_named(file.c_str(), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return false;
  const auto context = parse_record<ProjectContext>(read.bytes);
  return context && context->static_frontend_only;
}

std::optional<std::string> workspace_text(const std::optional<fs::path>& found) {
  if (!found) return std::nullopt;
  return found->native();
}

}  // namespace

bool read_static_frontend_only(const std::optional<std::string>& path, const std::optional<fs::path>& cwd) {
  // The hook asks this for every write it judges, and its paths are nearly
  // always plain absolute ones (or plain names below the kernel's working
  // directory): those are walked as text, everything else as a path.
  std::optional<std::string> workspace;
  bool placed = false;
  if (path) {
    const std::string resolved =
        path->starts_with('/') || !cwd ? *path : paths::joined_path_text(cwd->native(), *path);
    const std::size_t slash = resolved.rfind('/');
    if (plain_absolute(resolved) && slash > 0) {
      workspace = nearest_workspace_root_text(std::string_view(resolved).substr(0, slash));
      placed = true;
    }
  }
  if (!placed) {
    std::optional<fs::path> start;
    if (path) {
      fs::path resolved(*path);
      if (!resolved.is_absolute() && cwd) resolved = *cwd / resolved;
      start = resolved.has_parent_path() ? resolved.parent_path() : resolved;
    } else {
      start = cwd;
    }
    if (!start) return false;
    workspace = workspace_text(nearest_workspace_root(*start));
  }
  if (!workspace && path && cwd) workspace = nearest_workspace_root_text(cwd->native());
  if (!workspace) return false;
  return workspace_static_frontend_only(*workspace);
}

Decision pre_write_check(std::string_view input, const HookEnvironment& env,
                         const governance::GovernancePolicy& policy) {
  if (!active(env)) return Decision::pass();
  HookPayload payload = read_hook_payload(input);
  const governance::ToolCall call = tool_call_of(payload, governance::ToolKind::Write);
  if (call.kind != governance::ToolKind::Write) return Decision::pass();
  // An active hook whose root is no folder still judges, from the root as given.
  std::optional<governance::GovernedPlace> place = governed_place(env);
  if (!place)
    place = governance::GovernedPlace::at(fs::path(*env.govern_root), env.cwd, std::nullopt,
                                          governance::Lookup::OnDemand);
  const auto frontend_only = [&](std::string_view path) {
    return read_static_frontend_only(path.empty() ? std::nullopt : std::optional<std::string>(path), env.cwd);
  };
  // The write floor and the rule table judge the same text in turn: one scan
  // of it serves both, so its lowered copy and its filter are made once. No
  // other text follows in this call, so the scan is not kept for one.
  const governance::detail::ScanScope scan(call.write.content, governance::detail::Searches::many,
                                           governance::detail::ScanScope::Keep::no);
  return governance::judge_tool_call(call, &*place, policy, governance::RuleScope::HardBlocks, frontend_only,
                                     env.check_bound);
}

Decision pre_bash_check(std::string_view input, const HookEnvironment& env) {
  if (!active(env)) return Decision::pass();
  HookPayload payload = read_hook_payload(input);
  const governance::ToolCall call = tool_call_of(payload, governance::ToolKind::Commands);
  if (call.kind != governance::ToolKind::Commands) return Decision::pass();
  const std::optional<governance::GovernedPlace> place = governed_place(env);
  return governance::judge_tool_call(call, place ? &*place : nullptr, governance::GovernancePolicy{},
                                     governance::RuleScope::HardBlocks, {}, env.check_bound);
}

void tool_audit_check(std::string_view input, const HookEnvironment& env) {
  const std::optional<fs::path> workspace = governed_workspace(env);
  if (!workspace) return;
  const HookPayload payload = read_hook_payload(input);
  if (payload.tool_name.empty()) return;
  const std::string_view tool = text::trim(payload.tool_name.back());
  if (tool.empty()) return;
  const std::vector<std::string>& target = first_present(payload, kAuditTargetKeys);
  const std::string session = payload.session_id.empty() ? std::string() : payload.session_id.back();
  governance::append_hook_audit(*workspace, tool, target.empty() ? std::string() : target.back(), "audit", "",
                                     payload.response_failed ? "failed" : "ok", session);
}

}  // namespace tolvar::app::commands
