/*
 * Turns a token usage summary into a report that goes out line by line. `run_usage` supplies the
 * current language and the summary of the recorded usage; `print_usage_report` depends on its
 * arguments and the message catalog, so it can be fed a made-up summary. The totals come from the
 * summary as they are, and only the cost is computed here.
 */
#include "app/commands/usage.hpp"

#include <ostream>
#include <string>

#include <fmt/format.h>

#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

namespace {

// One blended rate for input and output alike, per million tokens.
constexpr double kDollarsPerMillionTokens = 3.0;

// A run that recorded no backend is shown as "offline"; the ids "a" and "b" become "a, b".
std::string joined_backends(const std::vector<std::string>& backends) {
  if (backends.empty()) return "offline";
  std::string out;
  for (const std::string& id : backends) out += (out.empty() ? "" : ", ") + id;
  return out;
}

}  // namespace

void print_usage_report(std::ostream& out, i18n::Lang lang, const agent::phases::UsageSummary& summary) {
  const auto line = [&](const std::string& text) { out << text << '\n' << std::flush; };
  if (summary.runs.empty()) {
    line(std::string(i18n::t_in(lang, "usage.empty")));
    return;
  }
  line(i18n::t_args_in(lang, "usage.title",
                       {std::to_string(summary.total_calls), std::to_string(summary.runs.size())}));
  line("");
  for (const auto& run : summary.runs) {
    line(i18n::t_args_in(lang, "usage.run_header", {std::to_string(run.number), joined_backends(run.backends)}));
    for (const auto& phase : run.phases) {
      line(i18n::t_args_in(lang, "usage.phase_line",
                           {phase.phase, std::to_string(phase.calls), std::to_string(phase.tokens)}));
    }
    line(i18n::t_args_in(lang, "usage.run_total", {std::to_string(run.calls), std::to_string(run.tokens)}));
    // Zero prompt bytes leave the line out instead of showing a 0.
    if (run.prompt_bytes > 0)
      line(i18n::t_args_in(lang, "usage.run_prompt_bytes", {std::to_string(run.prompt_bytes)}));
    line("");
  }
  line(i18n::t_args_in(lang, "usage.grand_total", {std::to_string(summary.total_tokens)}));
  // The division is done in floating point, so part of a million still counts: 2,500,000 tokens
  // give 2.5 * 3.0, shown as 7.50.
  const double estimate = static_cast<double>(summary.total_tokens) / 1'000'000.0 * kDollarsPerMillionTokens;
  line(i18n::t_args_in(lang, "usage.cost_estimate", {fmt::format("{:.2f}", estimate)}));
  line(std::string(i18n::t_in(lang, "usage.note_combined")));
}

void run_usage(std::ostream& out) {
  const i18n::Lang lang = i18n::current_lang();
  print_usage_report(out, lang, agent::phases::summarize_token_usage());
}

}  // namespace tolvar::app::commands
