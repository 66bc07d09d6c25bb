#include "app/commands/quick.hpp"

#include <optional>
#include <ostream>
#include <utility>

#include <fmt/format.h>

#include "agent/phases/budgets.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "agent/road/outcome.hpp"
#include "agent/state/config.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/road/mode_word.hpp"
#include "app/commands/command_helpers.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;
using agent::pipeline::AgentRunner;
using agent::pipeline::PipelineOutcome;

std::string quick_restart_command(const cmd::Quick& args) {
  return forced_start_command("quick", StartWords{args.backend, args.slug, args.mode, args.project_root, args.task});
}

int run_quick(const cmd::Quick& args, CommandStreams io, const BaseServices& services) {
  return run_quick(args, io, services, console_paused_run_policy(args.force));
}

int run_quick(const cmd::Quick& args, CommandStreams io, const BaseServices& services,
              const PausedRunPolicy& paused) {
  if (text::trim(args.task).empty()) {
    throw Error(std::string(i18n::t("quick.empty_task")));
  }
  const fs::path root = workspace_root(args.project_root);
  if (!may_replace_paused_run(root, quick_restart_command(args), paused, io)) return kExitSuccess;
  model_provider_notice(agent::state::load_project_config(root), io.err);

  agent::pipeline::RunnerConfig config;
  config.project_root = root;
  config.requirement = args.task;
  config.slug = args.slug;
  config.backend = args.backend ? std::string(backend_arg_name(*args.backend)) : std::string();
  config.trust = agent::road::trust_tier_of_mode(args.mode, io.err);
  config.strict_coverage = agent::phases::strict_coverage_enabled();
  config.surface = agent::pipeline::Surface::CommandLine;

  std::string label = i18n::t_args("run_line.label_lightweight", {i18n::t("run_line.label_offline_short")});
  std::optional<AgentRunner> made;
  if (args.backend) {
    BasePreparation how;
    how.not_found_key = "cmd_error.run_base_missing";
    PreparedBase base = prepare_base_driver(config.backend, root, how, io, services);
    label = i18n::t_args("run_line.label_lightweight", {base.label});
    made.emplace(agent::pipeline::new_runner(std::move(base.driver), std::move(config)));
  } else {
    made.emplace(agent::pipeline::new_runner(std::move(config)));
  }
  AgentRunner& runner = *made;
  const bool live = args.backend.has_value();

  // The lock comes before the first state is written, so a quick started
  // beside a live run leaves that run's state alone. The light body takes
  // the lock over from this process.
  std::optional<agent::state::RunLock> lock;
  try {
    lock.emplace(agent::state::acquire_run_lock(root));
  } catch (...) {
    rethrow_with_context("light run failure");
  }
  try {
    agent::pipeline::init_workflow_state(runner);
  } catch (...) {
    rethrow_with_context("failed to start agent");
  }

  io.out.flush();
  auto pump = spawn_event_pump(runner, io.err);
  PipelineOutcome outcome;
  try {
    outcome = keeping_user_edits(root, [&](std::string line) { runner.say(std::move(line)); },
                                 [&] { return agent::pipeline::run_light(runner, live); });
  } catch (...) {
    rethrow_with_context("light run failure");
  }
  lock.reset();
  runner.events = agent::events::EventSink();
  pump->finish();
  // The light lane ends at its quality gate; with no gate there is no build to judge.
  std::optional<RunOutcome> ending;
  if (outcome.quality) ending = agent::road::gate_outcome(*outcome.quality, live);
  print_workspace_summary(io.out, root, label, i18n::t("run_end.lightweight_complete"), outcome, ending);
  if (ending) settle_run(*ending, "quick");
  return kExitSuccess;
}

}  // namespace tolvar::app::commands
