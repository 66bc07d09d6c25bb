/*
 * Puts the App back into an idle state when a run or turn ends. settle_run_block tidies up after a
 * worker that has ended and keeps what the run reached, while cancel_run drops everything by way
 * of interrupt_chat_reply and reset_run_state. Either may stop the last running task in the list,
 * and the list is saved only if one was found.
 */
#include "tui/app/run_control.hpp"

#include <string>

#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

bool is_pipeline_active(const App& app) {
  // A working block counts as active even once delivered or aborted is set, until settle_run_block
  // or cancel_run clears the flag.
  return app.run_block_working || (app.run_live && !app.delivered && !app.aborted);
}

void settle_run_block(App& app) {
  app.run_block_working = false;
  if (app.active_gate != UiGate::None) return;
  // No phase runs once the worker is gone: one it ended is done, one an
  // abort cut short is pending again.
  constexpr std::uint8_t kPending = 0;
  constexpr std::uint8_t kRunning = 1;
  constexpr std::uint8_t kDone = 2;
  for (PhaseProgress& phase : app.phase_progress) {
    if (phase.status == kRunning) phase.status = app.aborted ? kPending : kDone;
  }
  app.phase_started.reset();
  app.tool_running = false;
  if (app.delivered || app.aborted) return;
  app.run_started.reset();
  app.last_activity.reset();
  // An outcome still held here belongs to an earlier ending: starting a phase clears delivered but
  // keeps run_outcome, so a redone phase falls back to delivered.
  if (app.run_outcome) {
    app.delivered = true;
  } else {
    app.run_live = false;
  }
  for (auto task = app.tasks.tasks.rbegin(); task != app.tasks.tasks.rend(); ++task) {
    if (task->status != TaskStatus::Running) continue;
    task->status = TaskStatus::Stopped;
    save_tasks(app.project_root, app.tasks);
    break;
  }
}

bool is_busy(const App& app) { return is_pipeline_active(app) || app.agentic_in_flight; }

void interrupt_chat_reply(App& app) {
  if (!app.text_streaming) return;
  app.text_streaming = false;
  invalidate_layout_cache(app);
  const std::string_view marker = i18n::t_in(app.lang, "chat.interrupted");
  if (app.transcript.empty()) return;
  ChatMessage& last = app.transcript.back();
  auto* text = std::get_if<std::string>(&last.kind);
  if (last.role != ChatRole::Host || text == nullptr || text->ends_with(marker)) return;
  *text += marker;
}

void reset_run_state(App& app, Instant now) {
  for (PhaseProgress& phase : app.phase_progress) phase.status = 0;
  app.delivered = false;
  app.run_outcome.reset();
  app.run_live = false;
  app.active_gate = UiGate::None;
  app.gate_choice.reset();
  app.esc_armed_at.reset();
  finish_thinking_entry(app, now);
  app.queued_messages.clear();
  app.pending_steer.reset();
  clear_block_state(app);
}

void cancel_run(App& app, Instant now) {
  // Comes first, while the cut-off reply can still be the last transcript entry; after the
  // cancelled line below is pushed, the marker would find no Host entry to extend.
  interrupt_chat_reply(app);
  reset_run_state(app, now);
  app.run_started.reset();
  app.phase_started.reset();
  app.agentic_in_flight = false;
  app.run_block_working = false;
  app.build_started.reset();
  app.awaiting_turn_result = false;
  app.tool_running = false;
  app.restart_after_turn = false;
  app.chat_queue.clear();
  app.queued_messages.clear();
  app.quit_armed = false;
  app.stopping = false;
  for (auto task = app.tasks.tasks.rbegin(); task != app.tasks.tasks.rend(); ++task) {
    if (task->status != TaskStatus::Running) continue;
    task->status = TaskStatus::Stopped;
    save_tasks(app.project_root, app.tasks);
    break;
  }
  push_message(app, ChatRole::System, std::string(i18n::t_in(app.lang, "run.cancelled")));
}

}  // namespace tolvar::tui
