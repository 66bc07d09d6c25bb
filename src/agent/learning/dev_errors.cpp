/*
 * Turns error output into stored lessons and lets later outcomes change them. Text passes through
 * `is_error_line`, `classify_dev_error` and `normalize_signature`, and the resulting signature
 * selects the records to touch. The writers load the whole store, edit the vector in memory and
 * write it back only when there is something to save. They cooperate through a lesson's efficacy:
 * `mark_pitfalls_injected` and `record_dev_errors_from_items` note the occurrence count of the
 * moment, and a later `capture_dev_errors` that pushes the count past that mark flags a
 * recurrence. `pitfalls_for_failure` only reads, leaving out lessons whose votes proved them
 * harmful.
 */
#include "agent/learning/dev_errors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "agent/learning/dev_error_kb.hpp"
#include "agent/learning/lesson_selection.hpp"
#include "agent/learning/pitfalls.hpp"
#include "agent/learning/stack_fingerprint.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBodyErrorChars = 500;
constexpr std::size_t kMaxPitfallKeywords = 20;
// The floor stays above zero because `apply_trust_feedback` reads a trust of 0 or less as unset: a
// lesson punished down to 0 would jump back to 0.5 on its next vote.
constexpr float kMinTrust = 0.05F;
constexpr float kMaxTrust = 1.0F;
constexpr float kUnsetTrust = 0.5F;
constexpr float kTrustReward = 0.05F;
constexpr float kTrustPenalty = 0.1F;

// Saturates at the maximum, since an unsigned counter that wrapped to 0 would make a very frequent
// pitfall look new.
std::uint32_t plus_one(std::uint32_t n) { return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1; }

// Lets a stored count of 0 stand for the one occurrence that a record's existence implies.
std::uint32_t at_least_one(std::uint32_t n) { return std::max(n, std::uint32_t{1}); }

