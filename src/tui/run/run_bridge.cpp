#include "tui/run/run_bridge.hpp"

#include <exception>
#include <utility>
#include <variant>

#include "agent/phases/request_classify.hpp"
#include "agent/road/endings.hpp"
#include "host/factory.hpp"
#include "platform/clock.hpp"

namespace tolvar::tui {

namespace {

namespace events = agent::events;
namespace pipeline = agent::pipeline;
namespace road = agent::road;

}  // namespace

std::optional<std::string> selected_backend(const App& app) {
  if (!app.backend || app.backend->empty() || *app.backend == "offline") return std::nullopt;
  return app.backend;
}

road::BaseServices host_base_services() {
  road::BaseServices services;
  services.driver_for = [](std::string_view backend) { return host::driver_for(backend); };
  services.ensure_claude_hooks = [](const std::filesystem::path&) -> std::optional<std::filesystem::path> {
    return std::nullopt;
  };
  return services;
}

BackgroundTask start_phase_block(road::PhaseBlockRequest request, road::BaseServices base, events::EventSink events,
                                 std::function<void()> on_end) {
  return BackgroundTask::start(
      [request = std::move(request), surface = road::BlockSurface{std::move(base), std::move(events)}](
          std::stop_token stop) mutable { road::run_phase_block(std::move(request), surface, stop); },
      std::move(on_end));
}

BackgroundTask start_session_block(road::SessionBlockRequest request, std::shared_ptr<road::ParkedSession> parked,
                                   road::BaseServices base, events::EventSink events, std::function<void()> on_end,
                                   road::SessionOpener open) {
  return BackgroundTask::start(
      [request = std::move(request), parked = std::move(parked),
       surface = road::BlockSurface{std::move(base), std::move(events)},
       open = std::move(open)](std::stop_token stop) mutable {
        try {
          road::run_session_block(std::move(request), *parked, surface, open, stop);
        } catch (const std::exception& error) {
          if (!stop.stop_requested()) surface.events.emit(events::block_aborted_log(error.what()));
        }
      },
      std::move(on_end));
}

void run_goal_to_its_end(agent::director::GoalRunRequest request,
                         const std::function<void(agent::director::GoalTurnResult)>& report, std::stop_token stop) {
  // The judging runner: the run's context and sink, without its session.
  pipeline::AgentRunner judge = request.context;
  const agent::phases::RoutePlan route =
      request.route ? *request.route : agent::phases::classify_request_scope(request.context.requirement);
  std::optional<agent::director::GoalFinished> finished;
  agent::director::run_director_goal(
      std::move(request),
      [&](agent::director::GoalTurnResult result) {
        if (const auto* done = std::get_if<agent::director::GoalFinished>(&result)) finished = *done;
        report(std::move(result));
      },
      platform::steady_clock(), agent::director::real_session_openers(), stop);
  if (!finished || stop.stop_requested()) return;
  // A chat-sized answer that built nothing is not a run to judge.
  if (route.request_class != agent::phases::RequestClass::Build) return;
  judge.events.emit(events::RunEnded{agent::road::end_director_goal(judge, route, *finished)});
}

}  // namespace tolvar::tui
