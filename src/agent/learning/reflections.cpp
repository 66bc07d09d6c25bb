/*
 * Picks out a failure that came back after a warning, words a post-mortem question about it, and
 * files the strategy that results. pending_reflections chooses the lesson, build_postmortem_prompt
 * turns it into the two prompt texts, and record_reflection stores the answer twice: on the
 * matching lessons and in a JSON Lines history for the signature. The lesson store decides whether
 * recording succeeds, while the history is best effort. That history is read back, extended, cut
 * to its limit and rewritten whole on each recording.
 */
#include "agent/learning/reflections.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "agent/learning/dev_error_kb.hpp"
#include "agent/learning/dev_errors.hpp"
#include "agent/learning/pitfalls.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTriedFixChars = 200;

constexpr std::string_view kPostmortemSystem =
    "You are a senior engineer doing a blameless post-mortem on a defect that KEEPS RECURRING even after the "
    "obvious fix was applied. Your job is NOT to restate the error or repeat the previous fix. Diagnose, in one or "
    "two sentences, WHY the earlier fix failed to hold, then design ONE different, simple, higher-level approach "
    "that sidesteps that failure mode entirely. Answer with the strategy only — a few sentences, imperative "
    "voice, no preamble, no code dump.";

// Each fix is cut to 200 characters on its own, so one long entry cannot crowd the others out of
// the prompt. The number of entries is not limited here.
std::string tried_fixes(const Lesson& lesson) {
  if (!lesson.efficacy || lesson.efficacy->failed_fixes.empty()) return "(none recorded)";
  std::string out;
  for (const std::string& fix : lesson.efficacy->failed_fixes) {
    if (!out.empty()) out += '\n';
    out += "- " + text::truncate_with_ellipsis(fix, kTriedFixChars);
  }
  return out;
}

// Turns the reader's exception into an empty result, so a damaged line costs one snapshot and not
// the rest of the file.
std::optional<Reflection> parse_reflection_line(std::string_view line) {
  try {
    return json::read_document<Reflection>(line);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

}  // namespace

fs::path reflections_dir(const fs::path& root) { return root / ".tolvar" / "reflections"; }

std::string reflection_file_name(std::string_view signature) {
  // Decoding first means a multi-byte character is seen as one code point and becomes one dash,
  // not one per byte: "E0308: é" gives "E0308---.jsonl".
  const std::string valid = text::decode_utf8_lossy(signature);
  std::string name;
  for (std::size_t pos = 0; pos < valid.size();) {
    const char32_t c = text::next_code_point(valid, pos);
    // Explicit ranges keep the result independent of the locale, and everything kept is ASCII, so
    // the cast to char loses nothing.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += keep ? static_cast<char>(c) : '-';
  }
  return name + ".jsonl";
}

std::vector<Reflection> read_reflections(const fs::path& root, std::string_view signature) {
  std::vector<Reflection> out;
  const auto read =
      files::read_regular_file(reflections_dir(root) / reflection_file_name(signature), files::LinkPolicy::Follow);
  // A file that is missing or cannot be read counts as an empty history, which is the normal state
  // before the first recording.
  if (read.outcome != files::ReadOutcome::Read) return out;
  std::string_view rest = read.bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line feed is still read: the search gives npos, the line takes all
    // that remains, and the empty rest ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim(line).empty()) continue;
    if (auto reflection = parse_reflection_line(line)) out.push_back(std::move(*reflection));
  }
  return out;
}

std::optional<Lesson> pending_reflections(const fs::path& root, std::string_view error_text) {
  auto found = pitfalls_for_failure(root, error_text);
  if (!found || found->lessons.empty()) return std::nullopt;
  std::vector<Lesson>& candidates = found->lessons;
  // Recurring lessons go first whatever their counts, so one with 2 hits beats a non-recurring one
  // with 9. Hits decide within each group, and ties keep the lookup's order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Lesson& a, const Lesson& b) {
    if (is_recurring(a) != is_recurring(b)) return is_recurring(a);
    return pitfall_hits(a) > pitfall_hits(b);
  });
  // Because of the sort, a front entry that is not recurring proves that no candidate is.
  if (!is_recurring(candidates.front())) return std::nullopt;
  return std::move(candidates.front());
}

PostmortemPrompt build_postmortem_prompt(const Lesson& lesson) {
  PostmortemPrompt prompt;
  prompt.system = kPostmortemSystem;
  prompt.user = fmt::format(
      "## Recurring pitfall\nSignature: {}\nTimes hit: {}\n\n## Root cause (recorded)\n{}\n\n"
      "## Fixes already tried that STILL let it recur (do not repeat these)\n{}\n\n"
      "Design a different, simple, high-level approach to avoid this from now on.",
      lesson.signature, pitfall_hits(lesson), lesson.root_cause.empty() ? "(not recorded)" : lesson.root_cause,
      tried_fixes(lesson));
  return prompt;
}

bool record_reflection(const fs::path& root, std::string_view signature, std::string_view strategy,
                       std::optional<timefmt::Clock::time_point> now) {
  const std::string_view trimmed = text::trim(strategy);
  if (trimmed.empty()) return false;
  const std::string stored = text::truncate_with_ellipsis(trimmed, kMaxStrategyChars);
  // Held until the return, because the whole lesson store is rewritten from the records read
  // below; a change made by another holder in between would be lost.
  const std::lock_guard lock(dev_errors_lock());
  // Matching and the history file both use this normalized form, whereas read_reflections uses the
  // signature exactly as it is given.
  const std::string sig = normalize_signature(signature);
  std::vector<Lesson> records = read_raw_lessons(root, kDevErrorsStore);
  if (records.empty()) return false;

  const Lesson* first_match = nullptr;
  // The loop goes on after the first match so that every lesson of the signature gets the
  // strategy. The vector is not resized from here on, which keeps first_match valid.
  for (Lesson& record : records) {
    if (record.kind != LessonKind::DevError || record.signature != sig) continue;
    // A lesson without efficacy data starts with its present hit count; existing data keeps the
    // count it already has.
    if (!record.efficacy) {
      record.efficacy.emplace();
      record.efficacy->occ_at_injection = pitfall_hits(record);
    }
    record.efficacy->next_strategy = stored;
    if (first_match == nullptr) first_match = &record;
  }
  // Returns before a directory or file is touched, so an unknown signature leaves nothing behind.
  if (first_match == nullptr) return false;

  Reflection reflection{sig, pitfall_hits(*first_match), stored,
                        timefmt::utc_timestamp(now.value_or(timefmt::Clock::now()))};
  std::error_code ec;
  fs::create_directories(reflections_dir(root), ec);
  std::vector<Reflection> kept = read_reflections(root, sig);
  kept.push_back(std::move(reflection));
  // Drops from the front, where the oldest are: three kept plus one new makes four, and the first
  // is erased.
  if (kept.size() > kMaxReflectionsPerSignature)
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMaxReflectionsPerSignature));
  std::string content;
  for (const Reflection& r : kept) content += json::dump_compact(json::to_value(r)) + "\n";
  // A snapshot that cannot be written is skipped; the strategy on the lesson still counts.
  (void)atomic_replace(reflections_dir(root) / reflection_file_name(sig), content);

  write_raw_lessons(root, kDevErrorsStore, records);
  return true;
}

}  // namespace tolvar::agent::learning
