#pragma once

// The terminal UI's two ways of running the pipeline in the background. The
// continuous path carries the run on one live base session, parked in the
// run-session slot while the run waits at a gate so the next block goes on
// in the same conversation; the per-phase path hands one block to the
// pipeline runner. Both report only through events.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agent/director/goal_run.hpp"
#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "agent/state/phase.hpp"
#include "host/session/session.hpp"
#include "tui/app/app.hpp"
#include "tui/background/background_task.hpp"

namespace tolvar::tui {

// The base session of a continuous run between its blocks.
struct RunSessionSlot {
  std::mutex mutex;
  std::unique_ptr<host::session::BaseSession> session;
};

// Opens the base session of a run; the real one by default, a fake in tests.
using SessionOpener = std::function<std::unique_ptr<host::session::BaseSession>(
    const std::string& backend, const std::filesystem::path& root, const std::string& model, bool auto_approve)>;
SessionOpener default_session_opener();

// The App's base when one is chosen: set, not empty, not "offline".
std::optional<std::string> selected_backend(const App& app);

// One block of the per-phase pipeline: `mode` is the block (0 initial,
// 1 clarify, 2 after the gate `flag`, 3 light, 4 redo of phase `flag`).
BackgroundTask spawn_pipeline_runner(agent::pipeline::RunnerConfig config, std::optional<std::string> backend,
                                     agent::events::EventSink events, std::uint8_t mode, std::uint8_t flag,
                                     std::function<void()> on_end = {});

// The continuous path from `start`: takes the parked session or opens one,
// takes the run lock, writes the first state, isolates a fresh run's
// branch, runs the stretch, and parks the session at a gate or ends it.
// Every failure is one aborted-block line.
BackgroundTask run_pipeline_task(agent::pipeline::RunnerConfig config, std::shared_ptr<RunSessionSlot> slot,
                                 agent::events::EventSink events, agent::state::Phase start, bool auto_approve,
                                 std::function<void()> on_end = {}, SessionOpener open = default_session_opener());

// The director's goal run for the UI: the goal's one result goes to
// `report`; a build it finished is then judged by the same finishing as the
// command line's road, and its ending record goes out as a `RunEnded` event.
void run_goal_to_its_end(agent::director::GoalRunRequest request,
                         const std::function<void(agent::director::GoalTurnResult)>& report, std::stop_token stop);

}  // namespace tolvar::tui