bool is_listed(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The normalised signatures of the error lines (taken as they are, untrimmed).
std::unordered_set<std::string> error_signatures(const std::vector<std::string>& lines) {
  // A set, so an error repeated over many lines later counts as one match per record and not one
  // per line.
  std::unordered_set<std::string> signatures;
  for (const std::string& line : lines)
    if (is_error_line(line)) signatures.insert(normalize_signature(classify_dev_error(line).key));
  return signatures;
}

Lesson new_pitfall(const ErrorDiagnosis& diagnosis, const std::string& signature, std::string_view error,
                   std::string_view run_name, std::string_view requirement, const std::string& now,
                   const std::vector<std::string>& stack) {
  Lesson pitfall = make_lesson(LessonKind::DevError);
  pitfall.domain = diagnosis.category;
  pitfall.title = "踩坑 [" + signature + "]: " + diagnosis.title;
  pitfall.body = "During the " + std::string(run_name) + " run, this error was hit:\n\n" +
                 text::truncate_with_ellipsis(error, kBodyErrorChars) + "\n\nSignature: " + signature +
                 "\n\nRequirement: " + std::string(requirement);
  pitfall.fix = diagnosis.remedy;
  pitfall.root_cause = diagnosis.cause;
  pitfall.keywords = diagnosis.keywords;
  // The diagnosis keywords go in first and number at most 14, so the cut to 20 below drops only
  // words taken from the title, error and requirement, and leaves room for at least six of them.
  for (std::string& token : keyword_tokens(diagnosis.title, error, requirement))
    if (!is_listed(pitfall.keywords, token)) pitfall.keywords.push_back(std::move(token));
  if (pitfall.keywords.size() > kMaxPitfallKeywords) pitfall.keywords.resize(kMaxPitfallKeywords);
  pitfall.source_requirement = requirement;
  pitfall.first_seen = now;
  pitfall.signature = signature;
  pitfall.occurrences = 1;
  pitfall.context = stack;
  return pitfall;
}

// One more occurrence of a known pitfall. When it had been shown (or its fix
// proven) and comes back beyond the count it had then, the warning did not
// hold: it is recurring again and its fix joins the failed ones.
void count_recurrence(Lesson& pitfall, const std::vector<std::string>& stack) {
  // A stored 0 becomes 2: one for the record itself, one for this hit. The marking functions store
  // at least 1 for the same reason, so the comparison below still sees the count move on.
  pitfall.occurrences = plus_one(at_least_one(pitfall.occurrences));
  // Merges this project's stack terms into the context, skipping duplicates; once the limit is
  // reached further terms are dropped and the older ones stay.
  for (const std::string& term : stack) {
    if (pitfall.context.size() >= kMaxPitfallContext) break;
    if (!is_listed(pitfall.context, term)) pitfall.context.push_back(term);
  }
  if (!pitfall.efficacy) return;
  PitfallEfficacy& e = *pitfall.efficacy;
  // Votes alone also create an efficacy, so its presence does not show that a warning was given;
  // hence the test of `injected` and `proven_fix`. Example: shown at 3 occurrences, the next hit
  // makes 4, and 3 >= 4 fails, so the pitfall is marked recurring.
  if ((e.injected == 0 && !e.proven_fix) || e.occ_at_injection >= pitfall.occurrences) return;
  e.recurred_after_warning = true;
  e.proven_fix = false;
  const std::string_view fix = text::trim(pitfall.fix);
  // Further recurrences with the same fix come through here again, so the list check keeps that
  // fix from filling the few places.
  if (!fix.empty() && !is_listed(e.failed_fixes, fix)) e.failed_fixes.emplace_back(fix);
  // Erases from the front, so the latest failed fixes survive: with a limit of 3, a fourth entry
  // pushes out the first.
  if (e.failed_fixes.size() > kMaxFailedFixes)
    e.failed_fixes.erase(e.failed_fixes.begin(),
                         e.failed_fixes.end() - static_cast<std::ptrdiff_t>(kMaxFailedFixes));
}

// Keeps the first `kMaxPitfalls` in cap order: still recurring, then not yet
// verified, then verified (first in line to go); within a status by score,
// then newest first.
void cap_store(std::vector<Lesson>& records, const CaptureOptions& options, timefmt::Clock::time_point now) {
  // Up to the limit the file order is left alone; beyond it the survivors are stored in cap order.
  if (records.size() <= kMaxPitfalls) return;
  struct Ranked {
    int rank;
    double score;
    std::size_t index;
  };
  // Scores are computed once per record before sorting, so the comparator never calls `cap_score`,
  // and the sort moves small entries instead of whole lessons.
  std::vector<Ranked> ranked;
  ranked.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    ranked.push_back({pitfall_order_rank(lesson_status(records[i])),
                      options.cap_score ? options.cap_score(records[i], now) : lesson_decay_score(records[i], {}, now), i});
  std::stable_sort(ranked.begin(), ranked.end(), [&records](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.score > b.score) return true;
    if (b.score > a.score) return false;
    return records[a.index].first_seen > records[b.index].first_seen;
  });
  std::vector<Lesson> kept;
  kept.reserve(kMaxPitfalls);
  // Each index occurs once in `ranked`, so no record is moved from twice.
  for (std::size_t i = 0; i < kMaxPitfalls; ++i) kept.push_back(std::move(records[ranked[i].index]));
  records = std::move(kept);
}

}  // namespace

