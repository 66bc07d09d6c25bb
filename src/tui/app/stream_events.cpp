/*
 * Turns the live output and reported facts of the base into changes of the App state.
 * apply_stream_event hands each alternative of the event to its handler, and the handlers share
 * text_streaming, the lookup batch and the open reasoning entry. Answer, tool and warning handlers
 * close that reasoning entry before they push their own, because it is found by its index and a
 * push into a full transcript shifts the indexes. The functions for model, usage and probes work
 * on their own and decide on the window, the /compact nudge and the picker rows.
 */
#include "tui/app/stream_events.hpp"

#include <algorithm>
#include <limits>

#include "core/overload.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/base_choice.hpp"
#include "tui/app/diff_cards.hpp"
#include "tui/services/context_window.hpp"
#include "tui/app/probe_detail.hpp"
#include "tui/app/status_line.hpp"
#include "tui/app/tool_lines.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace {

using runtime::StreamEvent;

// A reasoning entry stops growing here; the entry stays open.
constexpr std::size_t kThinkingMaxBytes = 15999;
// Usage at this share of the context window brings the /compact nudge.
constexpr std::uint64_t kNudgePercent = 80;

bool is_edit_tool(std::string_view name) { return name == "Edit" || name == "Write" || name == "MultiEdit"; }

// Grows the newest entry while text_streaming holds and that entry is a Host text with room. After
// a tool call or a piece of reasoning the flag is down, so the answer goes on in a new entry.
void on_text(App& app, StreamEvent::Text piece, Instant now) {
  app.tool_batch_name.reset();
  if (app.text_streaming && !app.transcript.empty() && can_extend_streamed_text(app.transcript.back())) {
    finish_thinking_entry(app, now);
    if (auto* text = std::get_if<std::string>(&app.transcript.back().kind)) *text += piece.text;
    return;
  }
  // White space alone does not open an entry and leaves an open reasoning entry as it is. In a
  // growing entry the same white space is kept, since it may separate paragraphs.
  if (text::trim(piece.text).empty()) return;
  finish_thinking_entry(app, now);
  // The next text belongs to a new entry, so lines the renderer has settled for the earlier
  // streamed reply must not be reused.
  invalidate_layout_cache(app);
  push_message(app, ChatRole::Host, std::move(piece.text));
  app.text_streaming = true;
}

void on_tool_use(App& app, StreamEvent::ToolUse use, Instant now) {
  finish_thinking_entry(app, now);
  app.text_streaming = false;
  app.tool_running = true;
  // Set anew at each call, so an ordinary command also clears the flag of an install whose result
  // did not arrive.
  app.install_running = use.name == "Bash" && is_install_command(use.summary);
  // A diff card needs the old and new text; an edit tool that reports none gets an ordinary tool
  // line.
  if (use.edit && is_edit_tool(use.name)) {
    push_edit_diff(app, use.edit->path, use.edit->old_text, use.edit->new_text);
  } else {
    push_tool_start(app, use.name, use.summary);
  }
}

void on_tool_result(App& app, const StreamEvent::ToolResult& result, Instant now) {
  finish_thinking_entry(app, now);
  app.text_streaming = false;
  app.tool_running = false;
  app.install_running = false;
  apply_tool_result(app, result.ok, result.output);
}

void on_warning(App& app, StreamEvent::Warning warning, Instant now) {
  finish_thinking_entry(app, now);
  app.text_streaming = false;
  // The notice stays until the next stream or progress event replaces or clears it, and the
  // transcript does not fill with repeated retry warnings.
  if (is_rate_limit_text(warning.text)) {
    app.transient_notice = "· " + warning.text;
  } else {
    push_message(app, ChatRole::System, "[warn] " + warning.text);
  }
}

// The open "[thinking]" entry, when it is still where it was opened and
// still a reasoning entry.
ChatMessage* open_thinking_entry(App& app) {
  // The index goes stale when old entries leave the front of the transcript, so range, role and
  // badge are tested before the entry is used.
  if (!app.thinking_active || app.thinking_entry >= app.transcript.size()) return nullptr;
  ChatMessage& entry = app.transcript[app.thinking_entry];
  if (entry.role != ChatRole::System) return nullptr;
  if (!text::trim_start(tool_badge(entry)).starts_with("[thinking]")) return nullptr;
  return &entry;
}

void on_thinking(App& app, const StreamEvent::Thinking& piece, Instant now) {
  app.text_streaming = false;
  app.tool_batch_name.reset();
  begin_thinking_line(app, now);
  if (!app.thinking_active) return;
  ChatMessage* entry = open_thinking_entry(app);
  // The entry has gone or been replaced. Dropping the flag lets the next piece open a new one;
  // this piece is not stored.
  if (entry == nullptr) {
    app.thinking_active = false;
    return;
  }
  auto* text = std::get_if<std::string>(&entry->kind);
  // Tested before the append, so a piece is added whole and may pass the limit: a text of 15999
  // bytes still takes one, a text of 16000 does not.
  if (text == nullptr || text->size() > kThinkingMaxBytes) return;
  // The first line is kept for the headline. finish_thinking_entry splits at this first line feed
  // and keeps what follows.
  if (text->find('\n') == std::string::npos) *text += '\n';
  *text += piece.text;
}

}  // namespace

