/*
 * Starts a run on the light lane from the parsed `quick` options and turns its ending into an exit
 * status. The restart command is built from the same five words, so the suggested command line
 * matches the run.
 */
#include "app/commands/quick.hpp"

#include "agent/road/run.hpp"
#include "app/commands/command_helpers.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

std::string quick_restart_command(const cmd::Quick& args) {
  return forced_start_command("quick", StartWords{args.backend, args.slug, args.mode, args.project_root, args.task});
}

int run_quick(const cmd::Quick& args, CommandStreams io, const BaseServices& services) {
  // The shorter overload only adds the console's way of handling a paused run, with `--force`
  // passed on to it.
  return run_quick(args, io, services, console_paused_run_policy(args.force));
}

int run_quick(const cmd::Quick& args, CommandStreams io, const BaseServices& services,
              const PausedRunPolicy& paused) {
  const StartWords words{args.backend, args.slug, args.mode, args.project_root, args.task};
  agent::road::StartRequest request = start_request(agent::road::Lane::Light, "quick", words);
  // A blank task is refused before the root is resolved and before start_run is called.
  if (text::trim(request.text).empty()) throw Error(std::string(i18n::t("quick.empty_task")));
  request.root = workspace_root(args.project_root);
  return print_road_end(agent::road::start_run(request, io, road_surface(services, paused)), io, "quick");
}

}  // namespace tolvar::app::commands