std::size_t capture_dev_errors(const fs::path& root, const std::vector<std::string>& texts, std::string_view run_name,
                               std::string_view requirement, const CaptureOptions& options) {
  const std::lock_guard lock(dev_errors_lock());
  const timefmt::Clock::time_point now = options.now.value_or(timefmt::Clock::now());
  const std::string stamp = timefmt::utc_timestamp(now);
  const std::vector<std::string> stack = stack_fingerprint(root);
  std::vector<Lesson> records = read_raw_lessons(root, kDevErrorsStore);

  // Each signature points at its record with the most occurrences (the
  // earliest on ties); stored signatures of older forms are normalised again.
  std::unordered_map<std::string, std::size_t> by_signature;
  // Maps to positions, not pointers, because `push_back` further down may reallocate `records`.
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string signature = normalize_signature(records[i].signature);
    if (signature.empty()) continue;
    const auto [it, inserted] = by_signature.try_emplace(std::move(signature), i);
    // The strict comparison keeps the earlier record on ties: with counts 2, 5, 5 the entry moves
    // to the second record and stays there.
    if (!inserted && records[i].occurrences > at_least_one(records[it->second].occurrences)) it->second = i;
  }

  std::size_t created = 0;
  bool saw_error = false;
  for (const std::string& text : texts) {
    const std::string_view trimmed = text::trim(text);
    if (trimmed.empty() || !is_error_line(trimmed)) continue;
    saw_error = true;
    const ErrorDiagnosis diagnosis = classify_dev_error(trimmed);
    std::string signature = normalize_signature(diagnosis.key);
    // Also finds pitfalls created earlier in this same call: two texts with one new signature give
    // one record with two occurrences, and `created` rises by 1.
    if (const auto it = by_signature.find(signature); it != by_signature.end()) {
      count_recurrence(records[it->second], stack);
      continue;
    }
    records.push_back(new_pitfall(diagnosis, signature, trimmed, run_name, requirement, stamp, stack));
    // Must follow the `push_back`, which makes `size() - 1` the new record's position, and the
    // `new_pitfall` call, which still needs the signature moved away here.
    by_signature.emplace(std::move(signature), records.size() - 1);
    ++created;
  }
  if (!saw_error) return 0;
  // Runs after the loop because capping reorders `records` and makes the positions in
  // `by_signature` stale. The returned count includes new pitfalls that the cap drops again.
  cap_store(records, options, now);
  write_raw_lessons(root, kDevErrorsStore, records);
  return created;
}

void record_dev_errors(const fs::path& root, const std::vector<std::string>& lines, bool success,
                       std::optional<timefmt::Clock::time_point> now) {
  // Worked out before the lock is taken, so classifying text does not hold up other writers, and a
  // step without errors never waits.
  const auto signatures = error_signatures(lines);
  if (signatures.empty()) return;
  const timefmt::Clock::time_point when = now.value_or(timefmt::Clock::now());
  const std::lock_guard lock(dev_errors_lock());
  std::vector<Lesson> records = read_raw_lessons(root, kDevErrorsStore);
  bool changed = false;
  for (Lesson& record : records) {
    // Every record carrying a matching signature gets the vote, not just the one with the most
    // occurrences.
    if (record.kind != LessonKind::DevError || !signatures.contains(record.signature)) continue;
    apply_trust_feedback(record, success, when);
    changed = true;
  }
  if (changed) write_raw_lessons(root, kDevErrorsStore, records);
}

std::size_t record_dev_errors_from_items(const fs::path& root, const std::vector<std::string>& lines) {
  const auto signatures = error_signatures(lines);
  if (signatures.empty()) return 0;
  const std::lock_guard lock(dev_errors_lock());
  std::vector<Lesson> records = read_raw_lessons(root, kDevErrorsStore);
  std::size_t marked = 0;
  for (Lesson& record : records) {
    if (record.kind != LessonKind::DevError || !signatures.contains(record.signature)) continue;
    if (!record.efficacy) record.efficacy.emplace();
    record.efficacy->recurred_after_warning = false;
    record.efficacy->proven_fix = true;
    // Sets the baseline that `count_recurrence` compares with: the next capture of this error
    // exceeds it and withdraws the proven mark, even if the pitfall was never shown.
    record.efficacy->occ_at_injection = at_least_one(record.occurrences);
    ++marked;
  }
  if (marked > 0) write_raw_lessons(root, kDevErrorsStore, records);
  return marked;
}

