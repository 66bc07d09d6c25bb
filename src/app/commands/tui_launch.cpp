#include "app/commands/tui_launch.hpp"
#include "agent/state/next_step.hpp"
#include "core/write_root.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include <unistd.h>

#include "agent/plan/plan_file.hpp"
#include "agent/state/config.hpp"
#include "agent/state/trust_ledger.hpp"
#include "agent/state/user_config.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/commands/claude_hooks.hpp"
#include "app/commands/init.hpp"
#include "app/commands/road_services.hpp"
#include "app/commands/spec.hpp"
#include "core/console.hpp"
#include "core/env.hpp"
#include "core/error.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "host/floor_notices.hpp"
#include "host/process_logs.hpp"
#include "host/session/codex_settings.hpp"
#include "i18n/catalog.hpp"
#include "platform/child_groups.hpp"
#include "platform/ending_signals.hpp"
#include "platform/interrupt_cleanup.hpp"
#include "tui/app/base_choice.hpp"
#include "tui/app/chat_record.hpp"
#include "tui/app/chat_session.hpp"
#include "tui/app/status_line.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/chat_restore.hpp"
#include "tui/composer/picker_keys.hpp"
#include "tui/launch/launch_state.hpp"
#include "tui/loop/loop_wait.hpp"
#include "tui/loop/main_loop.hpp"
#include "tui/session/terminal_session.hpp"
#include "tui/toolkit/terminal.hpp"
#include "tui/toolkit/terminal_backend.hpp"

