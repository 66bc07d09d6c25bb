/*
 * Prints the learning store as a plain report, one flushed line at a time. The overview is loaded
 * once from the project root and handed to the printer, which only reads it and takes its fixed
 * wording from the catalog in the given language. Sections follow a fixed order: counts, pitfalls,
 * failed fixes to avoid, validated patterns, number of notes. Apart from the counts, a section
 * with nothing to show is left out together with its header.
 */
#include "app/commands/lessons.hpp"

#include <ostream>
#include <set>
#include <string>

#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

namespace {

using agent::learning::PitfallStatus;

constexpr std::size_t kFixChars = 200;
constexpr std::size_t kFailedFixChars = 160;

// The separator depends on whether anything is in `out` yet, so {"a", "b"} gives "a, b" and an
// empty list gives an empty string.
std::string comma_joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

void print_lessons_report(std::ostream& out, i18n::Lang lang, const agent::learning::LessonsOverview& overview) {
  const auto line = [&](const std::string& text) { out << text << '\n' << std::flush; };
  const auto text_of = [&](std::string_view key) { return std::string(i18n::t_in(lang, key)); };
  // Empty only when nothing at all was learned: the notes count here as
  // they do in `tolvar report`, so the two never disagree.
  if (overview.pitfalls.empty() && overview.validated_patterns.empty() && overview.learned_notes == 0) {
    line(text_of("lessons.empty"));
    return;
  }
  const auto& counts = overview.efficacy;
  line(text_of("lessons.title"));
  line(i18n::t_args_in(lang, "lessons.efficacy",
                       {std::to_string(counts.total), std::to_string(counts.validated),
                        std::to_string(counts.recurring), std::to_string(counts.active)}));
  line("");

  if (!overview.pitfalls.empty()) {
    line(text_of("lessons.top_header"));
    for (const auto& pitfall : overview.pitfalls) {
      line(i18n::t_args_in(lang, "lessons.pitfall_line",
                           {agent::learning::pitfall_status_tag(pitfall.status), pitfall.title, std::to_string(pitfall.hits),
                            i18n::t_in(lang, agent::learning::pitfall_status_key(pitfall.status))}));
      if (!pitfall.fix.empty())
        line(i18n::t_args_in(lang, "lessons.pitfall_fix", {text::truncate_with_ellipsis(pitfall.fix, kFixChars)}));
      if (!pitfall.context.empty()) line(i18n::t_args_in(lang, "lessons.pitfall_ctx", {comma_joined(pitfall.context)}));
    }
    line("");
  }

  // Each failed fix once, in the order the recurring pitfalls list them.
  std::vector<std::string> avoided;
  // Keyed on the shortened text, so two failed fixes that differ only past the cut print once. The
  // vector beside it keeps first-seen order, which a sorted set would lose.
  std::set<std::string> seen;
  for (const auto& pitfall : overview.recurring) {
    for (const std::string& failed : pitfall.failed_fixes) {
      std::string cut = text::truncate_with_ellipsis(failed, kFailedFixChars);
      // The set takes a copy, so `cut` is still whole when it is moved into the list.
      if (seen.insert(cut).second) avoided.push_back(std::move(cut));
    }
  }
  if (!avoided.empty()) {
    line(text_of("lessons.recurring_header"));
    for (const std::string& failed : avoided) line(i18n::t_args_in(lang, "lessons.avoid_line", {failed}));
    line("");
  }

  if (!overview.validated_patterns.empty()) {
    line(text_of("lessons.validated_header"));
    for (const auto& pattern : overview.validated_patterns)
      line(i18n::t_args_in(lang, "lessons.validated_line", {pattern.title, pattern.summary}));
  }
  // With notes alone in the store, the report is the title, the counts, a blank line and this
  // line.
  if (overview.learned_notes > 0) line(i18n::t_args_in(lang, "lessons.notes", {std::to_string(overview.learned_notes)}));
}

void run_lessons(const std::filesystem::path& root, std::ostream& out) {
  const i18n::Lang lang = i18n::current_lang();
  print_lessons_report(out, lang, agent::learning::load_lessons_overview(root));
}

}  // namespace tolvar::app::commands
