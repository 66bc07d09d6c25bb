/*
 * Maps the parsed `run` arguments to a start request, hands it to the road, and prints how the run
 * ended. The shorter overload only adds the console's policy for a paused run.
 */
#include "app/commands/run.hpp"

#include "agent/road/run.hpp"
#include "app/commands/command_helpers.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

// Fills the same words as the handler below, so the suggested command and the actual start
// describe one run.
std::string restart_command(const cmd::Run& args) {
  return forced_start_command(
      "run", StartWords{args.backend, args.slug, args.mode, args.project_root, args.requirement});
}

int run_pipeline_command(const cmd::Run& args, CommandStreams io, const BaseServices& services) {
  return run_pipeline_command(args, io, services, console_paused_run_policy(args.force));
}

int run_pipeline_command(const cmd::Run& args, CommandStreams io, const BaseServices& services,
                         const PausedRunPolicy& paused) {
  const StartWords words{args.backend, args.slug, args.mode, args.project_root, args.requirement};
  agent::road::StartRequest request = start_request(agent::road::Lane::Full, "run", words);
  request.continuous = args.continuous;
  // A requirement made only of blanks is refused here, before the root is resolved or the road is
  // started.
  if (text::trim(request.text).empty()) throw Error(std::string(i18n::t("run.empty_requirement")));
  request.root = workspace_root(args.project_root);
  return print_road_end(agent::road::start_run(request, io, road_surface(services, paused)), io, "run");
}

}  // namespace tolvar::app::commands
