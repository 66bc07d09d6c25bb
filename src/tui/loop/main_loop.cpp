#include "tui/loop/main_loop.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "agent/pipeline/runner_factory.hpp"
#include "agent/quality/checkpoints.hpp"
#include "agent/road/road.hpp"
#include "core/env.hpp"
#include "core/error.hpp"
#include "core/switches.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "host/floor_notices.hpp"
#include "i18n/catalog.hpp"
#include "platform/child_groups.hpp"
#include "tui/app/build_card.hpp"
#include "tui/app/chat_record.hpp"
#include "tui/app/gate_cards.hpp"
#include "tui/app/run_control.hpp"
#include "tui/app/run_events.hpp"
#include "tui/app/status_line.hpp"
#include "tui/app/transcript.hpp"
#include "tui/app/turn_results.hpp"
#include "tui/background/background_task.hpp"
#include "tui/chat/chat_slots.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/link_open.hpp"
#include "tui/commands/selection_copy.hpp"
#include "tui/commands/ship_commands.hpp"
#include "tui/composer/chips.hpp"
#include "tui/composer/key_handler.hpp"
#include "tui/composer/mouse_selection.hpp"
#include "tui/input/report_filter.hpp"
#include "tui/loop/key_burst.hpp"
#include "tui/loop/pause_keys.hpp"
#include "tui/loop/redraw_policy.hpp"
#include "tui/preview/preview_server.hpp"
#include "tui/render/screen.hpp"
#include "tui/render/text_measure.hpp"
#include "tui/run/run_bridge.hpp"
#include "tui/services/clipboard_copy.hpp"
#include "tui/services/env_reader.hpp"
#include "tui/services/terminal_env.hpp"
#include "tui/toolkit/paragraph.hpp"

namespace tolvar::tui {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace events = agent::events;
namespace pipeline = agent::pipeline;
using agent::state::Phase;

constexpr auto kTick = 80ms;
constexpr std::uint64_t kDefaultResumeGapSecs = 5;
constexpr auto kSyncQueryWait = 250ms;
constexpr std::size_t kEventBatch = 128;
constexpr std::uint32_t kInputErrorLimit = 8;
constexpr std::string_view kSyncQuery = "\x1b[?2026$p";

// Idle time after which the next input re-asserts the terminal modes:
// TOLVAR_RESUME_GAP_SECS, trimmed; unset, unreadable or 0 give 5 s.
std::chrono::seconds resume_gap_from(const EnvReader& env) {
  const std::optional<std::string> value = env("TOLVAR_RESUME_GAP_SECS");
  const std::optional<std::uint64_t> secs = value ? env::parse_u64(text::trim(*value)) : std::nullopt;
  return std::chrono::seconds(secs && *secs > 0 ? *secs : kDefaultResumeGapSecs);
}

// A run block's worker ended. It comes through the same inbox as the
// block's events, sent from the worker's thread after its body, so it always
// follows every event the block sent.
struct RunBlockEnded {
  std::uint64_t block = 0;
};
using LoopEvent = std::variant<events::EngineEvent, RunBlockEnded>;

enum Source : std::size_t { kTurnResult, kCompaction, kEvent, kInput, kCancelDrain, kTickSource, kClose, kFrame, kSources };

class Loop {
 public:
  Loop(const LaunchOptions& options, App& app, LoopParts parts)
      : options_(options),
        app_(app),
        control_(parts.control),
        terminal_(parts.terminal),
        close_(parts.close),
        env_(std::move(parts.env)),
        starters_(std::move(parts.starters)),
        drain_limit_(parts.drain_limit),
        on_cycle_(std::move(parts.on_cycle)),
        waker_(std::make_shared<const platform::WakeFd>()),
        events_(waker_),
        turns_(waker_),
        compactions_(waker_),
        sink_([sender = events_.sender()](events::EngineEvent event) { sender.send(LoopEvent(std::move(event))); }),
        run_slot_(std::make_shared<agent::road::ParkedSession>()),
        redraw_(Clock::now(), synchronized_output_by_identity(env_)),
        resume_gap_(resume_gap_from(env_)) {
    if (!parts.input) throw Error("the terminal UI has no input source");
    input_ = parts.input(waker_callback());
    const Instant now = Clock::now();
    next_tick_ = now;
    last_input_ = now;
    // Only a terminal read as a byte stream can answer; an answer that
    // cannot be asked for is not waited for.
    if (input_->answers_sync_query() && control_.write_raw(kSyncQuery)) sync_query_deadline_ = now + kSyncQueryWait;
    // `/preview` asks whether the dev server runs; the answer goes with the loop.
    app_.preview_is_running = [this] {
      std::lock_guard lock(preview_.mutex);
      return preview_.server.has_value();
    };
    app_.stop_preview = [this] { return stop_preview_server(preview_); };
    // What the governance floor tells the user (the kernel floor off, a file
    // the watch put back) arrives from the base's threads; it becomes a
    // system notice in the transcript through the event inbox, since any
    // write to standard error would garble the screen. A copy of each is
    // printed once the screen is restored, with what the wind-down tells.
    host::set_floor_notice_sink([sender = events_.sender()](std::string_view line) {
      sender.send(LoopEvent(events::EngineEvent{events::Log{std::string(line)}}));
    });
    host::keep_copies_of_floor_notices();
  }
  ~Loop() {
    // A loop left by an error winds down here.
    wind_down();
    // From here on the lines are kept for the restored screen: the inbox dies with the loop.
    host::keep_floor_notices_for_later();
    app_.preview_is_running = nullptr;
    app_.stop_preview = nullptr;
  }

