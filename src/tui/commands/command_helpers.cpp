/*
 * Runs the program's own subcommands as child processes and holds the steps that slash commands
 * share: posting catalog text, building text pages, and updating the gate ledger and base session
 * identifier kept in the App. start_self_command_task wraps run_self_command in a background task
 * and sends the text to the event sink instead of touching the App, so the calling thread is not
 * held up while the child runs.
 */
#include "tui/commands/command_helpers.hpp"

#include <system_error>
#include <vector>

#include "agent/state/trust_ledger.hpp"
#include "agent/state/words.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "platform/collected_run.hpp"
#include "tui/app/chat_record.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/pages/page_tables.hpp"

namespace tolvar::tui {

namespace {

// The self command has no time limit of its own; this only bounds a child
// that never ends so the UI cannot hang for ever.
constexpr auto kSelfCommandLimit = std::chrono::minutes(10);

std::filesystem::path running_executable() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The error_code overload does not throw on a failed read, as where /proc is not mounted; the
  // bare program name then stands in for the path.
  if (ec) return "tolvar";
  return path;
}

}  // namespace

void say(App& app, ChatRole role, std::string_view key) { push_message(app, role, std::string(i18n::t_in(app.lang, key))); }

void say(App& app, ChatRole role, std::string_view key, std::initializer_list<std::string_view> args) {
  push_message(app, role, i18n::t_args_in(app.lang, key, args));
}

std::string run_self_command(const std::filesystem::path& cwd, std::string_view command,
                             const std::filesystem::path& program) {
  platform::SpawnOptions options;
  options.program = (program.empty() ? running_executable() : program).string();
  // Splitting knows no quotes: `export "my dir"` gives three arguments, with the quote marks still
  // in them.
  for (const std::string_view word : agent::state::split_ws(command)) options.args.emplace_back(word);
  options.cwd = cwd;
  try {
    const platform::CollectedRun run = platform::run_collected(std::move(options), platform::Deadline::after(kSelfCommandLimit));
    // Standard error is used only when standard output is empty, and the exit status plays no part
    // in the choice.
    if (!run.out.empty()) return text::decode_utf8_lossy(run.out);
    if (!run.err.empty()) return text::decode_utf8_lossy(run.err);
    return "(no output)";
  } catch (const std::exception& error) {
    return "error running `tolvar " + std::string(command) + "`: " + error.what();
  }
}

BackgroundTask start_self_command_task(Action::SelfCommand request, std::filesystem::path cwd,
                                       agent::events::EventSink events, i18n::Lang lang, std::function<void()> on_end,
                                       std::filesystem::path program) {
  return BackgroundTask::start(
      [request = std::move(request), cwd = std::move(cwd), events = std::move(events), lang,
       program = std::move(program)](std::stop_token) {
        // The stop token is ignored, so the task ends with the child or at kSelfCommandLimit, not
        // on a stop request.
        std::string output = run_self_command(cwd, request.command, program);
        if (!request.header_key.empty()) output = i18n::t_args_in(lang, request.header_key, {output});
        events.emit(agent::events::Log{std::move(output)});
      },
      std::move(on_end));
}

App::TextPage open_text_page(std::string title, std::string_view body) {
  App::TextPage page;
  page.title = std::move(title);
  for (const std::string_view line : text::split_lines(body)) page.lines.emplace_back(line);
  page.lines = pages::align_page_tables(std::move(page.lines));
  return page;
}

void note_gate_revision(App& app, std::string_view gate_name) {
  // The streak is reset in memory first, so the ledger that gets saved already holds the restart.
  agent::state::reset_gate_streak(app.trust_ledger.gates, std::string(gate_name));
  agent::state::save_trust_ledger(app.trust_ledger, app.project_root);
}

std::string ensure_chat_session_id(App& app) {
  // An empty identifier counts as missing. The new one is stored in the App, so later turns get
  // the same value.
  if (!app.base_session_id || app.base_session_id->empty()) app.base_session_id = new_chat_id();
  return *app.base_session_id;
}

std::optional<std::string> chat_session_id_for_turn(App& app) {
  // Returning here, before ensure_chat_session_id, keeps a turn with no backend or the offline one
  // from creating an identifier.
  if (!app.backend || app.backend->empty() || *app.backend == "offline") return std::nullopt;
  return ensure_chat_session_id(app);
}

}  // namespace tolvar::tui
