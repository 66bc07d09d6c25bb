/*
 * Turns a lesson into the Markdown entry shown in a prompt. The kind picks the layout: beliefs
 * show how often they were confirmed, pitfalls show cause and remedy, and the remaining kinds
 * share a plain form. A pitfall marked as recurred after a warning also gets an escalation and the
 * list from render_failed_fixes.
 */
#include "agent/learning/lesson_lines.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace {

constexpr std::size_t kStrategyChars = 600;
constexpr std::size_t kFailedFixChars = 200;

constexpr std::string_view kFailedFixesHeader = "  已试过但无效的修法（不要再重复，请换思路）：\n";
constexpr std::string_view kRecurredWithStrategy = "\n   ⚠ 上次已警示但仍复发 —— 改用这个不同的高层做法：\n   ";
constexpr std::string_view kRecurredWithoutStrategy =
    "\n   ⚠ 上次已警示但仍复发 —— 之前的修法不够,这次必须换更彻底的方案并验证。";

std::string plain_entry(const Lesson& lesson) {
  return fmt::format("{} **{}**\n   {}\n\n", lesson_kind_tag(lesson.kind), lesson.title, lesson.fix);
}

std::string belief_entry(const Lesson& lesson) {
  // The larger of the two counters is shown, and at least 1: occurrences 0 with evidence_count 3
  // prints 3, and two zeros print 1.
  const std::uint32_t confirmed = std::max({lesson.occurrences, lesson.evidence_count, std::uint32_t{1}});
  return fmt::format("[belief] **{}** (印证 {} 次)\n   规则: {}\n\n", lesson.title, confirmed, lesson.fix);
}

std::string pitfall_entry(const Lesson& lesson) {
  std::string out = fmt::format("[pitfall] **{}**", lesson.title);
  if (lesson.occurrences >= 2) out += fmt::format(" (已踩 {} 次)", lesson.occurrences);
  out += fmt::format("\n   原因: {}\n   规避: {}", lesson.root_cause, lesson.fix);
  if (lesson.efficacy && lesson.efficacy->recurred_after_warning) {
    // A strategy of nothing but whitespace trims to empty and takes the wording without a
    // strategy.
    const std::string_view strategy = text::trim(lesson.efficacy->next_strategy);
    if (strategy.empty()) {
      out += kRecurredWithoutStrategy;
    } else {
      out += kRecurredWithStrategy;
      out += text::truncate_with_ellipsis(strategy, kStrategyChars);
    }
    // Ends the warning's line so that the header of the failed fixes starts on its own.
    out += '\n';
    out += render_failed_fixes(lesson);
  }
  out += "\n\n";
  return out;
}

}  // namespace

std::string render_failed_fixes(const Lesson& lesson) {
  if (!lesson.efficacy || lesson.efficacy->failed_fixes.empty()) return {};
  std::string out(kFailedFixesHeader);
  for (const std::string& fix : lesson.efficacy->failed_fixes)
    out += fmt::format("    - {}\n", text::truncate_with_ellipsis(fix, kFailedFixChars));
  return out;
}

std::string render_lesson_line(const Lesson& lesson) {
  switch (lesson.kind) {
    case LessonKind::Belief: return belief_entry(lesson);
    case LessonKind::DevError: return pitfall_entry(lesson);
    // Named without a default so that a compiler can warn when a new kind has no layout.
    case LessonKind::Failure:
    case LessonKind::Revision:
    case LessonKind::ValidatedPattern: break;
  }
  return plain_entry(lesson);
}

}  // namespace tolvar::agent::learning