  void run() {
    // The picker and the status row show what the probe finds.
    if (starters_.probe_bases) keep_in_background(starters_.probe_bases(sink_));
    // With the base already chosen its chat session opens now, beside the
    // first frames, so the first line finds it ready.
    if (app_.setup_done && starters_.preload_chat_session) {
      if (auto preload = starters_.preload_chat_session(app_)) keep_in_background(std::move(*preload));
    }
    while (!app_.quit) {
      if (on_cycle_) on_cycle_(app_);
      draw_if_due();
      handle(wait_for_source());
    }
    exit_sequence();
  }

 private:
  // ---- drawing -------------------------------------------------------------

  void draw_if_due() {
    const Instant now = Clock::now();
    if (sync_query_deadline_) {
      // The wait ends first: an answer that turns up after it is not taken,
      // however late the loop comes round to look.
      if (now >= *sync_query_deadline_) {
        sync_query_deadline_.reset();
      } else if (const auto answer = input_->take_sync_output_answer()) {
        redraw_.confirm_sync_output(*answer == input::SyncOutputAnswer::Supported);
        sync_query_deadline_.reset();
      }
    }
    // The composer's rows as the input box wraps them.
    const std::uint16_t rows = app_.input.empty() ? 0 : wrapped_rows(app_.input, std::max<std::uint16_t>(app_.composer_width, 1));
    const auto decision = redraw_.before_wait(app_, app_is_live(app_, continuous_run_), rows, now);
    if (!decision.draw) return;
    terminal_.set_synchronized_output(redraw_.sync_output());
    if (decision.full_repaint || redraw_.sync_confirmed()) terminal_.clear();
    terminal_.draw([this](toolkit::Frame& frame) { draw_frame(frame, app_, view_cache_); });
    if (std::exchange(app_.bell_pending, false)) {
      app_.terminal_contaminated = true;
      (void)control_.write_raw("\x07");
    }
    redraw_.drawn(Clock::now());
  }

  // ---- waiting -------------------------------------------------------------

  std::array<bool, kSources> ready_sources(Instant now) {
    std::array<bool, kSources> ready{};
    ready[kTurnResult] = turns_.has_items();
    ready[kCompaction] = compactions_.has_items();
    ready[kEvent] = events_.has_items();
    if (!pending_input_ && !input_ended_) pending_input_ = input_->poll();
    ready[kInput] = pending_input_.has_value();
    ready[kCancelDrain] = cancel_drain_.valid() && (cancel_drain_.finished() || (cancel_deadline_ && now >= *cancel_deadline_));
    ready[kTickSource] = now >= next_tick_;
    if (!close_pending_) close_pending_ = close_.take();
    ready[kClose] = close_pending_;
    const auto frame_due = redraw_.frame_due();
    ready[kFrame] = frame_due && now >= *frame_due;
    return ready;
  }

  Source wait_for_source() {
    for (;;) {
      const Instant now = Clock::now();
      const auto ready = ready_sources(now);
      if (const auto picked = pick_ready(ready, dice_.roll(kSources))) return static_cast<Source>(*picked);
      Instant until = next_tick_;
      if (cancel_deadline_ && cancel_drain_.valid()) until = std::min(until, *cancel_deadline_);
      if (const auto frame_due = redraw_.frame_due()) until = std::min(until, *frame_due);
      wait_for_wake(*waker_, close_.fd(), until);
    }
  }

