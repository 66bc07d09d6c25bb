#pragma once

// A run's road one block at a time, for a surface that stays open between
// the gates and answers them itself (the terminal UI), and its director
// build, the goal run of a chat. It is the road of
// `start_run` and `resume_run`: the same base preparation, run lock, first
// state, drivers, endings and finishing; what differs is that every line of
// the road arrives as an event, the surface approves each gate, and the base
// session of a continuous run is parked between its blocks so the next block
// goes on in the same conversation. A block that fails is one line opening
// with the block-aborted marker; once `stop` is requested, nothing more of
// the block is sent.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "agent/director/goal_run.hpp"
#include "agent/events/event_sink.hpp"
#include "agent/pipeline/run_control.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "agent/road/base_preparation.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_outcome.hpp"
#include "host/session/session.hpp"
#include "runtime/prompt_bytes.hpp"

namespace tolvar::agent::road {

// What the surface gives the road: the base services the command line's road
// has too, and the sink that carries every line and event of the block.
struct BlockSurface {
  BaseServices base;
  events::EventSink events;
};

// One block of the per-phase pipeline. `config.backend` names the base;
// empty: the offline templates.
struct PhaseBlockRequest {
  pipeline::RunnerConfig config;
  pipeline::Block block = pipeline::block::Clarify{};
};

// Prepares the base (as `start_run` does for a new run and `resume_run` for
// a recorded one), runs the block and, when it ended the run, sends its
// ending record as a `RunEnded` event. A block on a base writes its line of
// prompt bytes, as each command line build does.
void run_phase_block(PhaseBlockRequest request, const BlockSurface& surface, std::stop_token stop = {});

// A light block and a redone phase end at their quality gate by design;
// every other block ends where the pipeline says (none while it waits at a gate).
std::optional<state::RunOutcome> phase_block_ending(const pipeline::PipelineOutcome& outcome,
                                                    const pipeline::Block& block, bool on_base);

// The base session of a continuous run between its blocks, with the tally
// its prompt bytes count against (the build that opened it).
struct ParkedSession {
  std::mutex mutex;
  std::unique_ptr<host::session::BaseSession> session;
  runtime::SharedPromptTally prompts;
};

// Opens the base session of a run; the real one by default, a fake in tests.
using SessionOpener = std::function<std::unique_ptr<host::session::BaseSession>(
    const std::string& backend, const std::filesystem::path& root, const std::string& model, bool auto_approve)>;
SessionOpener default_session_opener();

// One stretch of the continuous pipeline on the base named by
// `config.backend`, from `start` (`research`: a fresh run) to its next gate.
struct SessionBlockRequest {
  pipeline::RunnerConfig config;
  state::Phase start = state::Phase::Research;
};

// Takes the parked session, or prepares the base and opens one; takes the
// run lock, writes the first state, isolates a fresh run's branch, runs the
// stretch, and parks the session at a gate or ends it, sending the ending
// record of a stretch that ended the run. Each stretch writes its line of the
// prompt bytes its session sent during it.
void run_session_block(SessionBlockRequest request, ParkedSession& parked, const BlockSurface& surface,
                       const SessionOpener& open, std::stop_token stop = {});

// The director's goal run of a surface that keeps a chat (the UI's build):
// the base prepared as for `start_run` (a base that is not ready is the
// goal's failed result), the goal run with its one result to `report`, and a
// build it finished judged by the same endings as the command line's
// director build, its record sent as a `RunEnded` event. Its line of prompt
// bytes holds what its own sessions, forks and calls sent, never what a chat
// session open beside it sent.
void run_goal_block(director::GoalRunRequest request, const BaseServices& base,
                    const std::function<void(director::GoalTurnResult)>& report, std::stop_token stop = {});

}  // namespace tolvar::agent::road
