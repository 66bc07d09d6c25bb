#pragma once

// `tolvar run "<requirement>"`: checks the input, prepares the base, chooses
// the path that drives the run, lets it run to its first stopping point (a
// gate, the end of the pipeline or a stop), prints the progress and the
// closing report, and turns the ending into the exit status.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "agent/pipeline/runner.hpp"
#include "agent/state/phase.hpp"
#include "app/command.hpp"
#include "app/commands/run_support.hpp"

namespace tolvar::app::commands {

// The automatic approvals of the `auto` tier: while the current outcome waits
// at a gate, at most `max_approvals` times and only while less than
// `budget_secs` have passed since `started`, the gate is approved and the
// next block's outcome replaces the current one. Over budget, `notice` gets
// the budget line naming the gate and the run stays paused there.
struct AutoApprovals {
  std::chrono::steady_clock::time_point started;
  std::uint64_t budget_secs = 0;
  int max_approvals = 8;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};
agent::pipeline::PipelineOutcome approve_gates_automatically(
    agent::pipeline::PipelineOutcome current, const AutoApprovals& limits,
    const std::function<agent::pipeline::PipelineOutcome(agent::state::Gate)>& approve,
    const std::function<void(std::string)>& notice);

// "[warn] 本次自动运行已超出运行时间预算(约 {} 分钟),停在当前 gate({})。…".
std::string auto_budget_notice(std::uint64_t budget_secs, agent::state::Gate gate);

// `tolvar run --force …` with the options given, which starts the same run
// over a paused one (the requirement shell-quoted, after "--" when it begins
// with a dash).
std::string restart_command(const cmd::Run& args);

// The handler. Returns the exit status of a run that ended well (0), or of a
// new run the user declined to start over a paused one (0, nothing written);
// throws `Error` for every ending with status 1 (after the closing report
// where one is printed). A run paused at a gate here is handled by `paused`
// (by default: `--force`, else a question on a terminal, else a refusal).
int run_pipeline_command(const cmd::Run& args, CommandStreams io,
                         const BaseServices& services = default_base_services());
int run_pipeline_command(const cmd::Run& args, CommandStreams io, const BaseServices& services,
                         const PausedRunPolicy& paused);

}  // namespace tolvar::app::commands