  void handle(Source source) {
    switch (source) {
      case kTurnResult: on_turn_result(); break;
      case kCompaction: on_compaction_result(); break;
      case kEvent: on_event_batch(); break;
      case kInput: on_input(); break;
      case kCancelDrain: on_cancel_drain_end(); break;
      case kTickSource: on_tick(); break;
      case kClose: on_close(); break;
      case kFrame:
      case kSources: break;  // the frame is drawn by the next cycle
    }
  }

  // ---- background work -----------------------------------------------------

  std::function<void()> waker_callback() const {
    return [waker = waker_] { waker->wake(); };
  }

  agent::pipeline::RunnerConfig run_options(std::string requirement) {
    agent::pipeline::RunnerConfig config;
    config.project_root = options_.project_root;
    config.slug = app_.slug;
    config.requirement = std::move(requirement);
    config.backend = selected_backend(app_).value_or("");
    config.design_system = app_.user_config.design_system.value_or("");
    config.seed_template = app_.user_config.seed_template.value_or("");
    config.trust = effective_trust_tier(app_);
    config.strict_coverage = env_("TOLVAR_STRICT_COVERAGE") == "1";
    return config;
  }

  // `is_run`: the task is a run or a build (a chat turn or an offline quick
  // edit is not), so stopping it at exit tells the user the run was stopped.
  void follow(BackgroundTask task, bool is_run) {
    task_ = std::move(task);
    followed_is_run_ = is_run;
  }

  // Work nobody waits for. The ones that ended are joined here, so a long
  // session does not pile up the threads of every checkpoint and compaction.
  void keep_in_background(BackgroundTask task) {
    if (!task.valid()) return;
    std::erase_if(background_, [](const BackgroundTask& kept) { return kept.finished(); });
    background_.push_back(std::move(task));
  }

  // A run block is working from its start until its worker's end arrives:
  // the App never reads a block as over while its worker may still send.
  // Only the newest block's end settles the run; an older one's is stale.
  TaskEnd begin_run_block() {
    const std::uint64_t block = ++run_blocks_;
    app_.run_block_working = true;
    return [sender = events_.sender(), block] { sender.send(LoopEvent(RunBlockEnded{block})); };
  }

  void start_continuous(agent::pipeline::RunnerConfig config, Phase start) {
    TaskEnd on_end = begin_run_block();
    follow(starters_.session_block(agent::road::SessionBlockRequest{std::move(config), start}, run_slot_, sink_,
                                   std::move(on_end)),
           true);
  }

  void start_block(agent::pipeline::RunnerConfig config, agent::pipeline::Block block) {
    TaskEnd on_end = begin_run_block();
    follow(starters_.phase_block(agent::road::PhaseBlockRequest{std::move(config), block}, sink_, std::move(on_end)),
           true);
  }

  void start_director_build(const std::string& text, bool marked) {
    continuous_run_ = false;
    const Instant now = Clock::now();
    app_.agentic_in_flight = true;
    app_.build_started = now;
    app_.last_activity.reset();
    app_.tool_running = false;
    app_.awaiting_turn_result = true;
    app_.restart_after_turn = true;
    app_.requirement = text;
    track_task(app_, text, timefmt::unix_seconds_now(), now);
    DirectorBuildRequest request;
    request.config = run_options(text);
    request.auto_approve = request.config.trust == agent::state::TrustMode::Auto;
    request.marked = marked;
    request.history = app_.chat_messages;
    follow(starters_.director_build(std::move(request), sink_, turn_reply(), waker_callback()), true);
  }

  TurnReply turn_reply() const {
    return [turns = turns_.sender()](TurnResult result) { turns.send(std::move(result)); };
  }

  void start_chat(const std::string& text) {
    continuous_run_ = false;
    app_.agentic_in_flight = true;
    app_.build_started = Clock::now();
    app_.awaiting_turn_result = true;
    app_.restart_after_turn = false;
    app_.requirement = text;
    app_.last_prompt = text;
    ChatTurnRequest request;
    request.text = text;
    request.history = app_.chat_messages;
    request.project_root = options_.project_root;
    request.backend = selected_backend(app_);
    request.base_session_id = app_.base_session_id;
    request.continue_session = app_.conversation_started || (request.backend && app_.build_completed);
    request.trust = effective_trust_tier(app_);
    request.lang = app_.lang;
    follow(starters_.chat_turn(std::move(request), sink_, turn_reply(), waker_callback()), false);
  }

