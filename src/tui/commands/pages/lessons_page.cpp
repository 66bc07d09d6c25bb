/*
 * Loads the project's lessons once and lays them out as up to four blocks: counts, pitfalls,
 * failed fixes and validated patterns. Blocks other than the counts are skipped when they have
 * nothing to show. The wording comes from the catalog through PageText, while titles, fixes and
 * summaries are shown as recorded.
 */
#include "tui/commands/pages/lessons_page.hpp"

#include <algorithm>

#include "agent/learning/pitfalls.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/page_text.hpp"

namespace tolvar::tui::pages {

namespace {

using agent::learning::PitfallStatus;

// Limits handed to the truncation for a pitfall's fix and for a failed one; the latter also
// decides which failed fixes count as equal.
constexpr std::size_t kFixChars = 200;
constexpr std::size_t kFailedFixChars = 160;

// Each failed fix once, cut first, so two that differ only past the cut are one.
std::vector<std::string> failed_fixes(const std::vector<agent::learning::PitfallView>& recurring) {
  std::vector<std::string> kept;
  for (const auto& pitfall : recurring) {
    for (const std::string& fix : pitfall.failed_fixes) {
      std::string cut = text::truncate_with_ellipsis(fix, kFailedFixChars);
      // A linear search keeps the order in which the fixes first appear, which a set would lose.
      // Fixes "a", "b", "a" give "a", "b".
      if (std::ranges::find(kept, cut) == kept.end()) kept.push_back(std::move(cut));
    }
  }
  return kept;
}

}  // namespace

void show_lessons_page(App& app) {
  const agent::learning::LessonsOverview overview = agent::learning::load_lessons_overview(app.project_root);
  PageText page(app.lang);
  // The failed fixes are not looked at here, so recurring entries alone do not keep the page from
  // reading as empty.
  if (overview.pitfalls.empty() && overview.validated_patterns.empty()) {
    page.line("lessons.empty");
  } else {
    const auto& counts = overview.efficacy;
    page.line("lessons.efficacy", {std::to_string(counts.total), std::to_string(counts.validated),
                                   std::to_string(counts.recurring), std::to_string(counts.active)});
    page.blank();
    if (!overview.pitfalls.empty()) {
      page.line("lessons.top_header");
      for (const auto& pitfall : overview.pitfalls) {
        // A pitfall recorded with 0 hits is shown with 1, since being listed means it was met at
        // least once. The template argument is needed because hits and the literal 1 may differ in
        // type.
        page.line("lessons.pitfall_line", {agent::learning::pitfall_status_tag(pitfall.status), pitfall.title,
                                           std::to_string(std::max<std::uint32_t>(pitfall.hits, 1)),
                                           page.text(agent::learning::pitfall_status_key(pitfall.status))});
        if (!pitfall.fix.empty()) page.line("lessons.pitfall_fix", {text::truncate_with_ellipsis(pitfall.fix, kFixChars)});
        if (!pitfall.context.empty()) page.line("lessons.pitfall_ctx", {join(pitfall.context, ", ")});
      }
      page.blank();
    }
    // The failed fixes come from overview.recurring, a list apart from the pitfalls printed above,
    // so this block does not depend on that one.
    if (const std::vector<std::string> fixes = failed_fixes(overview.recurring); !fixes.empty()) {
      page.line("lessons.recurring_header");
      for (const std::string& fix : fixes) page.line("lessons.avoid_line", {fix});
      page.blank();
    }
    if (!overview.validated_patterns.empty()) {
      page.line("lessons.validated_header");
      for (const auto& pattern : overview.validated_patterns) page.line("lessons.validated_line", {pattern.title, pattern.summary});
    }
  }
  app.page = open_text_page(std::string(i18n::t_in(app.lang, "lessons.title")), page.str());
}

}  // namespace tolvar::tui::pages
