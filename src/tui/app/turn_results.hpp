#pragma once

// What the loop does with the one result each chat turn, director build or
// compaction sends back: close the turn (bell, task list, a dead base
// session forgotten, queued copies of a failed message dropped, the reply
// recorded) and fold the oldest chat history into a summary.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tui/app/app.hpp"

namespace tolvar::tui {

struct TurnSucceeded {
  std::string reply;
  std::optional<std::string> base_session_id;
  bool became_build = false;  // the turn wrote real files: a build-complete card is due
  // With no base connected: the typed requirement, which Enter on the empty
  // input then runs on the built-in templates as `/run` would.
  std::optional<std::string> offered_run;
};
struct TurnFailed {
  std::string line;  // the complete line to show
};
using TurnResult = std::variant<TurnSucceeded, TurnFailed>;

struct CompactionFailed {};
struct CompactionDone {
  std::string summary;
  std::uint64_t count = 0;       // how many of the oldest messages it summarises
  std::uint64_t generation = 0;  // `compact_generation` when the task started
};
using CompactionResult = std::variant<CompactionFailed, CompactionDone>;

// True when a failed turn's text says the base no longer has the session.
bool is_dead_session_text(std::string_view error);

// What is left for the loop once the App side of a turn result is done.
struct TurnClosed {
  bool restart_session = false;  // a director build ended: fresh chat session
  bool build_card_due = false;
};

// The App side of a turn result, after the turn's events were applied.
TurnClosed apply_turn_result(App& app, TurnResult result, Instant now);

// The App side of a compaction result; a summary of a history that changed
// meanwhile is dropped.
void apply_compaction_result(App& app, CompactionResult result);

// How many of the oldest messages the automatic compaction folds now, or
// none when it is not due.
std::optional<std::size_t> auto_compaction_fold(const App& app);

}  // namespace tolvar::tui
