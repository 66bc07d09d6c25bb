#pragma once

// The background work the UI loop starts, as callables the loop is given:
// the real starters by default, fakes in tests. Each returns the task it
// started; `on_end` (the loop's waker) runs when the task ends.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "agent/road/block_road.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/trust_mode.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/app.hpp"
#include "tui/app/turn_results.hpp"
#include "tui/background/background_task.hpp"
#include "tui/chat/chat_turn.hpp"
#include "tui/run/run_bridge.hpp"

namespace tolvar::tui {

using TaskEnd = std::function<void()>;
using TurnReply = std::function<void(TurnResult)>;
using CompactionReply = std::function<void(CompactionResult)>;

struct DirectorBuildRequest {
  agent::pipeline::RunnerConfig config;
  bool marked = false;  // the submission carried the goal marker
  bool auto_approve = false;
  std::vector<Message> history;
};

struct ChatTurnRequest {
  std::string text;
  std::vector<Message> history;
  std::filesystem::path project_root;
  std::optional<std::string> backend;  // none: no base selected
  std::optional<std::string> base_session_id;
  bool continue_session = false;
  agent::state::TrustMode trust = agent::state::TrustMode::Guarded;
  i18n::Lang lang = i18n::Lang::En;  // of the texts the turn shows
};

struct CompactionRequest {
  std::optional<std::string> backend;  // none: no base selected
  std::filesystem::path project_root;
  std::vector<Message> messages;  // the oldest ones, to be folded
  std::uint64_t generation = 0;
};

// What chat turns share with the loop: the base's chat session, the pending
// question and approval, and the trust tier in force, which the loop updates
// after every key so a running turn reads the current one.
struct ChatWiring {
  chat::ChatShared shared;
  std::shared_ptr<std::atomic<std::uint8_t>> live_trust =
      std::make_shared<std::atomic<std::uint8_t>>(static_cast<std::uint8_t>(agent::state::TrustMode::Guarded));
};

struct LoopStarters {
  ChatWiring chat;
  // One block of the per-phase pipeline on the run's road (see `start_phase_block`).
  std::function<BackgroundTask(agent::road::PhaseBlockRequest, agent::events::EventSink, TaskEnd)> phase_block;
  // A stretch of the continuous pipeline on the run's road, its session
  // parked between gates (see `start_session_block`).
  std::function<BackgroundTask(agent::road::SessionBlockRequest, std::shared_ptr<agent::road::ParkedSession>,
                               agent::events::EventSink, TaskEnd)>
      session_block;
  // A director build on a submitted requirement; ends with one turn result.
  std::function<BackgroundTask(DirectorBuildRequest, agent::events::EventSink, TurnReply, TaskEnd)> director_build;
  // A chat turn; ends with one turn result.
  std::function<BackgroundTask(ChatTurnRequest, agent::events::EventSink, TurnReply, TaskEnd)> chat_turn;
  // A compaction of the oldest messages; ends with one compaction result.
  std::function<BackgroundTask(CompactionRequest, CompactionReply, TaskEnd)> compaction;
  // Opening the chosen base's chat session ahead of the first line (none
  // when there is nothing to open), and a fresh one after a build.
  std::function<std::optional<BackgroundTask>(App&)> preload_chat_session;
  std::function<std::vector<BackgroundTask>(App&)> restart_chat_session;
  // The probe of the three bases (installed, version, login); its rows
  // arrive as events. Run at start-up and on request.
  std::function<BackgroundTask(agent::events::EventSink)> probe_bases;
};

// The starters the UI runs with: a run's blocks go on the road with `base`
// (the command layer's services); a chat line goes to the base's chat
// session, or to the offline route turn when no base is chosen.
LoopStarters real_starters(agent::road::BaseServices base = host_base_services());

}  // namespace tolvar::tui