  void start_compaction(std::size_t fold) {
    app_.compacting = true;
    CompactionRequest request;
    request.backend = selected_backend(app_);
    request.project_root = options_.project_root;
    const auto folded = static_cast<std::ptrdiff_t>(std::min(fold, app_.chat_messages.size()));
    request.messages.assign(app_.chat_messages.begin(), app_.chat_messages.begin() + folded);
    request.generation = app_.compact_generation;
    CompactionReply reply = [results = compactions_.sender()](CompactionResult result) {
      results.send(std::move(result));
    };
    keep_in_background(starters_.compaction(std::move(request), std::move(reply), waker_callback()));
  }

  void end_session_in_background(std::unique_ptr<host::session::BaseSession> session) {
    if (!session) return;
    std::shared_ptr<host::session::BaseSession> owned(std::move(session));
    keep_in_background(BackgroundTask::start([owned](std::stop_token) { owned->end(); }));
  }

  void release_parked_run_session() {
    std::unique_lock lock(run_slot_->mutex, std::try_to_lock);
    if (lock.owns_lock()) end_session_in_background(std::move(run_slot_->session));
  }

  void discard_stale_reports() {
    while (events_.try_take()) {
    }
    while (turns_.try_take()) {
    }
  }

  // ---- events and results --------------------------------------------------

  // A checkpoint runs git: off the UI thread, one task at a time.
  void run_queued_checkpoints() {
    if (app_.pending_checkpoints.empty()) return;
    std::vector<std::string> labels = std::exchange(app_.pending_checkpoints, {});
    keep_in_background(BackgroundTask::start([root = options_.project_root, labels = std::move(labels)](std::stop_token) {
      for (const std::string& label : labels) (void)agent::quality::create_checkpoint(root, label);
    }));
  }

  void apply_loop_event(LoopEvent event) {
    if (auto* ended = std::get_if<RunBlockEnded>(&event)) {
      if (ended->block != run_blocks_) return;
      settle_run_block(app_);
      pipeline_status_line(app_, Clock::now());
      return;
    }
    apply_with_handoffs(std::get<events::EngineEvent>(std::move(event)));
  }

  void apply_with_handoffs(events::EngineEvent event) {
    const bool delivered_before = app_.delivered;
    apply_agent_event(app_, std::move(event), Clock::now());
    run_queued_checkpoints();
    if (!delivered_before && app_.delivered) {
      if (const auto target = build_preview_target(app_)) start_preview(*target, false);
    }
    if (continuous_run_ && (app_.delivered || app_.aborted)) {
      release_parked_run_session();
      continuous_run_ = false;
    }
    if (const UiGate gate = std::exchange(app_.auto_approved_gate, UiGate::None); gate != UiGate::None) {
      app_.active_gate = UiGate::None;
      continue_after(gate, run_options(app_.requirement));
    }
    if (auto steer = std::exchange(app_.pending_steer, std::nullopt)) {
      sink_.emit(events::Log{i18n::t_args_in(app_.lang, "ui_log.queued_steer", {*steer})});
      revise(*steer);
    }
  }

  void continue_after(UiGate gate, agent::pipeline::RunnerConfig config) {
    if (continuous_run_) {
      start_continuous(std::move(config), gate == UiGate::DocsConfirm ? Phase::Spec : Phase::Backend);
    } else {
      const std::optional<agent::state::Gate> approved = state_gate(gate);
      start_block(std::move(config), pipeline::block::AfterGate{approved.value_or(agent::state::Gate::DocsConfirm)});
    }
  }

  void revise(const std::string& text) {
    const UiGate gate = std::exchange(app_.active_gate, UiGate::None);
    app_.gate_choice.reset();
    auto config = run_options(app_.requirement + "\n\n## Revision request\n" + text);
    if (continuous_run_) {
      start_continuous(std::move(config), gate == UiGate::PreviewConfirm ? Phase::Spec : Phase::Research);
    } else {
      // The revised requirement goes through the block that wrote what the gate shows.
      if (gate == UiGate::Clarify) {
        start_block(std::move(config), pipeline::block::Clarify{});
      } else if (gate == UiGate::PreviewConfirm) {
        start_block(std::move(config), pipeline::block::AfterGate{agent::state::Gate::DocsConfirm});
      } else {
        start_block(std::move(config), pipeline::block::Initial{});
      }
    }
  }

