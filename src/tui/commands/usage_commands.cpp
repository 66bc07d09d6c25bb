/*
 * Turns recorded token usage into a text report and flips two display switches held on the App.
 * The report is built from the language and summary alone; slash_usage gathers the summary and
 * posts the result. Mouse capture goes to the loop as an action, while the log switch is passed to
 * the host at once and then saved.
 */
#include "tui/commands/usage_commands.hpp"

#include <exception>
#include <string>

#include <fmt/format.h>

#include "agent/state/user_config.hpp"
#include "host/process_logs.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/command_helpers.hpp"

namespace tolvar::tui {

namespace {

// A blended flat rate per million tokens, for a rough idea only.
constexpr double kDollarsPerMillionTokens = 3.0;

std::string usage_joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace

std::string usage_report_text(i18n::Lang lang, const agent::phases::UsageSummary& summary) {
  if (summary.runs.empty()) return std::string(i18n::t_in(lang, "usage.empty"));
  // The catalog's arguments are texts, so each number is converted first.
  const auto n = [](auto value) { return std::to_string(value); };
  std::string out = i18n::t_args_in(lang, "usage.title", {n(summary.total_calls), n(summary.runs.size())});
  out += '\n';
  for (const agent::phases::RunUsage& run : summary.runs) {
    out += '\n';
    // A run with no recorded base is shown as "offline" instead of an empty list.
    const std::string bases = run.backends.empty() ? std::string("offline") : usage_joined(run.backends);
    out += i18n::t_args_in(lang, "usage.run_header", {n(run.number), bases});
    out += '\n';
    for (const agent::phases::PhaseUsage& phase : run.phases) {
      out += i18n::t_args_in(lang, "usage.phase_line", {phase.phase, n(phase.calls), n(phase.tokens)});
      out += '\n';
    }
    // Totals are taken from the summary as they are, not added up from the phase lines above.
    out += i18n::t_args_in(lang, "usage.run_total", {n(run.calls), n(run.tokens)});
    out += '\n';
    // A count of zero drops the line.
    if (run.prompt_bytes > 0) {
      out += i18n::t_args_in(lang, "usage.run_prompt_bytes", {n(run.prompt_bytes)});
      out += '\n';
    }
  }
  out += '\n';
  out += i18n::t_args_in(lang, "usage.grand_total", {n(summary.total_tokens)});
  out += '\n';
  // The count becomes a double before the division, which keeps the fraction: 250,000 tokens are
  // 0.25 million, times 3.0 gives "0.75". Very small counts, such as 1,000 tokens, print as
  // "0.00".
  const double cost = static_cast<double>(summary.total_tokens) / 1'000'000.0 * kDollarsPerMillionTokens;
  out += i18n::t_args_in(lang, "usage.cost_estimate", {fmt::format("{:.2f}", cost)});
  out += '\n';
  out += i18n::t_in(lang, "usage.note_combined");
  return out;
}

Action slash_usage(App& app) {
  push_message(app, ChatRole::System, usage_report_text(app.lang, agent::phases::summarize_token_usage()));
  return none();
}

Action slash_mouse(App& app) {
  app.mouse_capture = !app.mouse_capture;
  say(app, ChatRole::System, app.mouse_capture ? "slash.mouse_on" : "slash.mouse_off");
  // Carries the new state, not a request to toggle, so the loop ends up with the same value as the
  // App.
  return Action{Action::SetMouseCapture{app.mouse_capture}};
}

Action slash_logs(App& app) {
  app.show_process_logs = !app.show_process_logs;
  app.user_config.show_process_logs = app.show_process_logs;
  // The App, its configuration copy and the host all hold the new value before the save is tried,
  // so they agree even if it fails.
  host::set_process_logs(app.show_process_logs);
  try {
    (void)agent::state::save_user_config(app.user_config, app.config_path);
  } catch (const std::exception&) {
    // The switch still holds for this session.
  }
  say(app, ChatRole::System, app.show_process_logs ? "slash.logs_on" : "slash.logs_off");
  return none();
}

}  // namespace tolvar::tui
