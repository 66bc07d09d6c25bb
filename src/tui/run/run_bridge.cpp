/*
 * Puts blocks of the pipeline on background tasks. Each starter moves its request, base services
 * and event sink into the task's closure, so the task depends on none of the caller's locals once
 * it runs. The road functions then do the work and report through the sink inside the closure's
 * surface. The session starter also shares a parked session with its caller and turns exceptions
 * into events itself.
 */
#include "tui/run/run_bridge.hpp"

#include <exception>
#include <utility>
#include <variant>

#include "host/factory.hpp"

namespace tolvar::tui {

namespace {

namespace events = agent::events;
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
  // The closure is mutable because the request is moved out of it when it runs, so it can do its
  // work only once.
  return BackgroundTask::start(
      [request = std::move(request), surface = road::BlockSurface{std::move(base), std::move(events)}](
          std::stop_token stop) mutable { road::run_phase_block(std::move(request), surface, stop); },
      std::move(on_end));
}

BackgroundTask start_session_block(road::SessionBlockRequest request, std::shared_ptr<road::ParkedSession> parked,
                                   road::BaseServices base, events::EventSink events, std::function<void()> on_end,
                                   road::SessionOpener open) {
  // `parked` is captured as a shared pointer, which keeps the session alive for the task even if
  // the caller drops its own reference.
  return BackgroundTask::start(
      [request = std::move(request), parked = std::move(parked),
       surface = road::BlockSurface{std::move(base), std::move(events)},
       open = std::move(open)](std::stop_token stop) mutable {
        try {
          road::run_session_block(std::move(request), *parked, surface, open, stop);
        } catch (const std::exception& error) {
          // The surface was passed on without a move, so its sink is still usable here. An
          // exception that arrives after a stop request is swallowed without an event.
          if (!stop.stop_requested()) surface.events.emit(events::block_aborted_log(error.what()));
        }
      },
      std::move(on_end));
}

}  // namespace tolvar::tui
