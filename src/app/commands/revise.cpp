/*
 * Answers a waiting gate with the user's typed reply. The recorded run must be there and its gate
 * must be accepted before the reply is classified as approval, cancellation or revision. Approval
 * is passed to `run_continue`, cancellation throws, and a revision is audited, logged and sent to
 * a continuous session with the extended requirement.
 */
#include "app/commands/revise.hpp"

#include <array>
#include <ostream>

#include <fmt/format.h>

#include "app/commands/command_helpers.hpp"
#include "agent/learning/decision_log.hpp"
#include "app/commands/continue.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;

namespace {

// Entries are compared with the whole lower-cased reply, so they must be lower case themselves.
// "ok" approves, while "ok, but rename it" is a revision.
constexpr std::array<std::string_view, 8> kApprovalWords{"ok", "lgtm", "approve", "approved",
                                                         "ship it", "确认", "通过", "继续"};
constexpr std::array<std::string_view, 4> kCancelWords{"cancel", "restart", "取消", "重来"};

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  for (const std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

}  // namespace

ReplyClass is_approval_reply(std::string_view reply) {
  const std::string_view trimmed = text::trim(reply);
  const std::string word = text::to_lower_ascii(trimmed);
  if (is_one_of(word, kApprovalWords)) return {ReplyKind::Approval, {}};
  if (is_one_of(word, kCancelWords)) return {ReplyKind::Cancellation, {}};
  return {ReplyKind::Revision, std::string(trimmed)};
}

std::string revised_requirement(std::string_view requirement, std::string_view revision) {
  return fmt::format("{}\n\n## Revision request\n{}", requirement, revision);
}

ReviseServices default_revise_services() {
  ReviseServices services;
  services.write_decision_log = [](const fs::path& root, std::string_view gate, std::string_view revision,
                                   std::string_view requirement) {
    (void)agent::learning::write_decision_log(root, gate, revision, requirement);
  };
  return services;
}

int run_revise(const cmd::Revise& args, CommandStreams io, const ReviseServices& services) {
  const fs::path root = workspace_root(args.project_root);
  const auto state = load_recorded_run(root);
  if (!state) throw Error(std::string(i18n::t("cmd_error.no_workflow_state")));
  const agent::state::Gate gate = approve_active_gate(*state, io.err);

  const ReplyClass reply = is_approval_reply(args.text);
  // Both this throw and the approval path leave before the audit call below, so neither is entered
  // as a revision.
  if (reply.kind == ReplyKind::Cancellation) throw Error(std::string(i18n::t("cmd_error.user_cancelled")));
  if (reply.kind == ReplyKind::Approval) {
    io.out << i18n::t("run_end.revise_as_continue") << "\n";
    cmd::Continue as_continue;
    as_continue.project_root = root;
    return run_continue(as_continue, io, services.base);
  }

  (void)governance::append_tool_call_audit(root, "tolvar/cli.revise", "", "revise", "QK-FLOW-004", reply.text, "");
  try {
    // Calling an empty `std::function` throws, so the hook is tested first; a caller may leave it
    // unset to skip the decision record.
    if (services.write_decision_log) services.write_decision_log(root, state->active_gate, reply.text, state->requirement);
  } catch (...) {
    // The decision record is advisory; the revision goes on.
  }
  io.out << i18n::t_args("run_end.revising", {agent::state::gate_name(gate)}) << "\n";

  ResumeRequest request;
  // The revision travels as an override. `request.state` keeps the requirement as it was recorded.
  request.requirement_override = revised_requirement(recorded_requirement(state->requirement), reply.text);
  request.project_root = root;
  request.state = *state;
  request.revise = true;
  request.gate = gate;
  run_continuous_session(request, io, services.base);
  return kExitSuccess;
}

}  // namespace tolvar::app::commands