  void on_event_batch() {
    redraw_.mark_frame_pending();
    for (std::size_t applied = 0; applied < kEventBatch; ++applied) {
      auto event = events_.try_take();
      if (!event) break;
      apply_loop_event(std::move(*event));
    }
  }

  void on_turn_result() {
    redraw_.mark_frame_pending();
    auto result = turns_.try_take();
    if (!result) return;
    while (auto event = events_.try_take()) apply_loop_event(std::move(*event));
    const bool succeeded = std::holds_alternative<TurnSucceeded>(*result);
    const TurnClosed closed = apply_turn_result(app_, std::move(*result), Clock::now());
    if (closed.build_card_due) {
      if (const auto target = push_build_complete_card(app_)) start_preview(*target, false);
    }
    if (closed.restart_session && starters_.restart_chat_session) {
      for (BackgroundTask& task : starters_.restart_chat_session(app_)) keep_in_background(std::move(task));
    }
    if (!app_.chat_queue.empty()) {
      std::string next = std::move(app_.chat_queue.front());
      app_.chat_queue.pop_front();
      start_chat(next);
    }
    if (succeeded) {
      if (const auto fold = auto_compaction_fold(app_)) start_compaction(*fold);
    }
  }

  void on_compaction_result() {
    redraw_.mark_frame_pending();
    if (auto result = compactions_.try_take()) apply_compaction_result(app_, std::move(*result));
  }

  void on_cancel_drain_end() {
    redraw_.mark_dirty();
    cancel_drain_ = BackgroundTask();
    cancel_deadline_.reset();
    if (continuous_run_) {
      release_parked_run_session();
      continuous_run_ = false;
    }
    discard_stale_reports();
    app_.stopping = false;
    cancel_run(app_, Clock::now());
  }

  void on_tick() {
    next_tick_ += kTick;
    control_.keep_signal_keys_off();
    // A key the report filter held (a lone Esc) reaches the composer at the
    // first tick with no more input waiting: keys already queued decide it.
    if (report_filter_.holding() && !pending_input_) {
      redraw_.mark_dirty();
      for (const input::KeyPress& key : report_filter_.flush()) on_key(key, Clock::now());
    }
    const bool running_task = std::any_of(app_.tasks.tasks.begin(), app_.tasks.tasks.end(),
                                          [](const Task& task) { return task.status == TaskStatus::Running; });
    const bool animate = app_.agentic_in_flight || continuous_run_ || app_.tool_running ||
                         (app_.run_live && !app_.delivered && !app_.aborted) || app_.awaiting_turn_result ||
                         running_task || app_.stopping;
    if (!animate) return;
    redraw_.mark_dirty();
    ++app_.tick;
    pipeline_status_line(app_, Clock::now());
  }

  void on_close() {
    close_pending_ = false;
    save_current_chat(app_);
    control_.write_restore_sequence();
    app_.quit = true;
  }

  // ---- input ---------------------------------------------------------------

  void on_input() {
    redraw_.mark_dirty();
    auto item = std::exchange(pending_input_, std::nullopt);
    if (!item) return;
    if (std::holds_alternative<InputEnded>(*item)) {
      input_ended_ = true;
      return;
    }
    if (std::holds_alternative<InputError>(*item)) {
      // A terminal that keeps failing is given up; the UI still draws and
      // applies events.
      if (++input_errors_ >= kInputErrorLimit) input_ended_ = true;
      return;
    }
    input_errors_ = 0;
    input::TerminalEvent* event = &std::get<input::TerminalEvent>(*item);
    const Instant now = Clock::now();
    if (now - last_input_ >= resume_gap_) {
      control_.enter_terminal_mode(app_.mouse_capture);
      app_.terminal_contaminated = true;
    }
    last_input_ = now;
    std::visit(
        [&](auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, input::FocusGained>) {
            app_.terminal_contaminated = true;
          } else if constexpr (std::is_same_v<T, input::Resize>) {
            redraw_.note_resize(now);
            app_.terminal_contaminated = true;
          } else if constexpr (std::is_same_v<T, input::Paste>) {
            const std::string before = app_.input;
            key_burst_.paste();
            handle_paste(app_, value.text, now);
            if (!redraw_.sync_output() && app_.input != before) redraw_.note_input_change(now);
          } else if constexpr (std::is_same_v<T, input::KeyPress>) {
            // A report split into keys by a slow link never reaches the composer.
            for (const input::KeyPress& key : report_filter_.filter(value)) on_key(key, now);
          } else if constexpr (std::is_same_v<T, input::MousePress>) {
            if (std::optional<std::string> copied = handle_mouse(app_, value, open_with_default_program)) {
              deliver_copy(std::move(*copied));
            }
          }
        },
        *event);
  }

