/*
 * Runs one named phase again on the inputs kept in the workspace's workflow state. The handler
 * settles the phase and the recorded run first, fills a runner configuration from that state, then
 * makes a runner with or without a base driver. Progress goes to the error stream through an event
 * pump while the phase runs, and the closing summary goes to the output stream afterwards.
 * Problems leave as exceptions, so the one status returned is success.
 */
#include "app/commands/redo.hpp"

#include <optional>
#include <ostream>
#include <utility>

#include <fmt/format.h>

#include "agent/phases/budgets.hpp"
#include "agent/phases/classifiers.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "app/cli/usage_error.hpp"
#include "app/commands/command_helpers.hpp"
#include "app/commands/continue.hpp"
#include "core/error.hpp"
#include "governance/audit_log.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;
using agent::pipeline::AgentRunner;
using agent::pipeline::PipelineOutcome;

int run_redo_command(const cmd::Redo& args, CommandStreams io, const BaseServices& services) {
  const fs::path root = workspace_root(args.project_root);
  // The phase name is settled before the state is read, so a mistyped phase is reported with the
  // list of valid names even where no run was recorded.
  const auto phase = agent::phases::parse_phase(args.phase);
  if (!phase) {
    const std::string valid = fmt::format("{}", fmt::join(agent::phases::phase_names(), ", "));
    throw cli::UsageError(i18n::t_args("cmd_error.unknown_phase", {args.phase, valid}));
  }
  const std::string_view phase_name = agent::state::phase_name(*phase);

  const auto state = load_recorded_run(root);
  if (!state) {
    throw Error(std::string(i18n::t("cmd_error.no_prior_run")));
  }

  agent::pipeline::RunnerConfig config;
  config.project_root = root;
  config.slug = state->slug.empty() ? default_slug(root) : state->slug;
  config.requirement = recorded_requirement(state->requirement);
  std::string backend;
  // A backend on the command line beats the recorded one. If both are empty, `backend` stays
  // empty, and that is what selects the runner without a driver below.
  if (args.backend) backend = std::string(backend_arg_name(*args.backend));
  else backend = state->backend;
  config.backend = backend;
  config.strict_coverage = agent::phases::strict_coverage_enabled();
  config.surface = agent::pipeline::Surface::CommandLine;

  // Written before the base is probed: a redo that fails later is still on record.
  (void)governance::append_tool_call_audit(root, "tolvar/cli.redo", "", "redo", "QK-FLOW-005",
                                           fmt::format("user re-ran phase {}", phase_name), "");

  std::string label;
  std::optional<AgentRunner> made;
  // Both branches move `config` away, so later code tests the separate `backend` string instead of
  // reading `config.backend`.
  if (backend.empty()) {
    label = i18n::t_args("run_line.label_redo", {i18n::t("run_line.label_offline_short"), phase_name});
    made.emplace(agent::pipeline::new_runner(std::move(config)));
  } else {
    if (!parse_backend_name(backend)) throw Error(i18n::t_args("cmd_error.unknown_backend_in_state", {backend}));
    BasePreparation how;
    how.not_found_key = "cmd_error.redo_base_missing";
    how.no_driver_key = "cmd_error.no_driver";
    PreparedBase base = prepare_base_driver(backend, root, how, io, services);
    label = i18n::t_args("run_line.label_redo", {base.label, phase_name});
    made.emplace(agent::pipeline::new_runner(std::move(base.driver), std::move(config)));
  }
  AgentRunner& runner = *made;

  // Buffered report text goes out before the pump starts writing progress to the other stream.
  io.out.flush();
  auto pump = spawn_event_pump(runner, io.err);
  PipelineOutcome outcome;
  try {
    outcome = keeping_user_edits(root, [&](std::string line) { runner.say(std::move(line)); },
                                 [&] { return agent::pipeline::run_redo(runner, *phase, !backend.empty()); });
  } catch (...) {
    rethrow_with_context("redo phase failure");
  }
  // The runner lives on past this point, so it gets a fresh sink before the pump is finished; keep
  // the two steps in this order.
  runner.events = agent::events::EventSink();
  pump->finish();
  print_workspace_summary(io.out, root, label, i18n::t_args("run_end.redone", {phase_name}), outcome);
  // A redo leaves the run where it stood: the next steps are that run's.
  print_recorded_next_steps(io.out, root);
  return kExitSuccess;
}

}  // namespace tolvar::app::commands
