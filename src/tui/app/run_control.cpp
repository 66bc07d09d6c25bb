#include "tui/app/run_control.hpp"

#include <string>

#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

bool is_pipeline_active(const App& app) { return app.run_live && !app.delivered && !app.aborted; }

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
  interrupt_chat_reply(app);
  reset_run_state(app, now);
  app.run_started.reset();
  app.phase_started.reset();
  app.agentic_in_flight = false;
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
