/*
 * Reads App's flags, timestamps and transcript and changes none of them. The newest tool card
 * answers both which tool runs and how long a silence is tolerated.
 */
#include "tui/render/live_work.hpp"

#include <variant>

namespace tolvar::tui::render {

namespace {

// Walks backwards, so text entries after the newest card are skipped.
const ToolCall* newest_tool_card(const App& app) {
  for (auto entry = app.transcript.rbegin(); entry != app.transcript.rend(); ++entry) {
    if (const auto* call = std::get_if<ToolCall>(&entry->kind)) return call;
  }
  return nullptr;
}

bool run_is_live(const App& app) { return app.run_live && !app.delivered && !app.aborted; }

}  // namespace

std::optional<std::string> running_tool(const App& app) {
  // The flag and the card must agree: a finished card gives no name even while the flag is set.
  if (!app.tool_running) return std::nullopt;
  const ToolCall* call = newest_tool_card(app);
  if (call == nullptr || call->status != ToolStatus::Running) return std::nullopt;
  return call->name;
}

bool last_tool_was_shell(const App& app) {
  const ToolCall* call = newest_tool_card(app);
  return call != nullptr && call->name == "Bash";
}

bool is_stalled(const App& app, Instant now) {
  const bool gate_pending = app.active_gate != UiGate::None;
  if (run_is_live(app)) {
    // A run waiting at a gate with nothing in flight waits for the user.
    if (gate_pending && !app.agentic_in_flight) return false;
  } else if (!app.phase_started && !app.agentic_in_flight) {
    return false;
  }
  if (app.tool_running) return false;
  // The first timestamp present wins, from most to least specific; with none there is nothing to
  // measure.
  std::optional<Instant> since = app.last_activity;
  if (!since) since = app.phase_started;
  if (!since) since = app.build_started;
  if (!since) since = app.run_started;
  if (!since) return false;
  const auto limit = last_tool_was_shell(app) ? std::chrono::seconds(300) : std::chrono::seconds(60);
  // The limit itself counts as stalled: 60 seconds of silence after a non-shell tool is enough.
  return now >= *since && now - *since >= limit;
}

bool is_stalled(const App& app) { return is_stalled(app, std::chrono::steady_clock::now()); }

}  // namespace tolvar::tui::render
