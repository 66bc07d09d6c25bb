#pragma once

// A chat turn starts as conversation and becomes a build the first time the
// base writes a real source file: the user sees the intent card of a fast
// build and a notice, the workspace's run lock is taken and the work moves
// onto its own branch. Also the plans of a chat turn and of such a build,
// and the text of a fresh session's first turn.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/phases/route_plan.hpp"
#include "agent/state/run_lock.hpp"
#include "host/session/open.hpp"

namespace tolvar::tui::chat {

// One turn's switch into a build. Dropping it releases the lock it took.
struct BuildHandoff {
  explicit BuildHandoff(bool allowed) : enabled(allowed) {}

  std::mutex lock_mutex;
  std::optional<agent::state::RunLock> lock;
  std::atomic<bool> switched{false};
  std::atomic<bool> became_build{false};
  const bool enabled;
};

// Writes under output/ or .tolvar/ (any case, either slash) and Markdown
// files are not code; a blank path is.
bool is_non_code_path(std::string_view path);

// edit, write, create, multiedit, applypatch, apply_patch, notebookedit
// (trimmed, ASCII case ignored).
bool is_write_tool(std::string_view tool_name);

// The plan a chat turn's session is opened with.
agent::phases::RoutePlan chat_turn_plan();
// The plan of a chat turn that turned into a build.
agent::phases::RoutePlan fast_build_plan();

// The switch, once per turn: intent card, notice, run lock (skipped when
// another run holds it), isolated branch with its notice. Nothing when
// `handoff` is absent, not enabled or already switched.
void react_to_first_write(BuildHandoff* handoff, const std::filesystem::path& project_root,
                          const agent::events::EventSink& sink);

// A fresh session's first turn: the recent history and the line, behind the
// firmware for a base that has no system-prompt surface (all but claude-code).
std::string first_turn_text(const std::optional<std::string>& firmware, std::string_view backend,
                            const std::vector<host::session::ChatMessage>& history, const std::string& line);

}  // namespace tolvar::tui::chat
