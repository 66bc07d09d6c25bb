#pragma once

// The one record behind the terminal UI: everything it shows and remembers
// while it runs. Only the main loop's thread touches it (directly, or
// through the event handler, key handler and screen layout it calls);
// background work reports through channels and never sees it. Parts of the
// UI ask the loop for work by setting the request flags below, which the
// loop takes (reads and resets) at a fixed point of its round.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/events/engine_event.hpp"
#include "agent/state/gate_choice.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_outcome.hpp"
#include "agent/state/trust_ledger.hpp"
#include "agent/state/trust_mode.hpp"
#include "agent/state/user_config.hpp"
#include "i18n/lang.hpp"
#include "tui/app/chat_message.hpp"
#include "tui/app/composer_state.hpp"
#include "tui/app/row_selection.hpp"
#include "tui/app/task_list.hpp"
#include "tui/toolkit/geometry.hpp"

namespace tolvar::tui {

using Instant = std::chrono::steady_clock::time_point;

// What the command line hands the UI.
struct LaunchOptions {
  std::filesystem::path project_root;
  std::string slug;
  std::optional<std::string> model;
};

// The gate a run waits at, as the UI holds it; `None` is "no gate".
enum class UiGate : std::uint8_t { Clarify = 0, DocsConfirm = 1, PreviewConfirm = 2, None = 3 };

UiGate ui_gate(agent::state::Gate gate);
std::optional<agent::state::Gate> state_gate(UiGate gate);

// One row of the plan checklist.
struct PlanRow {
  std::string id;
  std::string title;
  std::string status;  // "pending", "active", "done", "blocked", or as it came
  std::string seat;    // canonical seat name or empty
  bool operator==(const PlanRow&) const = default;
};

// A step handed off as done: (seat, title).
using Handoff = std::pair<std::string, std::string>;

// Phase status in the status line's progress: 0 pending, 1 running, 2 done.
struct PhaseProgress {
  std::uint8_t status = 0;
  std::uint8_t phase = 0;  // index of the phase in pipeline order
  bool operator==(const PhaseProgress&) const = default;
};

// What the last probe found of one base. Login state: 0 logged in, 1 not
// logged in, 2 not installed, 3 unknown.
struct BaseProbeRow {
  std::string base;
  std::string display;
  std::string login_command;
  std::string install_command;
  bool installed = false;
  std::uint8_t login_state = 3;
  bool operator==(const BaseProbeRow&) const = default;
};

// One row of the first-run picker: a base (group 1) or a language (group 0).
struct PickerItem {
  std::string label;
  std::string display;
  std::string login_command;
  std::string install_command;
  std::optional<std::string> base;
  bool installed = false;
  std::uint8_t group = 0;
  std::optional<i18n::Lang> language;
  std::uint8_t login_state = 3;
  bool operator==(const PickerItem&) const = default;
};

// Which list the first-run picker shows.
enum class PickerKind : std::uint8_t { Language, Base };

// What the key handler returns to the loop.
struct Action {
  struct None {};
  struct Consumed {};
  struct Continue { UiGate gate = UiGate::None; };
  struct Submit { std::string text; };
  struct SubmitAlt { std::string text; };
  struct SubmitMarked { std::string text; };
  struct RunText { std::string text; };
  struct RedoPhase { agent::state::Phase phase = agent::state::Phase::Research; };
  struct Chat { std::string text; };
  struct Revise { std::string text; };
  struct Compact {};
  struct Cancel {};
  struct ResetSession {};
  struct ProbeBases {};
  struct Preview { std::string address; std::string command; };
  struct Deploy { std::string target; };
  // One of the program's own subcommands, run off the loop; its output is
  // posted to the transcript, inside `header_key`'s text when one is named.
  struct SelfCommand { std::string command; std::string header_key; };
  struct SetMouseCapture { bool on = true; };
  struct Redraw {};
  struct ResumeRun {};
  struct PickerDone {};
  struct BackendChanged {};