void apply_trust_feedback(Lesson& lesson, bool success, timefmt::Clock::time_point now) {
  // NaN, infinite, zero and negative trust all start from 0.5, so a first success gives 0.55 and a
  // first failure 0.4. From 0.1 a failure would reach 0 and is held at 0.05.
  const float base = std::isfinite(lesson.trust) && lesson.trust > 0.0F
                         ? std::clamp(lesson.trust, kMinTrust, kMaxTrust)
                         : kUnsetTrust;
  if (!lesson.efficacy) lesson.efficacy.emplace();
  if (success) {
    lesson.first_seen = timefmt::utc_timestamp(now);
    lesson.trust = std::clamp(base + kTrustReward, kMinTrust, kMaxTrust);
    lesson.efficacy->helpful = plus_one(lesson.efficacy->helpful);
  } else {
    lesson.trust = std::clamp(base - kTrustPenalty, kMinTrust, kMaxTrust);
    lesson.efficacy->harmful = plus_one(lesson.efficacy->harmful);
  }
}

void mark_pitfalls_injected(const fs::path& root, const std::vector<std::string>& signatures,
                            bool clear_recurrence) {
  if (signatures.empty()) return;
  const std::lock_guard lock(dev_errors_lock());
  std::vector<Lesson> records = read_raw_lessons(root, kDevErrorsStore);
  if (records.empty()) return;
  // As a set, a signature listed twice still counts as one injection per record.
  const std::unordered_set<std::string> shown(signatures.begin(), signatures.end());
  bool changed = false;
  for (Lesson& record : records) {
    if (record.kind != LessonKind::DevError || !shown.contains(record.signature)) continue;
    if (!record.efficacy) record.efficacy.emplace();
    record.efficacy->injected = plus_one(record.efficacy->injected);
    record.efficacy->occ_at_injection = at_least_one(record.occurrences);
    if (clear_recurrence) record.efficacy->recurred_after_warning = false;
    changed = true;
  }
  if (changed) write_raw_lessons(root, kDevErrorsStore, records);
}

std::string signature_class_prefix(std::string_view signature) {
  const std::size_t first = signature.find('/');
  if (first == std::string_view::npos) return std::string(signature);
  // For "a/b/c" the second slash is at 3, giving "a/b". With just one slash the search returns
  // `npos`, and `substr` then yields the whole signature.
  return std::string(signature.substr(0, signature.find('/', first + 1)));
}

namespace {

std::uint32_t votes(const PitfallEfficacy& e) {
  // Added in 64 bits because two large 32-bit counters could wrap to a small sum and hide their
  // votes.
  const std::uint64_t sum = std::uint64_t{e.helpful} + e.harmful;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

double helpful_ratio(const Lesson& lesson) {
  // Zero votes must leave here, before the division; 0.5 is the neutral value, well above the
  // harmful limit.
  if (!lesson.efficacy || votes(*lesson.efficacy) == 0) return 0.5;
  return static_cast<double>(lesson.efficacy->helpful) / static_cast<double>(votes(*lesson.efficacy));
}

bool is_proven_harmful(const Lesson& lesson) {
  // One helpful and three harmful votes give 4 votes and a ratio of 0.25, which just qualifies;
  // three harmful votes alone are still too few.
  return lesson.efficacy && votes(*lesson.efficacy) >= 4 && helpful_ratio(lesson) <= 0.25;
}

std::optional<FailurePitfalls> pitfalls_for_failure(const fs::path& root, std::string_view error_text) {
  const ErrorDiagnosis diagnosis = classify_dev_error(error_text);
  // Decided before the store is read. A known family without stored lessons returns a value with
  // an empty list, so callers can tell the two cases apart.
  if (!diagnosis.known) return std::nullopt;
  FailurePitfalls found;
  found.signature = normalize_signature(diagnosis.key);
  const std::string prefix = signature_class_prefix(found.signature);
  // The loop keeps the returned vector alive and nothing else uses it, so matching lessons can be
  // moved out instead of copied.
  for (Lesson& lesson : read_raw_lessons(root, kDevErrorsStore)) {
    const bool related = lesson.signature == found.signature || lesson.signature.starts_with(prefix);
    if (related && !is_proven_harmful(lesson)) found.lessons.push_back(std::move(lesson));
  }
  return found;
}

}  // namespace tolvar::agent::learning
