// Throwaway stand-in for the rework turn until its real definition lands:
// sends the directive and reads the turn to its end, ungoverned. To be
// discarded at integration.

#include <variant>

#include "agent/session/rework_turn.hpp"

namespace tolvar::agent::session {

ReworkTurnOutcome run_rework_turn(const SessionRun& run, std::string directive) {
  ReworkTurnOutcome outcome;
  try {
    run.session.send_turn(directive);
  } catch (const host::session::SessionError&) {
    return outcome;
  }
  for (;;) {
    auto next = run.session.next_event(platform::Deadline::at(run.deadline), run.stop);
    if (!next) return outcome;
    if (auto* text = std::get_if<host::session::event::Text>(&*next)) outcome.reply += text->text;
    if (auto* done = std::get_if<host::session::event::TurnDone>(&*next)) {
      using Kind = host::session::TurnOutcome::Kind;
      outcome.drove = done->outcome.kind == Kind::Completed || done->outcome.kind == Kind::LimitReached;
      return outcome;
    }
  }
}

bool rework_turn_entry(const SessionRun& run, std::string directive) {
  return run_rework_turn(run, std::move(directive)).drove;
}

}  // namespace tolvar::agent::session