  using Kind = std::variant<None, Consumed, Continue, Submit, SubmitAlt, SubmitMarked, RunText, RedoPhase, Chat, Revise,
                            Compact, Cancel, ResetSession, ProbeBases, Preview, Deploy, SelfCommand, SetMouseCapture,
                            Redraw, ResumeRun, PickerDone, BackendChanged>;
  Kind kind = None{};
};

// The action that asks nothing of the loop.
inline Action none() { return Action{Action::None{}}; }

struct App {
  // Transcript and display.
  std::deque<ChatMessage> transcript;
  bool thinking_active = false;
  std::size_t thinking_entry = 0;
  std::optional<Instant> thinking_since;
  std::string status_line;
  std::optional<std::string> transient_notice;
  bool animations_enabled = true;
  std::uint8_t tick = 0;
  bool terminal_contaminated = false;
  bool mouse_capture = true;
  i18n::Lang lang = i18n::Lang::En;
  agent::state::UserConfig user_config;
  bool show_process_logs = false;
  std::string worker_label;
  std::vector<PickerItem> picker_items;
  std::vector<BaseProbeRow> base_probes;
  PickerKind picker_kind = PickerKind::Language;
  std::size_t picker_index = 0;
  bool picker_cursor_moved = false;  // the user moved the highlight since the picker opened
  std::optional<std::string> picker_notice;
  std::filesystem::path config_path;  // where `user_config` is saved
  bool plan_expanded = false;
  // Rendering state (scroll and search publications).
  bool expand_all = false;  // Ctrl+O: every fold shown open and every cap lifted
  // A new value whenever the reply being streamed may no longer match the
  // settled lines the renderer keeps of it (a new reply, a stream cut off
  // or ended, a replaced transcript); the renderer drops them at its next
  // frame.
  std::uint64_t stream_generation = 0;
  // Chat-area state (anchoring, published rows).
  // The chat area rewrites these on every draw; `row_texts`, `scroll_offset`,
  // `scroll_max` and `viewport_rows` (below, with the keys) belong to it too.
  std::size_t scroll_anchor_max = 0;  // the largest first-shown row index of the last draw
  std::size_t front_cut = 0;          // oldest rows the last draw cut to stay within its row cap
  std::size_t row_count = 0;          // rows the last draw kept
  std::vector<std::uint16_t> transcript_row_offsets;  // per row of `row_texts`: screen cells before its text
  std::vector<bool> transcript_row_continues;         // per row: produced by wrapping the row above
  toolkit::Rect transcript_area;                      // where the rows were last shown
  std::size_t transcript_first_row = 0;               // index in `row_texts` of the top row shown
  std::optional<RowSelection> transcript_selection;  // rows and characters of `row_texts`
  // Input-box and status-row state.
  // The input box rewrites these on every draw (`composer_width`, below, is
  // its wrap width); the keys and the mouse read them between frames.
  toolkit::Rect input_area;             // the box's x, y and width; height = text rows shown
  std::vector<std::string> input_rows;  // the wrapped input rows
  std::uint16_t input_row_inset = 3;    // cells before each row's text (the prompt's width)
  std::uint16_t input_first_row = 0;    // the first wrapped row shown
  std::optional<RowSelection> input_selection;  // wrapped rows and characters of `input_rows`
  // The placeholder's example file: unset until looked for, then a
  // project-relative path or none.
  std::optional<std::optional<std::string>> recent_file;
  // Screen, overlay, popup and panel state.
  std::string workspace_label;     // the title bar's workspace name; empty shows a placeholder
  bool plan_collapsed = false;     // the panel's plan section shows as one line
  bool plan_collapse_set = false;  // set with it by an explicit fold; folds the review section too

