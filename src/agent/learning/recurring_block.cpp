/*
 * Picks one stored lesson for a failure's error text, renders it as a prompt block and then marks
 * it as shown. The lookup's candidates are reordered and only the first is used. Whether its
 * signature equals that of the failure decides how much of its history is quoted and is passed on
 * to the marking.
 */
#include "agent/learning/recurring_block.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agent/learning/dev_errors.hpp"
#include "agent/learning/lesson_lines.hpp"
#include "agent/learning/pitfalls.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace {

constexpr std::size_t kRecurringStrategyChars = 600;
constexpr std::string_view kNotRecorded = "(未记录)";

std::string_view or_not_recorded(const std::string& text) {
  return text.empty() ? kNotRecorded : std::string_view(text);
}

}  // namespace

std::string build_recurring_errors_block(const std::filesystem::path& root, std::string_view error_text) {
  auto found = pitfalls_for_failure(root, error_text);
  if (!found || found->lessons.empty()) return {};
  std::vector<Lesson>& candidates = found->lessons;
  // Recurrence outweighs the helpful ratio, so a recurring lesson at 0.1 comes before another at
  // 0.9. Hits decide only between equal ratios.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Lesson& a, const Lesson& b) {
    if (is_recurring(a) != is_recurring(b)) return is_recurring(a);
    const double ratio_a = helpful_ratio(a);
    const double ratio_b = helpful_ratio(b);
    if (ratio_a != ratio_b) return ratio_a > ratio_b;
    return pitfall_hits(a) > pitfall_hits(b);
  });
  const Lesson& shown = candidates.front();
  const bool same = shown.signature == found->signature;

  std::string block = "\n\n## 历史踩坑（同类错误你之前遇到过）\n";
  block += fmt::format("- 已累计 {} 次；签名 `{}`\n  根因：{}\n  上次修法：{}\n", pitfall_hits(shown), shown.signature,
                       or_not_recorded(shown.root_cause), or_not_recorded(shown.fix));
  if (is_recurring(shown)) {
    // Reading efficacy here relies on is_recurring holding only for lessons that have one.
    const std::string_view strategy = text::trim(shown.efficacy->next_strategy);
    // The stored strategy and failed fixes are quoted only for the same signature; a lesson with
    // another one gets just the general demand.
    if (same && !strategy.empty()) {
      block += fmt::format("  [!] 上次已警示但仍复发——之前的修法不够彻底。改用这个不同的高层做法：\n    {}\n",
                           text::truncate_with_ellipsis(strategy, kRecurringStrategyChars));
      block += render_failed_fixes(shown);
    } else {
      block += "  [!] 上次已警示但仍复发——之前的修法不够彻底。这次必须换一个根本性的不同方案，并在修完后自检确认。\n";
      if (same) block += render_failed_fixes(shown);
    }
  }
  mark_pitfalls_injected(root, {shown.signature}, same);
  return block;
}

}  // namespace tolvar::agent::learning
