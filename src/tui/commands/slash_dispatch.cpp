/*
 * Routes a command name to its handler, and holds the handlers that steer a run or switch the
 * base. Names are compared exactly and in turn, with the work and page dispatchers asked last.
 * Handlers change App directly and return an Action for whatever the loop has to start. The open
 * gate, the run flags and the base session id are shared state: `/continue` chooses its meaning
 * from them, and switching the base resets the session part.
 */
#include "tui/commands/slash_dispatch.hpp"

#include <algorithm>

#include "agent/learning/pitfalls.hpp"
#include "agent/plan/plan_sync.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/text.hpp"
#include "host/factory.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/base_choice.hpp"
#include "tui/app/gate_cards.hpp"
#include "tui/app/probe_detail.hpp"
#include "tui/app/run_control.hpp"
#include "tui/app/status_line.hpp"
#include "tui/app/stream_events.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/page_commands.hpp"
#include "tui/commands/session_commands.hpp"
#include "tui/commands/work_commands.hpp"
#include "tui/services/base_probe.hpp"

namespace tolvar::tui {

namespace {

std::string base_display_name(const std::string& base) {
  const auto driver = host::driver_for(base);
  // A base without a driver is shown by its id.
  return driver ? driver->display_name() : base;
}

Action slash_continue(App& app) {
  // The gate is read and cleared in one step, so a second `/continue` cannot approve it again.
  // From here on the local copy is the only record of which gate was open.
  const UiGate gate = std::exchange(app.active_gate, UiGate::None);
  if (gate != UiGate::None) {
    const std::string_view name = gate_wire_name(gate);
    say(app, ChatRole::Tolvar, "slash.gate_approved", {name});
    maybe_suggest_auto_trust(app, name);
    return Action{Action::Continue{gate}};
  }
  const bool started = app.run_live;
  const bool finished = app.delivered || app.aborted;
  // The disk is consulted only when this session has neither a live nor a finished run. An
  // unfinished run found there takes precedence over resuming a chat.
  if (!started && !finished && agent::plan::has_unfinished_run(app.project_root)) {
    if (const auto state = agent::state::read_workflow_state(app.project_root)) {
      // A slug already set in this session is kept, whereas a saved requirement that is not blank
      // replaces the current one below.
      if (app.slug.empty() && !text::trim(state->slug).empty()) app.slug = state->slug;
      const std::string_view saved = text::trim(state->requirement);
      // Copied, because `saved` points into `state`, which ends with this block.
      if (!saved.empty()) app.requirement = std::string(saved);
    }
    say(app, ChatRole::System, "continue.separator");
    say(app, ChatRole::Tolvar, "continue.resuming");
    return Action{Action::ResumeRun{}};
  }
  const bool has_session = app.conversation_started && app.base_session_id && !app.base_session_id->empty();
  if (started || finished || !has_session) {
    // Delivery is tested first, so a delivered run is called finished even while `run_live` is
    // still set.
    say(app, ChatRole::System, app.delivered ? "continue.finished" : started ? "continue.running" : "continue.not_started");
    return none();
  }
  say(app, ChatRole::Tolvar, "continue.resuming_chat");
  // The chat is picked up by sending a fixed, translated directive as the next turn.
  return Action{Action::Chat{std::string(i18n::t_in(app.lang, "continue.chat_directive"))}};
}

Action slash_revise(App& app, std::string_view args) {
  // Tested before the gate, so a bare `/revise` explains its usage even when no gate is open.
  if (args.empty()) {
    say(app, ChatRole::System, "revise.usage");
    return none();
  }
  if (app.active_gate == UiGate::None) {
    say(app, ChatRole::System, "revise.no_gate");
    return none();
  }
  note_gate_revision(app, gate_wire_name(app.active_gate));
  say(app, ChatRole::Tolvar, "gate.revision_received", {args});
  return Action{Action::Revise{std::string(args)}};
}

// A base that is not installed, or installed but not logged in, cannot
// take a turn: switching to it would only fail on the next line. The probe
// at start has usually answered; when it has not, the base is probed now.
bool refuse_unready_base(App& app, const std::string& base) {
  // A lookup rather than a kept iterator: on_base_probed receives the app and may change the rows,
  // which could leave an older iterator dangling.
  const auto stored = [&] {
    return std::find_if(app.base_probes.begin(), app.base_probes.end(),
                        [&](const BaseProbeRow& row) { return row.base == base; });
  };
  // The order of the two tests matters, since the row may be read only once it is known to exist.
  if (stored() == app.base_probes.end() || stored()->login_state == login::kUnknown) {
    if (auto probed = probe_base_now(base)) on_base_probed(app, std::move(*probed));
  }
  const auto row = stored();
  // With no row even after probing there is no evidence against the base, so the switch is
  // allowed.
  if (row == app.base_probes.end()) return false;
  const std::string name = base_display_name(base);
  // The id "claude-code" differs from the command the user types; other ids serve as the command
  // unchanged.
  const std::string command = base == "claude-code" ? "claude" : base;
  // When the probe offers no install or login command, its display text fills that place in the
  // message.
  const auto hint_or_detail = [&](const std::string& hint) { return hint.empty() ? row->display : hint; };
  if (row->login_state == login::kNotInstalled) {
    say(app, ChatRole::Error, "backend.not_installed",
        {name, app.worker_label, hint_or_detail(row->install_command), command});
    return true;
  }
  if (row->login_state == login::kNotLoggedIn) {
    say(app, ChatRole::Error, "backend.not_logged_in",
        {name, app.worker_label, hint_or_detail(row->login_command), command});
    return true;
  }
  // A login state that is still unknown after the probe also ends here and does not block the
  // switch.
  return false;
}

// The loop runs the subcommand off its own thread and posts what it printed.
Action self_command(App& app, std::string_view intro_key, std::string_view command) {
  // An empty key means no introduction, as `/report` uses it.
  if (!intro_key.empty()) say(app, ChatRole::Tolvar, intro_key);
  return Action{Action::SelfCommand{std::string(command), {}}};
}

Action self_command_under(std::string_view header_key, std::string_view command) {
  // Nothing is said at this point; the header key travels in the action beside the command.
  return Action{Action::SelfCommand{std::string(command), std::string(header_key)}};
}

}  // namespace

std::string_view gate_wire_name(UiGate gate) {
  switch (gate) {
    case UiGate::Clarify: return "clarify";
    case UiGate::DocsConfirm: return "docs_confirm";
    case UiGate::PreviewConfirm: return "preview_confirm";
    case UiGate::None: break;
  }
  // None gives an empty name; the callers in this file rule it out beforehand.
  return "";
}

// A missing base means offline, which needs no readiness check. Both refusals come before the
// first change, so a rejected switch keeps the current base and its session.
Action slash_backend(App& app, const std::optional<std::string>& base, Instant now) {
  if (is_busy(app)) {
    say(app, ChatRole::System, "backend.busy_no_switch");
    return none();
  }
  if (base && refuse_unready_base(app, *base)) return none();
  const std::string shown = base ? *base : "offline";
  sync_base_model(app, base);
  app.session_restart = true;
  // The id belongs to a session of the previous base, so it is dropped and a restart is requested
  // instead of a resume.
  app.base_session_id.reset();
  app.resume_pending = false;
  say(app, ChatRole::System, "backend.switched", {shown});
  pipeline_status_line(app, now);
  return Action{Action::BackendChanged{}};
}

Action dispatch_slash_command(App& app, std::string_view name, std::string_view args, Instant now) {
  if (name == "claude") return slash_backend(app, "claude-code", now);
  if (name == "codex") return slash_backend(app, "codex", now);
  if (name == "opencode") return slash_backend(app, "opencode", now);
  if (name == "offline") return slash_backend(app, std::nullopt, now);
  if (name == "continue") return slash_continue(app);
  if (name == "revise") return slash_revise(app, args);
  if (name == "cancel") {
    if (is_busy(app)) return Action{Action::Cancel{}};
    say(app, ChatRole::System, "cancel.none_running");
    return none();
  }
  if (name == "init") return slash_init(app);
  if (name == "adopt") return self_command(app, "adopt.tui_running", "adopt");
  // Case is ignored and other arguments are dropped: `/pr Create` runs "pr --create", while `/pr
  // draft` runs plain "pr".
  if (name == "pr") return self_command(app, "pr.scanning", text::to_lower_ascii(args) == "create" ? "pr --create" : "pr");
  if (name == "report") {
    const std::string choice = text::to_lower_ascii(args);
    return self_command(app, "", choice == "--review" || choice == "review" ? "report --review" : "report");
  }
  if (name == "mcp") return self_command_under("slash.mcp_header", "mcp-manage list");
  if (name == "skill") return self_command_under("slash.skill_header", "skill list");
  if (name == "pitfalls") {
    app.page = open_text_page(std::string(i18n::t_in(app.lang, "pitfalls.overlay_title")),
                              agent::learning::render_pitfalls(app.project_root));
    return none();
  }
  if (name == "bug") return slash_bug(app);
  if (name == "spec") {
    // The language's numeric value is the index, so the array must follow the order of the
    // languages. An empty entry falls back to the untranslated text.
    const std::string_view translated = app.host_spec_in[static_cast<std::size_t>(app.lang)];
    app.page = open_text_page(std::string(i18n::t_in(app.lang, "spec.overlay_title")),
                              translated.empty() ? app.host_spec : translated);
    return none();
  }
  if (name == "stop-preview") {
    // An unset callback and one that returns false get the same answer, that no preview was
    // running.
    const bool stopped = app.stop_preview && app.stop_preview();
    say(app, ChatRole::System, stopped ? "preview.stopped" : "preview.none_running");
    return none();
  }
  if (name == "setup") {
    // Must come before `setup_done` is cleared below, or it would record false even for a setup
    // that had been completed.
    app.setup_reopened = app.setup_done;
    open_picker(app, PickerKind::Language);
    app.setup_done = false;
    return Action{Action::ProbeBases{}};
  }
  if (name == "animations") return slash_animations(app);
  if (name == "questions") return slash_questions(app, args);
  if (name == "redraw") {
    say(app, ChatRole::System, "slash.redraw");
    return Action{Action::Redraw{}};
  }
  if (name == "clear") return slash_clear(app, now);
  if (name == "help") {
    app.help_open = true;
    app.help_scroll = 0;
    return none();
  }
  if (name == "quit") {
    app.quit = true;
    return Action{Action::Consumed{}};
  }
  // An empty result means the dispatcher did not take the name, so the next one is tried.
  if (std::optional<Action> action = dispatch_work_command(app, name, args, now)) return std::move(*action);
  if (std::optional<Action> action = dispatch_page_command(app, name, args, now)) return std::move(*action);
  // Every row of the table has a handler above (a test walks them all); a
  // name that reaches here is answered as an unknown command.
  push_message(app, ChatRole::System, i18n::t_args_in(app.lang, "slash.unknown", {std::string(name), ""}));
  return none();
}

}  // namespace tolvar::tui