  // Input line and keys.
  std::string input;
  std::vector<std::string> input_history;  // the composer's recall list, oldest first
  std::uint16_t composer_width = 0;
  bool key_burst = false;
  bool quit = false;
  bool quit_armed = false;
  bool draft_kept_noted = false;
  // Offline, the requirement the last reply offered to run: Enter on the
  // empty input runs it on the templates, any typed line drops it.
  std::optional<std::string> offered_run;  // the "Esc keeps your draft" notice shows once until the next key
  std::optional<Instant> esc_armed_at;
  std::size_t cursor = 0;  // byte offset into `input`, always on a character boundary
  // Composer state (line editor, history, overlays, kill ring).
  std::vector<std::filesystem::path> attachments;  // image chip k stands for entry k-1
  std::vector<std::string> pastes;                 // the texts of the paste chips, in paste order
  std::vector<UndoSnapshot> undo_stack;            // newest last, at most 50
  std::vector<UndoSnapshot> redo_stack;
  std::optional<Instant> last_snapshot_at;         // edits closer than 250 ms share a snapshot
  std::deque<std::string> kill_ring;               // newest first, at most 10
  KillDirection last_kill = KillDirection::None;
  bool yank_active = false;
  std::size_t yank_start = 0;  // byte offset of the yanked text in `input`
  std::size_t yank_len = 0;    // its length in bytes
  std::size_t yank_index = 0;  // its entry in `kill_ring`
  std::optional<std::size_t> history_index;  // the `input_history` entry shown while browsing
  std::optional<std::string> history_draft;  // the composer text browsing started from
  std::uint64_t submit_count = 0;            // recorded submissions since start-up
  std::optional<HistorySearch> history_search;
  std::optional<TranscriptSearch> transcript_search;
  std::vector<std::string> row_texts;  // plain text of every transcript row, top first (the renderer fills it)
  std::size_t scroll_offset = 0;       // transcript rows above the bottom; 0 follows the newest line
  std::size_t scroll_max = 0;          // set by the renderer
  std::size_t viewport_rows = 0;       // transcript rows on screen, set by the renderer
  bool rewind_armed = false;           // the first Esc of an edit-and-resend pair was seen
  bool help_open = false;
  std::uint16_t help_scroll = 0;
  std::uint16_t help_scroll_max = 0;  // set by the renderer
  bool greeted = false;
  std::optional<std::string> picker_blocked_once;  // base whose login warning was shown once

  // Completion popups.
  // Project files offered by the @-mention popup, listed on first use.
  mutable std::optional<std::vector<std::string>> mention_files;
  std::size_t palette_sel = 0;
  std::size_t mention_sel = 0;
  bool mention_dismissed = false;

  // Chat and session.
  // The conversation: `chat_messages` is what turns send to the base (the
  // newest 64 unless a compaction is in flight), `chat_log` the whole of it,
  // saved as `.tolvar/chat/<chat_id>.json`.
  std::string chat_id;
  std::vector<Message> chat_messages;
  std::vector<Message> chat_log;
  std::deque<std::string> chat_queue;
  std::deque<std::string> queued_messages;
  std::optional<std::string> pending_steer;
  std::optional<std::string> last_prompt;
  std::optional<std::string> retry_prompt;
  std::optional<std::string> backend;
  std::string model;
  bool model_known = false;
  std::optional<std::uint64_t> context_window;
  std::uint64_t tokens_total = 0;
  std::uint64_t context_tokens = 0;
  bool compact_nudged = false;
  std::optional<std::string> base_session_id;
  bool resume_pending = false;  // resume `base_session_id` (a restored chat's) on the next turn
  bool conversation_started = false;
  bool session_restart = false;
  bool setup_done = false;
  bool setup_reopened = false;  // the set-up was opened again from the chat: Esc at its first step goes back there
  bool compacting = false;
  std::uint32_t compact_failures = 0;
  std::uint32_t compact_failure_cap = 3;
  std::uint64_t compact_generation = 0;
  // Chat-turn state (the base session, approvals, the turn watchdog).