void apply_stream_event(App& app, StreamEvent event, Instant now) {
  app.last_activity = now;
  // Cleared before the handler runs, so a notice lasts until the next event while one set by this
  // very event survives.
  app.transient_notice.reset();
  std::visit(Overload{
                 [&](StreamEvent::Text& piece) { on_text(app, std::move(piece), now); },
                 [&](StreamEvent::ToolUse& use) { on_tool_use(app, std::move(use), now); },
                 [&](StreamEvent::ToolResult& result) { on_tool_result(app, result, now); },
                 [&](StreamEvent::Warning& warning) { on_warning(app, std::move(warning), now); },
                 [&](StreamEvent::ThinkingStarted&) {
                   app.text_streaming = false;
                   app.tool_batch_name.reset();
                   begin_thinking_line(app, now);
                 },
                 [&](StreamEvent::Thinking& piece) { on_thinking(app, piece, now); },
             },
             event.value);
}

void on_model_reported(App& app, agent::events::ModelReported event) {
  const std::string model(text::trim(event.model));
  if (model.empty()) return;
  app.model = model;
  app.model_known = true;
  if (!app.backend || app.backend->empty() || *app.backend == "offline") {
    // No model window is known here, and a window left from an earlier model would give a wrong
    // percentage in on_turn_usage.
    app.context_window.reset();
  } else {
    app.context_window = reported_model_context_window(*app.backend, app.project_root, model);
  }
}

void on_turn_usage(App& app, agent::events::TurnUsage event) {
  const std::uint64_t turn = std::uint64_t{event.input_tokens} + event.output_tokens;
  // The total stops at the 64-bit maximum instead of wrapping round to a small number.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - app.tokens_total;
  app.tokens_total += std::min(turn, room);
  app.context_tokens = event.input_tokens;
  // A window the base reports with its usage is the one its model has.
  if (event.context_window && *event.context_window > 0) app.context_window = event.context_window;
  // Without an input count or a window there is no share to judge, so compact_nudged keeps its
  // value.
  if (event.input_tokens == 0 || !app.context_window) return;

  const std::uint64_t window = *app.context_window;
  // Integer division rounds down: with a window of 200000, 160000 tokens give 80 and bring the
  // nudge, 159999 give 79 and do not. A window of 0 is caught before the division.
  const std::uint64_t percent = window == 0 ? 0 : std::uint64_t{event.input_tokens} * 100 / window;
  if (window == 0 || percent < kNudgePercent) {
    // Falling below the threshold, for example after a compaction, arms the nudge again. Above it
    // the flag keeps later turns from repeating the message.
    app.compact_nudged = false;
    return;
  }
  if (app.compact_nudged) return;
  app.compact_nudged = true;
  const std::string shown = std::to_string(std::min<std::uint64_t>(percent, 100));
  push_message(app, ChatRole::System, i18n::t_args_in(app.lang, "compact.nudge", {shown}));
}

// Updates the row of this base or appends one, so a repeated probe replaces the earlier findings
// instead of adding a second row.
void on_base_probed(App& app, agent::events::BaseProbed event) {
  ProbeDetail detail = parse_probe_detail(event.detail);
  auto row = std::find_if(app.base_probes.begin(), app.base_probes.end(),
                          [&](const BaseProbeRow& r) { return r.base == event.base; });
  if (row == app.base_probes.end()) {
    row = app.base_probes.emplace(app.base_probes.end());
    // Moved after the search, which compares against event.base by reference.
    row->base = std::move(event.base);
  }
  row->installed = event.installed;
  row->display = std::move(detail.display);
  row->login_state = detail.login_state;
  row->login_command = std::move(detail.login_command);
  row->install_command = std::move(detail.install_command);

  if (app.setup_done) return;
  // Each item takes the data of its own base from the stored rows. Items without a base, or whose
  // base has not been probed yet, stay as they are.
  for (PickerItem& item : app.picker_items) {
    if (!item.base) continue;
    const auto probe = std::find_if(app.base_probes.begin(), app.base_probes.end(),
                                    [&](const BaseProbeRow& r) { return r.base == *item.base; });
    if (probe == app.base_probes.end()) continue;
    item.installed = probe->installed;
    item.display = probe->display;
    item.login_state = probe->login_state;
    item.login_command = probe->login_command;
    item.install_command = probe->install_command;
  }
  // Until the user moves, the highlight follows what the probes find.
  if (app.picker_kind == PickerKind::Base && !app.picker_cursor_moved)
    app.picker_index = first_usable_base_row(app.picker_items);
}

void on_progress(App& app, agent::events::Progress event, Instant now) {
  app.last_activity = now;
  app.transient_notice = std::move(event.text);
}

}  // namespace tolvar::tui