  void on_key(const input::KeyPress& key, Instant now) {
    const std::optional<std::string> snapshot = redraw_.sync_output() ? std::nullopt : std::optional(app_.input);
    app_.key_burst = key_burst_.key(now);
    if (answer_approval_key(key)) return;
    Action action = handle_key(app_, key, now);
    if (snapshot && *snapshot != app_.input) redraw_.note_input_change(now);
    act(std::move(action), now);
    publish_trust_tier();
    pipeline_status_line(app_, now);
  }

  // While a chat turn waits for the user's word on an action, y allows, n or
  // Esc denies, Ctrl+C goes on as always and every other key is swallowed.
  bool answer_approval_key(const input::KeyPress& key) {
    chat::PendingApprovalHolder& approval = *starters_.chat.shared.pending_approval;
    if (!approval.pending()) return false;
    switch (pause_key(key)) {
      case PauseKey::Allow: (void)chat::answer_pending_approval(approval, false); return true;
      case PauseKey::Deny: (void)chat::answer_pending_approval(approval, true); return true;
      case PauseKey::Swallow: return true;
      case PauseKey::PassOn: break;
    }
    return false;
  }

  // Running turns read the tier in force; a switch to auto releases a pause
  // that auto would have allowed unasked.
  void publish_trust_tier() {
    const agent::state::TrustMode tier = effective_trust_tier(app_);
    starters_.chat.live_trust->store(static_cast<std::uint8_t>(tier));
    if (tier == agent::state::TrustMode::Auto) (void)starters_.chat.shared.pending_approval->allow_if_auto_would();
  }

