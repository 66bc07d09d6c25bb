/*
 * Builds the callables through which the UI loop launches its work. Each one moves its request
 * into the form the worker needs and hands it on with the event sink, the reply and the end
 * callback. Chat lines split on whether a base is selected: without one they take the offline
 * route, with one they join the base's chat session. The chat closures hold copies of the wiring
 * taken while the starters are built, and those copies point at the same live trust value as the
 * returned struct.
 */
#include "tui/services/base_probe.hpp"
#include "tui/loop/loop_starters.hpp"

#include <utility>
#include <variant>

#include "agent/director/goal_run.hpp"
#include "i18n/catalog.hpp"
#include "platform/clock.hpp"
#include "tui/chat/build_handoff.hpp"
#include "tui/chat/chat_launch.hpp"
#include "tui/chat/chat_turn.hpp"
#include "tui/chat/preload.hpp"
#include "tui/compaction/compact_conversation.hpp"
#include "tui/route/route_turn.hpp"
#include "tui/run/run_bridge.hpp"

#include <unistd.h>

namespace tolvar::tui {

namespace {

BackgroundTask start_director_build(const agent::road::BaseServices& base, DirectorBuildRequest build,
                                    agent::events::EventSink events, TurnReply reply, TaskEnd on_end) {
  agent::director::GoalRunRequest request;
  request.context = agent::pipeline::new_runner(std::move(build.config));
  // Must follow the line above, which assigns the whole context and would overwrite the sink.
  request.context.events = std::move(events);
  request.goal_mode = build.marked;
  request.auto_approve = build.auto_approve;
  for (Message& message : build.history) {
    request.history.push_back({std::move(message.role), std::move(message.content)});
  }
  // The lambda is mutable because its body moves the captured request out, which is sound for a
  // body that runs once.
  return BackgroundTask::start(
      [request = std::move(request), base, reply = std::move(reply)](std::stop_token stop) mutable {
        agent::road::run_goal_block(
            std::move(request), base,
            [&reply](agent::director::GoalTurnResult result) {
              if (auto* failed = std::get_if<agent::director::GoalFailed>(&result)) {
                reply(TurnFailed{std::move(failed->message)});
              } else {
                // Whatever is not a failure is taken to be `GoalFinished`; with a further
                // alternative in the result, `std::get` would throw here.
                reply(TurnSucceeded{std::move(std::get<agent::director::GoalFinished>(result).reply), std::nullopt,
                                    false, std::nullopt});
              }
            },
            stop);
      },
      std::move(on_end));
}

// A line with no base: the offline route turn, as a quick edit.
BackgroundTask start_offline_turn(ChatTurnRequest request, agent::events::EventSink events, TurnReply reply,
                                  TaskEnd on_end) {
  // The empty braces hold the history's place in the aggregate; the loop below fills it. The order
  // of these values must match the job's fields.
  RouteTurnJob job{std::move(request.text), std::move(request.project_root), {}, request.continue_session,
                   chat::chat_turn_plan()};
  for (Message& message : request.history) job.history.push_back({std::move(message.role), std::move(message.content)});
  return BackgroundTask::start(
      [job = std::move(job), events = std::move(events), reply = std::move(reply)](std::stop_token stop) mutable {
        route_request(std::move(job), events, reply, stop);
      },
      std::move(on_end));
}

// A line with a base: a turn on the base's chat session.
BackgroundTask start_base_turn(const ChatWiring& wiring, ChatTurnRequest request, agent::events::EventSink events,
                               TurnReply reply, TaskEnd on_end) {
  chat::ChatTurnRequest turn;
  turn.message = std::move(request.text);
  // The chat starter sends only requests with a non-empty backend here, so the empty fallback is
  // not reached from there.
  turn.backend = request.backend.value_or("");
  turn.project_root = std::move(request.project_root);
  for (Message& message : request.history) turn.history.push_back({std::move(message.role), std::move(message.content)});
  turn.base_session_id = std::move(request.base_session_id);
  turn.tier_at_submit = request.trust;
  // Fixed at submission, like `tier_at_submit`: a line sent under Guarded keeps this false even if
  // the user switches to Auto during the turn.
  turn.auto_session = request.trust == agent::state::TrustMode::Auto;
  // Both ends must be terminals; redirecting either input or output makes the turn
  // non-interactive.
  turn.interactive = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  chat::ChatTurnServices services;
  services.shared = wiring.shared;
  services.sink = std::move(events);
  services.reply = std::move(reply);
  // Reads the atomic at each call, so the turn sees a switch made after submission. The captured
  // shared pointer keeps the value alive for as long as the turn holds this callable.
  services.trust_tier = [live = wiring.live_trust] { return static_cast<agent::state::TrustMode>(live->load()); };
  return chat::start_chat_turn(std::move(turn), std::move(services), std::move(on_end));
}

// The generation travels with the job unchanged, as the loop took it when it asked for the
// compaction.
BackgroundTask start_compaction(CompactionRequest request, CompactionReply reply, TaskEnd on_end) {
  CompactionJob job{std::move(request.backend), std::move(request.project_root), {}, request.generation};
  for (Message& message : request.messages) job.messages.push_back({std::move(message.role), std::move(message.content)});
  return BackgroundTask::start(
      [job = std::move(job), reply = std::move(reply)](std::stop_token stop) {
        reply(compact_conversation(job, base_runtime_builder(), stop));
      },
      std::move(on_end));
}

}  // namespace

LoopStarters real_starters(agent::road::BaseServices base) {
  LoopStarters starters;
  starters.phase_block = [base](agent::road::PhaseBlockRequest request, agent::events::EventSink events,
                                TaskEnd on_end) {
    // `base` is passed without a move because the callable is used for block after block and needs
    // its copy again; the request and callbacks belong to this call alone.
    return start_phase_block(std::move(request), base, std::move(events), std::move(on_end));
  };
  starters.session_block = [base](agent::road::SessionBlockRequest request,
                                  std::shared_ptr<agent::road::ParkedSession> parked,
                                  agent::events::EventSink events, TaskEnd on_end) {
    return start_session_block(std::move(request), std::move(parked), base, std::move(events), std::move(on_end));
  };
  starters.director_build = [base](DirectorBuildRequest build, agent::events::EventSink events, TurnReply reply,
                                  TaskEnd on_end) {
    return start_director_build(base, std::move(build), std::move(events), std::move(reply), std::move(on_end));
  };
  // The wiring is copied at this point. Changing what `live_trust` points to is seen by both
  // sides, but putting another pointer into the returned struct's `chat` would not reach this
  // closure.
  starters.chat_turn = [wiring = starters.chat](ChatTurnRequest request, agent::events::EventSink events,
                                                TurnReply reply, TaskEnd on_end) {
    // No backend, an empty one and the exact word "offline" all mean no base. The unset case is
    // tested first, so the later tests may dereference.
    const bool offline = !request.backend || request.backend->empty() || *request.backend == "offline";
    if (offline) return start_offline_turn(std::move(request), std::move(events), std::move(reply), std::move(on_end));
    return start_base_turn(wiring, std::move(request), std::move(events), std::move(reply), std::move(on_end));
  };
  starters.compaction = start_compaction;
  starters.probe_bases = [](agent::events::EventSink sink) { return spawn_base_probe(std::move(sink)); };
  starters.preload_chat_session = [shared = starters.chat.shared](App& app) {
    return chat::start_chat_session_preload(chat::chat_preload_request(app), shared.slot);
  };
  starters.restart_chat_session = [shared = starters.chat.shared](App& app) {
    return chat::restart_chat_session(shared, chat::chat_preload_request(app));
  };
  return starters;
}

}  // namespace tolvar::tui
