/*
 * Classifies tool names and paths, supplies the fixed plans for chat turns and fast builds, and
 * carries out a turn's switch from chat to build. The switch passes an atomic gate in the shared
 * handoff, announces the build through the sink, then tries for the run lock and finally for a
 * separate branch. The lock is stored in the handoff, so it lasts as long as that object rather
 * than this call.
 */
#include "tui/chat/build_handoff.hpp"

#include <array>
#include <exception>
#include <utility>

#include "agent/director/goal_run.hpp"
#include "agent/phases/run_branch.hpp"
#include "agent/phases/shadow_checkpoints.hpp"
#include "agent/quality/intent_verdict.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::tui::chat {

namespace {

namespace events = agent::events;
namespace phases = agent::phases;
using agent::plan::Seat;

// The last component's extension; a name that only starts with "." has none.
std::string_view extension_of(std::string_view path) {
  // The directory part is cut first so that a dot in it does not count: "v1.2/readme" has no
  // extension, "v1.2/readme.md" has "md".
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// The file name is empty for a path that ends in a slash, and the fixed name then stands in.
std::string branch_name_source(const std::filesystem::path& root) {
  const std::string name = root.filename().string();
  return text::is_valid_utf8(name) && !name.empty() ? name : "project";
}

}  // namespace

bool is_non_code_path(std::string_view path) {
  std::string normal = text::to_lower_ascii(text::trim(path));
  if (normal.empty()) return false;
  for (char& c : normal)
    if (c == '\\') c = '/';
  // Matches only at the start of the path: "Output\Plan.txt" becomes "output/plan.txt" and is not
  // code, while "src/output/a.ts" is.
  if (normal.starts_with("output/") || normal.starts_with(".tolvar/")) return true;
  const std::string_view ext = extension_of(normal);
  return ext == "md" || ext == "markdown";
}

bool is_write_tool(std::string_view tool_name) {
  static constexpr std::array<std::string_view, 7> kWriteTools = {
      "edit", "write", "create", "multiedit", "applypatch", "apply_patch", "notebookedit"};
  const std::string name = text::to_lower_ascii(text::trim(tool_name));
  for (std::string_view tool : kWriteTools)
    if (name == tool) return true;
  return false;
}

phases::RoutePlan chat_turn_plan() {
  phases::RoutePlan plan;
  plan.request_class = phases::RequestClass::QuickEdit;
  plan.depth = phases::Depth::Fast;
  plan.kind = agent::team::TaskKind::Light;
  plan.max_tool_calls = 20;
  plan.token_budget = 12000;
  plan.confidence = 0.5F;
  return plan;
}

phases::RoutePlan fast_build_plan() {
  phases::RoutePlan plan;
  plan.request_class = phases::RequestClass::Build;
  plan.depth = phases::Depth::Fast;
  plan.kind = agent::team::TaskKind::Light;
  plan.team = {Seat::UiuxDesigner, Seat::FrontendEngineer, Seat::QaEngineer};
  plan.max_tool_calls = 60;
  plan.token_budget = 32000;
  plan.confidence = 0.6F;
  return plan;
}

void react_to_first_write(BuildHandoff* handoff, const std::filesystem::path& project_root,
                          const events::EventSink& sink) {
  if (handoff == nullptr || !handoff->enabled) return;
  // Test and set in one step, so of several concurrent callers just one goes on. The enabled check
  // comes first, which leaves the flag untouched for a turn that may not switch.
  if (handoff->switched.exchange(true)) return;
  // Set before the lock is tried, so the turn counts as a build even when the lock is not
  // obtained.
  handoff->became_build = true;

  const phases::RoutePlan plan = fast_build_plan();
  sink.emit(agent::quality::describe_intent_verdict(agent::quality::RouteDecision{
      phases::request_class_name(plan.request_class), phases::depth_name(plan.depth), plan.team,
      plan.max_tool_calls}));
  sink.emit(events::Log{std::string(i18n::t("chat.build_detected"))});

  try {
    // Acquired into a local first, so the mutex is held only for the move into the handoff; if
    // acquiring throws, the handoff's lock keeps its former state.
    agent::state::RunLock taken = agent::state::acquire_run_lock(project_root);
    std::lock_guard guard(handoff->lock_mutex);
    handoff->lock = std::move(taken);
  } catch (const std::exception&) {
    // Another live run holds the workspace: the turn goes on unlocked.
  }

  // Outside the try block, so it runs with or without the lock, and an exception from it reaches
  // the caller. An empty result sends no notice.
  if (const auto isolated =
          phases::isolate_run_branch(project_root, branch_name_source(project_root), phases::shadow_checkpoints()))
    sink.emit(events::Log{i18n::t_args("trust.branch_isolated", {isolated->branch, isolated->base_branch})});
}

std::string first_turn_text(const std::optional<std::string>& firmware, std::string_view backend,
                            const std::vector<host::session::ChatMessage>& history, const std::string& line) {
  // History and line are joined first, so the firmware step receives one finished request.
  return agent::director::with_firmware(firmware, backend, host::session::build_request_with_history(history, line));
}

}  // namespace tolvar::tui::chat
