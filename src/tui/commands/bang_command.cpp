/*
 * Runs a "!" line through the shell and records it in the transcript as a finished tool row. The
 * command runs on the calling thread under the given limits, its outcome is judged into a text and
 * a status, and only then is the row pushed. Timeouts, non-zero exits and failed starts all become
 * failed rows.
 */
#include "tui/commands/bang_command.hpp"

#include <string>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "platform/collected_run.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace {

constexpr std::size_t kShownCommandChars = 80;

struct BangResult {
  std::string text;
  ToolStatus status = ToolStatus::Fail;
};

// Standard output, then standard error when it says anything, on its own line;
// lines joined with bare line feeds and the whole cut to `max_chars`.
std::string combined_output(const platform::CollectedRun& run, std::size_t max_chars) {
  std::string combined = text::decode_utf8_lossy(run.out);
  const std::string err = text::decode_utf8_lossy(run.err);
  if (!text::trim(err).empty()) {
    // Output "a" without a line feed followed by error text "b" gives "a" and "b" on two lines,
    // not "ab".
    if (!combined.empty() && !combined.ends_with('\n')) combined += '\n';
    combined += err;
  }
  std::string joined;
  for (const std::string_view line : text::split_lines(combined)) {
    joined.append(line);
    joined += '\n';
  }
  if (!joined.empty()) joined.pop_back();
  // Cutting last makes both streams share one limit: with 16,000 characters allowed, 15,000 of
  // standard output leave 1,000 for what follows.
  return std::string(text::truncate_chars(joined, max_chars));
}

// Picks the status and the text of the row. A failure puts its reason first and whatever output
// was collected below it, so a command that timed out still shows what it printed.
BangResult judge(const App& app, const platform::CollectedRun& run, std::size_t max_chars) {
  const std::string output = combined_output(run, max_chars);
  const bool has_output = !text::trim(output).empty();
  const auto failure = [&](std::string message) {
    if (has_output) message += "\n" + output;
    return BangResult{std::move(message), ToolStatus::Fail};
  };
  switch (run.end) {
    case platform::CollectedRun::End::TimedOut: return failure(std::string(i18n::t_in(app.lang, "tui.bang.timeout")));
    case platform::CollectedRun::End::Stopped:
    case platform::CollectedRun::End::WaitFailed: return failure(std::string(i18n::t_in(app.lang, "tui.bang.failed")));
    case platform::CollectedRun::End::Exited: break;
  }
  // Only a run that ended by exiting gets here; for the other endings the exit code is not looked
  // at.
  if (run.exit_code != 0) {
    return failure(i18n::t_args_in(app.lang, "tui.bang.exit", {std::to_string(run.exit_code)}));
  }
  // A silent success gets a fixed text, so the row does not look as if the result were still to
  // come.
  return BangResult{has_output ? output : std::string(i18n::t_in(app.lang, "tui.bang.no_output")), ToolStatus::Ok};
}

BangResult run_shell(const App& app, const std::string& command, const BangLimits& limits) {
  // An argument cannot carry a NUL byte: the shell would run a shorter command
  // than the one shown.
  if (command.find('\0') != std::string::npos) {
    return {i18n::t_args_in(app.lang, "tui.bang.spawn_failed", {"the command contains a NUL byte"}), ToolStatus::Fail};
  }
  platform::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", command};
  options.cwd = app.project_root;
  platform::CollectLimits collect;
  // Applies to each stream while it is being collected, by default 262,144 bytes; the character
  // limit comes later, on the joined text.
  collect.keep_bytes = limits.stream_bytes;
  // One setting bounds two waits: the one for the process to be reaped and the one for its pipes
  // to close.
  collect.reap_grace = limits.drain_grace;
  collect.drain_grace = limits.drain_grace;
  try {
    const platform::CollectedRun run =
        platform::run_collected(std::move(options), platform::Deadline::after(limits.deadline), collect);
    return judge(app, run, limits.shown_chars);
  } catch (const std::exception& error) {
    return {i18n::t_args_in(app.lang, "tui.bang.spawn_failed", {error.what()}), ToolStatus::Fail};
  }
}

}  // namespace

std::optional<Action> run_bang_command(App& app, std::string_view line) { return run_bang_command(app, line, BangLimits{}); }

std::optional<Action> run_bang_command(App& app, std::string_view line, const BangLimits& limits) {
  if (!line.starts_with('!')) return std::nullopt;
  const std::string command(text::trim(line.substr(1)));
  // A lone "!" counts as handled and does nothing; returning none would mean the line is not a
  // bang command.
  if (command.empty()) return Action{Action::None{}};

  BangResult result = run_shell(app, command, limits);
  // The new row breaks the run of consecutive inspections, so the open batch is forgotten before
  // it is pushed.
  app.tool_batch_name.reset();
  app.tool_batch_count = 0;
  const bool ok = result.status == ToolStatus::Ok;
  // The row shows at most 80 characters of the command although the shell received all of it. A
  // success starts folded, a failure open so that its reason is visible.
  ToolCall call{.name = "Bash",
                .arg = std::string(text::truncate_chars(command, kShownCommandChars)),
                .status = result.status,
                .result = text::trim(result.text).empty() ? std::nullopt : std::optional(std::move(result.text)),
                .merged = false,
                .count = 1,
                .collapsed = ok};
  push_entry(app, ChatMessage{.role = ChatRole::Host, .kind = std::move(call), .collapsed = false});
  return Action{Action::None{}};
}

}  // namespace tolvar::tui