  void act(Action action, Instant now) {
    std::visit(
        [&](auto& a) {
          using T = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<T, Action::Continue>) {
            continue_after(a.gate, run_options(app_.requirement));
          } else if constexpr (std::is_same_v<T, Action::Submit> || std::is_same_v<T, Action::SubmitAlt> ||
                               std::is_same_v<T, Action::SubmitMarked>) {
            submit(a.text, std::is_same_v<T, Action::SubmitMarked>);
          } else if constexpr (std::is_same_v<T, Action::RunText>) {
            track_task(app_, a.text, timefmt::unix_seconds_now(), now);
            start_block(run_options(a.text), pipeline::block::Light{});
          } else if constexpr (std::is_same_v<T, Action::RedoPhase>) {
            start_block(run_options(app_.requirement), pipeline::block::Redo{a.phase});
          } else if constexpr (std::is_same_v<T, Action::Chat>) {
            start_chat(a.text);
          } else if constexpr (std::is_same_v<T, Action::Revise>) {
            sink_.emit(events::Log{i18n::t_args_in(app_.lang, "ui_log.user_revision", {a.text})});
            revise(a.text);
          } else if constexpr (std::is_same_v<T, Action::Compact>) {
            if (app_.compacting) return;
            const std::size_t n = app_.chat_messages.size();
            const std::size_t fold = n - std::min<std::size_t>(n, 4);
            if (fold >= 2) start_compaction(fold);
          } else if constexpr (std::is_same_v<T, Action::Cancel>) {
            cancel(now);
          } else if constexpr (std::is_same_v<T, Action::SetMouseCapture>) {
            control_.set_mouse_capture(a.on);
            app_.terminal_contaminated = true;
          } else if constexpr (std::is_same_v<T, Action::Redraw>) {
            app_.terminal_contaminated = true;
          } else if constexpr (std::is_same_v<T, Action::Preview>) {
            start_preview(PreviewTarget{a.address, a.command}, true);
          } else if constexpr (std::is_same_v<T, Action::ProbeBases>) {
            if (starters_.probe_bases) keep_in_background(starters_.probe_bases(sink_));
          } else if constexpr (std::is_same_v<T, Action::BackendChanged> || std::is_same_v<T, Action::PickerDone>) {
            // The chat session belongs to the base it was opened for.
            end_session_in_background(chat::session_of(starters_.chat.shared.slot->take()));
            if (starters_.preload_chat_session) {
              if (auto preload = starters_.preload_chat_session(app_)) keep_in_background(std::move(*preload));
            }
          } else if constexpr (std::is_same_v<T, Action::ResetSession>) {
            reset_chat_session();
          } else if constexpr (std::is_same_v<T, Action::ResumeRun>) {
            // The saved run goes on through the same path as a new one; the
            // pipeline picks up its state from the workspace.
            submit(app_.requirement, false);
          } else if constexpr (std::is_same_v<T, Action::Deploy>) {
            // Nobody waits for a deploy: it reports through events.
            keep_in_background(
                start_deploy_task(a.target, options_.project_root, sink_, app_.lang, waker_callback()));
          } else if constexpr (std::is_same_v<T, Action::SelfCommand>) {
            keep_in_background(start_self_command_task(a, options_.project_root, sink_, app_.lang, waker_callback()));
          }
        },
        action.kind);
  }

  // A copied selection goes to the desktop's clipboard; over SSH, or with no
  // clipboard tool and display, the terminal is asked to take it.
  void deliver_copy(std::string text) {
    if (is_ssh_session(env_) || !desktop_clipboard_reachable(env_)) {
      (void)control_.write_raw(clipboard_bytes(text, is_tmux(env_)));
      app_.terminal_contaminated = true;
      return;
    }
    copy_to_clipboard(std::move(text));
  }

  // The dev server of the project; only `/preview` opens the browser, a
  // start after a delivery or a chat build leaves it to the user.
  void start_preview(const PreviewTarget& target, bool open_browser) {
    PreviewOptions preview{target.url, target.command, options_.project_root, open_browser};
    keep_in_background(start_preview_server(preview_, sink_, preview, [](std::string_view url) {
      return !open_with_default_program(std::string(url)).has_value();
    }));
  }

  // A fresh chat session: the parked one ends in the background, a pending
  // question is dropped, and the next session is preloaded.
  void reset_chat_session() {
    app_.session_restart = false;
    end_session_in_background(chat::session_of(starters_.chat.shared.slot->take()));
    starters_.chat.shared.pending_ask->clear();
    if (starters_.preload_chat_session) {
      if (auto preload = starters_.preload_chat_session(app_)) keep_in_background(std::move(*preload));
    }
  }

  void submit(const std::string& text, bool marked) {
    // The same choice of road as the command line's `run`.
    const agent::road::Road road = agent::road::choose_road({.has_base = selected_backend(app_).has_value(),
                                                             .legacy_pipeline = switches::legacy_pipeline_enabled(),
                                                             .continuous_mode = switches::continuous_enabled(),
                                                             .continuous_flag = false});
    if (road == agent::road::Road::Director) {
      start_director_build(text, marked);
      return;
    }
    app_.requirement = text;
    continuous_run_ = road == agent::road::Road::Continuous;
    if (continuous_run_) {
      start_continuous(run_options(text), Phase::Research);
    } else {
      start_block(run_options(text), pipeline::block::Clarify{});
    }
  }

  void cancel(Instant now) {
    chat::clear_pending_approval(*starters_.chat.shared.pending_approval);
    if (task_.valid()) {
      task_.request_stop();
      cancel_drain_ = std::move(task_);
      cancel_deadline_ = now + drain_limit_;
      app_.agentic_in_flight = true;
      app_.stopping = true;
      app_.build_started = now;
      push_message(app_, ChatRole::System, std::string(i18n::t_in(app_.lang, "status.stopping")));
      return;
    }
    if (continuous_run_) {
      release_parked_run_session();
      continuous_run_ = false;
    }
    discard_stale_reports();
    cancel_run(app_, now);
  }

  // ---- exit ----------------------------------------------------------------

 public:
  // Every way out of the loop ends here, a draw that failed included: what
  // the loop started is asked to stop, and the sessions it parked are ended.
  // Work that has not ended within the drain limit loses its children (every
  // process group the program started is killed, which ends any wait on
  // them) and is given the limit once more. A task still running after that
  // is left to the caller, who must then leave without running the
  // program's static destructors (see `running_task_count`). Idempotent.
  void wind_down() noexcept {
    if (std::exchange(wound_down_, true)) return;
    try {
      stop_preview_server(preview_);
    } catch (...) {
    }
    try {
      chat::clear_pending_approval(*starters_.chat.shared.pending_approval);
    } catch (...) {
    }
    run_was_working_ = followed_is_run_ && task_.valid() && !task_.finished();
    request_stop_of_every_task();
    try {
      end_parked_sessions();
    } catch (...) {
      // Ending a session only tidies; the groups below go in any case.
    }
    try {
      if (wait_for_every_task(Clock::now() + drain_limit_)) return;
      platform::end_child_groups();
      request_stop_of_every_task();  // a session's end started above stops too
      (void)wait_for_every_task(Clock::now() + drain_limit_);
    } catch (...) {
    }
  }

  // True when a run or build was still working as the loop wound down.
  bool run_was_working() const noexcept { return run_was_working_; }

 private:
  // The sessions a run or the chat parked are ended beside each other.
  void end_parked_sessions() {
    if (continuous_run_) {
      std::unique_lock lock(run_slot_->mutex, std::try_to_lock);
      if (lock.owns_lock() && run_slot_->session) end_session_in_background(std::move(run_slot_->session));
    }
    end_session_in_background(chat::session_of(starters_.chat.shared.slot->take()));
  }

  // A quit (a key or a command) or a close (a hang-up or termination) on the
  // way out: the chat is saved first, then everything is wound down.
  void exit_sequence() {
    save_current_chat(app_);
    // What the sessions' ends tell (an import's lines among them) comes
    // after the last frame: kept for the screen's restore to print.
    host::keep_floor_notices_for_later();
    wind_down();
  }

  const LaunchOptions& options_;
  App& app_;
  TerminalControl& control_;
  toolkit::Terminal& terminal_;
  render::ViewCache view_cache_;  // what the renderer keeps between the frames it draws on `terminal_`
  CloseSource& close_;
  EnvReader env_;
  LoopStarters starters_;
  input::ReportFilter report_filter_;
  PreviewSlot preview_;  // the dev server, stopped with its whole group at exit
  std::chrono::steady_clock::duration drain_limit_;
  std::function<void(App&)> on_cycle_;
  std::shared_ptr<const platform::WakeFd> waker_;
  Inbox<LoopEvent> events_;
  Inbox<TurnResult> turns_;
  Inbox<CompactionResult> compactions_;
  events::EventSink sink_;
  std::unique_ptr<InputSource> input_;
  std::optional<InputItem> pending_input_;
  bool input_ended_ = false;
  std::uint32_t input_errors_ = 0;
  bool close_pending_ = false;
  BackgroundTask task_;
  bool followed_is_run_ = false;
  bool run_was_working_ = false;
  bool wound_down_ = false;
  BackgroundTask cancel_drain_;
  std::optional<Instant> cancel_deadline_;
  std::vector<BackgroundTask> background_;  // checkpoints, compactions, sessions being ended
  bool continuous_run_ = false;
  std::uint64_t run_blocks_ = 0;  // run blocks started; the newest is the one that counts
  std::shared_ptr<agent::road::ParkedSession> run_slot_;
  RedrawPolicy redraw_;
  SourceDice dice_;
  Instant next_tick_;
  Instant last_input_;
  KeyBurst key_burst_;
  std::chrono::steady_clock::duration resume_gap_;
  std::optional<Instant> sync_query_deadline_;
};

}  // namespace

namespace {

// The loop run to its end, `ending` filled on the way out either way.
void run_loop(const LaunchOptions& options, App& app, LoopParts parts, LoopEnding& ending) {
  Loop loop(options, app, std::move(parts));
  const auto fill = [&] {
    loop.wind_down();
    ending = LoopEnding{.run_stopped = loop.run_was_working(), .tasks_left_running = running_task_count() > 0};
  };
  try {
    loop.run();
  } catch (...) {
    fill();
    throw;
  }
  fill();
}

}  // namespace

LoopEnding run_tui_loop(const LaunchOptions& options, App& app, LoopParts parts) {
  LoopEnding ending;
  run_loop(options, app, std::move(parts), ending);
  return ending;
}

void run_tui_loop(const LaunchOptions& options, TerminalSession& session, toolkit::Terminal& terminal, App& app,
                  CloseSignals& close_signals, agent::road::BaseServices base, LoopEnding& ending) {
  run_loop(options, app,
           LoopParts{.input = byte_stream_input(session.io()),
                     .control = session,
                     .terminal = terminal,
                     .close = close_signals,
                     .starters = real_starters(std::move(base))},
           ending);
}

}  // namespace tolvar::tui