namespace tolvar::app::commands {

namespace {

namespace fs = std::filesystem;
using tui::App;
using tui::ChatRole;

// The sandbox mode in force: an override set earlier wins; otherwise the
// project's `[codex] sandbox_mode`, stored so later sessions use it.
std::string sandbox_mode_for(const fs::path& root) {
  if (const auto given = host::session::codex::sandbox_override(); given && !text::trim(*given).empty()) {
    return std::string(agent::state::sandbox_mode_name(agent::state::parse_sandbox_mode(*given)));
  }
  const agent::state::ProjectConfig config = agent::state::load_project_config(root);
  const std::string mode(agent::state::sandbox_mode_name(agent::state::parse_sandbox_mode(config.codex.sandbox_mode)));
  host::session::codex::set_sandbox_override(mode);
  return mode;
}

// The newest saved chat of the project, back in the transcript and history.
App build_app(const tui::LaunchOptions& options) {
  const fs::path config_path = agent::state::user_config_path();
  const agent::state::UserConfig config =
      agent::state::migrate_user_config(agent::state::load_user_config_from(config_path), config_path);

  App app;
  app.project_root = options.project_root;
  // The title bar names the workspace by its folder.
  const std::filesystem::path folder = options.project_root.lexically_normal();
  app.workspace_label = (folder.has_filename() ? folder.filename() : folder.parent_path().filename()).string();
  app.slug = options.slug.empty() ? tui::launch_slug(options.project_root) : options.slug;
  app.user_config = config;
  app.config_path = config_path;
  app.host_spec = host_spec_text();
  for (const i18n::Lang lang : i18n::kAllLangs) app.host_spec_in[static_cast<std::size_t>(lang)] = host_spec_text(lang);
  app.shipped_knowledge = [lookup = embedded_corpus_lookup()](std::string_view path) -> std::optional<std::string> {
    if (const auto text = lookup(path)) return std::string(*text);
    return std::nullopt;
  };
  app.phase_progress = tui::initial_phase_list();
  if (config.backend && *config.backend != "offline") {
    app.backend = config.backend;
    app.worker_label = *config.backend;
  } else {
    app.worker_label = "offline";
  }
  app.lang = i18n::current_lang();
  if (!env::get("TOLVAR_SHOW_PROCESS_LOGS") && config.show_process_logs) host::enable_process_logs();
  app.show_process_logs = host::process_logs_enabled();
  const std::string sandbox = sandbox_mode_for(options.project_root);
  app.chat_id = tui::new_chat_id();
  app.bell_enabled = tui::bell_enabled_from(env::get("TOLVAR_BELL"));
  app.trust_ledger = agent::state::load_trust_ledger(options.project_root);
  app.animations_enabled = tui::animations_enabled_from(paths::home_dir(), ::isatty(STDOUT_FILENO) == 1);
  app.setup_done = config.backend.has_value();
  app.input_history = tui::load_input_history(options.project_root);
  const tui::Instant now = tui::Instant::clock::now();
  tui::load_tasks(options.project_root, app.tasks, timefmt::unix_seconds_now(), now);

  if (app.setup_done) {
    tui::show_greeting(app);
    tui::restore_latest_chat(app);
    // Where the last run stopped is news of this start, not part of the chat.
    std::size_t start_notes = tui::push_resume_notes(app, agent::state::read_workflow_state(options.project_root),
                                                     agent::plan::load_plan(options.project_root));
    if (app.backend == "codex") {
      tui::push_codex_sandbox_note(app, sandbox);
      ++start_notes;
    }
    tui::mark_newest_unsaved(app, start_notes);
  } else {
    // First start: the start screen asks for the language, then the base.
    tui::open_picker(app, tui::PickerKind::Language);
  }
  tui::pipeline_status_line(app, now);
  return app;
}

std::string interrupted_note() {
  return i18n::t_args("run.interrupted", {agent::state::shell_command(agent::state::NextStep::Continue)}) + "\n";
}

// The line the entry point would print for `failure` had the UI returned it.
std::string error_line(const std::exception_ptr& failure) {
  try {
    try {
      std::rethrow_exception(failure);
    } catch (...) {
      rethrow_with_context("TUI session failed");
    }
  } catch (...) {
    return i18n::t_args("cmd_error.label", {format_error_report(to_error(std::current_exception()), i18n::t("cmd_error.caused_by"))}) + "\n";
  }
  return {};
}

}  // namespace

void leave_with_work_still_running(int status, const std::string& last_words, bool told_of_stop) {
  platform::end_child_groups();
  // A session's end (its import, its folder's removal) is tolvar's own
  // bounded work, not a base that may hang: every session this process
  // opened ends, its lines told, before the process leaves; none opens after.
  (void)platform::finish_unwinding_work();
  platform::end_child_groups();  // a base started while the sessions ended
  // The note comes from the cleanup only when the caller's words do not
  // already say the run was stopped.
  if (told_of_stop) platform::set_interrupt_note("");
  platform::run_interrupt_cleanup();
  if (!last_words.empty()) (void)std::fputs(last_words.c_str(), stderr);
  std::cout.flush();
  std::cerr.flush();
  (void)std::fflush(nullptr);
  std::_Exit(status);
}

void launch_tui() {
  // The UI draws full-screen frames on standard output; written into a file
  // or a pipe they are noise, and nothing could be read back from there.
  if (::isatty(STDOUT_FILENO) != 1) {
    const std::string note = std::string(i18n::t_in(i18n::current_lang(), "tui.stdout_not_terminal")) + "\n";
    (void)std::fputs(note.c_str(), stderr);
    (void)std::fflush(stderr);
    std::exit(kExitUsage);
  }
  std::error_code ec;
  const fs::path root = fs::current_path(ec);
  if (ec) throw Error("could not resolve project root (cwd unreadable)", {ec.message()});
  set_write_root(root);
  try {
    (void)ensure_claude_hooks(root);
  } catch (const std::exception&) {
    // The hooks only add governance to a plain base session; the UI works without.
  }
  const tui::LaunchOptions options{.project_root = root, .slug = {}, .model = {}};
  try {
    App app = build_app(options);
    // Hang-up and termination become a source of the loop before any thread
    // of the UI starts, so every thread inherits them blocked.
    tui::CloseSignals close_signals;
    tui::install_fatal_handlers();
    tui::TerminalSession session(tui::TerminalIo{STDIN_FILENO, STDOUT_FILENO}, app.backend);
    tui::toolkit::TerminalBackend backend(STDOUT_FILENO, {session.size().columns, session.size().rows});
    tui::toolkit::Terminal terminal(backend);
    tui::LoopEnding ending;
    std::exception_ptr failure;
    try {
      tui::run_tui_loop(options, session, terminal, app, close_signals, default_base_services(), ending);
    } catch (...) {
      failure = std::current_exception();  // the loop has wound its work down on the way out
    }
    if (failure) {
      session.restore();
    } else {
      const std::string transcript = tui::transcript_plain_text(app.transcript);
      session.restore(transcript.empty() ? std::string() : "\n" + transcript);
    }
    // The lines told as the UI wound down, and any later ones, on standard error.
    host::set_floor_notice_sink([](std::string_view line) { console_err() << line << '\n' << std::flush; });
    const std::string note = ending.run_stopped ? interrupted_note() : std::string();
    if (ending.tasks_left_running) {
      leave_with_work_still_running(failure ? kExitError : kExitSuccess,
                                    failure ? note + error_line(failure) : note, ending.run_stopped);
    }
    if (!note.empty()) (void)std::fputs(note.c_str(), stderr);
    if (failure) std::rethrow_exception(failure);
  } catch (...) {
    rethrow_with_context("TUI session failed");
  }
}

}  // namespace tolvar::app::commands