  // Run and turn state.
  bool agentic_in_flight = false;
  bool awaiting_turn_result = false;
  bool stopping = false;
  bool restart_after_turn = false;
  bool build_completed = false;
  std::optional<Instant> build_started;
  std::optional<Instant> run_started;
  std::optional<Instant> phase_started;
  std::optional<Instant> last_activity;
  std::string requirement;
  std::string slug;
  std::filesystem::path project_root;
  bool run_live = false;
  // A run block's worker is working: set by the loop as it starts one and
  // cleared only when that worker's end arrives, after every event it sent.
  bool run_block_working = false;
  bool delivered = false;  // the run reached its end (judged or not: see `run_outcome`)
  // How the last run ended, as its road recorded it; every view renders this.
  std::optional<agent::state::RunOutcome> run_outcome;
  bool aborted = false;
  bool text_streaming = false;
  bool tool_running = false;
  bool install_running = false;
  std::vector<PhaseProgress> phase_progress;
  TaskList tasks;  // its `seq` is the task counter
  std::vector<PlanRow> plan_rows;
  std::vector<agent::events::CriticVerdict> review_verdicts;
  std::vector<Handoff> handoffs;
  UiGate active_gate = UiGate::None;
  UiGate auto_approved_gate = UiGate::None;
  std::optional<agent::state::GateChoice> gate_choice;
  std::size_t gate_choice_cursor = 0;
  std::optional<std::string> tool_batch_name;
  std::uint32_t tool_batch_count = 0;
  std::optional<std::string> last_intent_class;
  bool review_round_open = false;
  agent::state::TrustLedger trust_ledger;
  bool bell_enabled = false;
  bool bell_pending = false;
  std::uint64_t bell_count = 0;
  // Labels of the phase-start checkpoints the loop is to commit off its own
  // thread; it takes them after the event that asked for them.
  std::vector<std::string> pending_checkpoints;

  // Trust.
  std::optional<agent::state::TrustMode> trust_override;
  std::optional<bool> auto_approve_choice;
  std::uint8_t config_auto_approve = 3;  // 3 not read, 1 false, 2 true

  // Slash-command state (queued submissions, pages, links, selection copy).
  // The text of a knowledge file the program carries, by its path under
  // `knowledge/`; set at launch (empty: none carried).
  std::function<std::optional<std::string>(std::string_view path)> shipped_knowledge;
  // A read-only text page over the transcript; Esc closes it.
  struct TextPage {
    std::string title;
    std::vector<std::string> lines;
    std::size_t scroll = 0;
    std::size_t max_scroll = 0;
    bool operator==(const TextPage&) const = default;
  };
  std::optional<TextPage> page;
  // A Ctrl+click opened (or tried) a link; the loop swallows that press's drag and release.
  bool link_click = false;
  bool native_copy_hint_shown = false;

  // Mouse selection (written by the selection code; the loop only routes by them).
  bool transcript_selecting = false;  // the current left press started a transcript selection
  bool drag_active = false;           // a left drag outside the input box is under way
  bool input_selecting = false;       // a left drag that began on the input text is under way
  std::optional<toolkit::Position> last_drag_pos;  // the cell of the latest press or drag

  // Work-command state (run family, plan steering, tasks, checkpoints, trust, deploy).
  // Whether the loop's preview dev server is running; the loop sets it
  // (unset reads as not running).
  std::function<bool()> preview_is_running;
  // Ends the loop's preview dev server with its whole process group; true
  // when one was running. The loop sets it (unset: none can run).
  std::function<bool()> stop_preview;
  // The guide for host agents that the program carries, shown by `/spec`; set
  // at launch (empty: none carried). `host_spec_in` holds its translation per
  // language (indexed by `i18n::Lang`); `/spec` shows the one of the UI's
  // language when there is one, so a later /lang is followed too.
  std::string_view host_spec;
  std::array<std::string_view, 3> host_spec_in{};
  // Page-command state (inspect pages).
};

}  // namespace tolvar::tui
