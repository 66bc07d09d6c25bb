/*
 * Chooses the stored lessons that go into a prompt and records which ones were shown.
 * select_relevant_lessons loads the project lessons and beliefs, drops retired and toxic ones, and
 * rates the rest against the terms of the text. Relevant beliefs then displace the lessons they
 * were built from, and what remains is sorted by score and picked in three passes. The surfaced
 * files are written and read back here as JSON arrays of string tuples, so each writer and its
 * loader must agree on the tuple's length and order.
 */
#include "agent/learning/lesson_selection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <unicode/uchar.h>

#include "agent/learning/lesson_peers.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/files_below.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kToxicMinOutcomes = 4;
constexpr double kToxicHelpfulShare = 0.25;
constexpr std::size_t kMinTermBytes = 3;
constexpr double kSelectionHalfLifeDays = 30.0;
constexpr double kSelectionSecondsPerDay = 86400.0;

bool is_alphanumeric(char32_t c) {
  // ASCII is settled without ICU; the properties below are needed only for other scripts.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  // Added in 64 bits and capped, since a wrapped total could come out as 0 and make a much-voted
  // lesson look as if it had no votes.
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

bool is_general_signature(std::string_view signature) {
  return signature.empty() || signature.starts_with("general/");
}

// The warning worked: shown at least twice without a new occurrence, or proven.
bool warning_validated(const Lesson& lesson) {
  // Callers check that efficacy is set before they come here.
  const PitfallEfficacy& e = *lesson.efficacy;
  return e.proven_fix || (e.injected >= 2 && e.occ_at_injection >= std::max<std::uint32_t>(lesson.occurrences, 1));
}

double importance(const Lesson& lesson) {
  if (lesson.kind != LessonKind::DevError) return 0.4;
  // A specific signature seen once gives 0.6 + 0.0375 = 0.6375; from 8 sightings on it gives 0.9,
  // and a recurrence lifts that to 1.3, which is clamped to 1.0.
  double value = is_general_signature(lesson.signature) ? 0.4 : 0.4 + 0.2;
  value += static_cast<double>(std::min<std::uint32_t>(std::max<std::uint32_t>(lesson.occurrences, 1), 8)) * 0.125 *
           0.3;
  if (lesson.efficacy) {
    if (lesson.efficacy->recurred_after_warning)
      value += 0.4;
    else if (warning_validated(lesson))
      value -= 0.3;
  }
  return std::clamp(value, 0.05, 1.0);
}

double age_days(const Lesson& lesson, std::chrono::system_clock::time_point now) {
  const auto seen = timefmt::parse_utc_timestamp(lesson.first_seen);
  // An unreadable date counts as brand new, and so does one in the future through the max below.
  if (!seen) return 0.0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *seen).count();
  return std::max(0.0, static_cast<double>(seconds) / kSelectionSecondsPerDay);
}

double trust_factor(float trust) {
  // The finite test also keeps NaN out of the clamp.
  if (std::isfinite(trust) && trust > 0.0F) return std::clamp(static_cast<double>(trust), 0.05, 1.0);
  return 0.5;
}

double efficacy_weight(const Lesson& lesson) {
  if (!lesson.efficacy) return 1.0;
  const std::uint32_t total = saturating_add(lesson.efficacy->helpful, lesson.efficacy->harmful);
  if (total == 0) return 1.0;
  // Runs from 0.3 with no helpful vote to 1.2 with only helpful ones: 3 of 4 gives 0.975. A lesson
  // without votes stays neutral at 1.0.
  return static_cast<double>(lesson.efficacy->helpful) / static_cast<double>(total) * 0.9 + 0.3;
}

// Relevance is kept next to the score because the belief filter and the picking passes need it by
// itself; `picked` stops a later pass from taking a lesson twice.
struct Candidate {
  Lesson lesson;
  std::int64_t relevance = 0;
  double score = 0.0;
  bool picked = false;
};

}  // namespace

TermSet query_terms(std::string_view text, const std::vector<std::string>& stack_terms) {
  TermSet terms;
  const std::string lowered = text::to_lower_ascii(text);
  const std::string_view view = lowered;
  std::size_t pos = 0;
  std::size_t run_start = std::string_view::npos;
  auto close_run = [&](std::size_t end) {
    // Length is counted in UTF-8 bytes, not characters: "ui" is dropped, while a lone CJK
    // character of three bytes is kept.
    if (run_start != std::string_view::npos && end - run_start >= kMinTermBytes)
      terms.emplace(view.substr(run_start, end - run_start));
    run_start = std::string_view::npos;
  };
  while (pos < view.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(view, pos);
    if (is_alphanumeric(c)) {
      if (run_start == std::string_view::npos) run_start = start;
    } else {
      close_run(start);
    }
  }
  // Text that ends inside a word has no separator to close the last run.
  close_run(view.size());
  // Stack terms go in as they are, without lower-casing or a minimum length.
  for (const std::string& term : stack_terms) terms.insert(term);
  return terms;
}

bool is_toxic_lesson(const Lesson& lesson) {
  if (!lesson.efficacy) return false;
  const std::uint32_t total = saturating_add(lesson.efficacy->helpful, lesson.efficacy->harmful);
  if (total < kToxicMinOutcomes) return false;
  // The limit itself is toxic: 1 helpful vote of 4 is 0.25 and excluded, 2 of 4 is not. Below 4
  // votes nothing is judged, so 0 of 3 still passes.
  return static_cast<double>(lesson.efficacy->helpful) / static_cast<double>(total) <= kToxicHelpfulShare;
}

std::int64_t lesson_relevance(const Lesson& lesson, const TermSet& terms) {
  std::int64_t r = 0;
  for (const std::string& k : lesson.keywords) r += terms.contains(k) ? 1 : 0;
  for (const std::string& k : lesson.context) r += terms.contains(k) ? 1 : 0;
  if (lesson.kind == LessonKind::DevError) {
    // Only the part after the last slash is matched. For "build/linker" with the term "linker"
    // this gives 6, plus 1 for the specific signature, and 3 occurrences raise it to 10.
    const std::size_t slash = lesson.signature.rfind('/');
    const std::string specific =
        slash == std::string::npos ? lesson.signature : lesson.signature.substr(slash + 1);
    if (!specific.empty() && terms.contains(specific)) r += 6;
    if (!lesson.signature.empty() && !lesson.signature.starts_with("general/")) r += 1;
    if (lesson.efficacy) {
      if (lesson.efficacy->recurred_after_warning)
        r += 8;
      else if (warning_validated(lesson))
        r -= 4;
    }
  }
  // Repetition only strengthens an existing match; otherwise frequent lessons would look relevant
  // to any text.
  if (r >= 1) r += std::min<std::uint32_t>(std::max<std::uint32_t>(lesson.occurrences, 1), 5);
  return r;
}

double lesson_decay_score(const Lesson& lesson, const TermSet& terms, std::chrono::system_clock::time_point now) {
  const double rel = static_cast<double>(std::clamp<std::int64_t>(lesson_relevance(lesson, terms), 0, 1000));
  // Relevance saturates: 0 gives 0.1, 6 gives 0.55, and large values approach 1.0. A belief with
  // relevance 6 has weight 0.55 × 0.4 = 0.22, and at 30 days old with full trust and no votes it
  // scores 0.11.
  const double weight = (rel / (rel + 6.0) * 0.9 + 0.1) * importance(lesson);
  const double recency = std::exp2(-age_days(lesson, now) / kSelectionHalfLifeDays);
  return recency * weight * trust_factor(lesson.trust) * efficacy_weight(lesson);
}

std::vector<Lesson> select_relevant_lessons(const fs::path& root, std::string_view text,
                                            const SelectionInputs& inputs) {
  std::vector<Lesson> stored = read_project_lessons(root);
  std::vector<Lesson> beliefs = read_raw_lessons(root, kBeliefsStore);
  stored.insert(stored.end(), std::make_move_iterator(beliefs.begin()), std::make_move_iterator(beliefs.end()));

  std::vector<Candidate> candidates;
  for (Lesson& lesson : stored) {
    // A retired lesson was retired precisely so it stops reaching prompts.
    if (lesson.invalidated || is_toxic_lesson(lesson)) continue;
    candidates.push_back(Candidate{std::move(lesson)});
  }
  if (candidates.empty()) return {};

  const TermSet terms = query_terms(text, inputs.stack_terms);
  for (Candidate& c : candidates) c.relevance = lesson_relevance(c.lesson, terms);

  // Evidence keys of the beliefs that match this text. Lessons behind them are removed so that the
  // same advice does not fill two places; a belief that does not match hides nothing.
  std::unordered_set<std::string> covered;
  for (const Candidate& c : candidates) {
    if (c.lesson.kind == LessonKind::Belief && c.relevance > 0)
      covered.insert(c.lesson.evidence.begin(), c.lesson.evidence.end());
  }
  if (!covered.empty()) {
    std::erase_if(candidates, [&](const Candidate& c) {
      // Beliefs are exempt, so one belief cannot remove another.
      return c.lesson.kind != LessonKind::Belief && covered.contains(lesson_evidence_key(c.lesson));
    });
  }

  for (Candidate& c : candidates) c.score = lesson_decay_score(c.lesson, terms, inputs.now);
  // Equal scores put the later first sighting ahead, and full ties keep the load order because the
  // sort is stable.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score > b.score) return true;
    if (a.score < b.score) return false;
    return a.lesson.first_seen > b.lesson.first_seen;
  });

  std::vector<Lesson> picked;
  // The limit applies to the total picked so far, not to each pass. Candidates are already sorted,
  // so every pass takes its best ones first.
  auto pick_where = [&](std::size_t limit, auto&& wanted) {
    for (Candidate& c : candidates) {
      if (picked.size() >= limit) return;
      if (c.picked || !wanted(c)) continue;
      c.picked = true;
      picked.push_back(c.lesson);
    }
  };
  // Stops one short of the maximum to leave a place for a pitfall, or failing that a failure, that
  // the text does not mention. Without such a lesson the place stays empty.
  pick_where(kMemoryPlaybookMaxDeltas - 1, [](const Candidate& c) { return c.relevance > 0; });
  pick_where(kMemoryPlaybookMaxDeltas,
             [](const Candidate& c) { return c.relevance == 0 && c.lesson.kind == LessonKind::DevError; });
  pick_where(kMemoryPlaybookMaxDeltas,
             [](const Candidate& c) { return c.relevance == 0 && c.lesson.kind == LessonKind::Failure; });
  return picked;
}

std::vector<Lesson> select_relevant_lessons(const fs::path& root, std::string_view text) {
  // Convenience form that takes the stack terms from the project itself.
  SelectionInputs inputs;
  if (const LessonPeers peers = default_lesson_peers(); peers.stack_fingerprint)
    inputs.stack_terms = peers.stack_fingerprint(root);
  return select_relevant_lessons(root, text, inputs);
}

std::vector<std::string> pitfall_signatures(const std::vector<Lesson>& lessons) {
  std::vector<std::string> out;
  for (const Lesson& lesson : lessons) {
    // Order and repeats are kept; a pitfall without a signature is left out because nothing could
    // find it again.
    if (lesson.kind == LessonKind::DevError && !lesson.signature.empty()) out.push_back(lesson.signature);
  }
  return out;
}

std::vector<LessonIdentity> surfaced_identities_of(const std::vector<Lesson>& lessons) {
  std::vector<LessonIdentity> out;
  for (const Lesson& lesson : lessons) {
    // Pitfalls are tracked by signature instead, through pitfall_signatures.
    if (lesson.kind != LessonKind::DevError) out.push_back(lesson_identity(lesson));
  }
  return out;
}

void write_surfaced_identities(const fs::path& root, const std::vector<LessonIdentity>& identities) {
  json::Value array = json::Value::array();
  // Domain, title, first_seen: load_surfaced_identities reads the parts back by position.
  for (const LessonIdentity& id : identities) array.push_back(json::Value::array({id.domain, id.title, id.first_seen}));
  (void)platform::write_file_below(root, fs::path(".tolvar") / "learned" / "_raw" / kSurfacedIdentitiesFile,
                                   json::dump_compact(array));
}

void write_surfaced_pitfalls(const fs::path& root, const std::vector<std::string>& signatures) {
  json::Value array = json::Value::array();
  // Each signature is wrapped in an array of one so that the same tuple reader serves both files.
  // An empty list still writes an empty array.
  for (const std::string& signature : signatures) array.push_back(json::Value::array({signature}));
  (void)platform::write_file_below(root, fs::path(".tolvar") / "learned" / "_raw" / kSurfacedPitfallsFile,
                                   json::dump_compact(array));
}

std::vector<std::string> load_surfaced_pitfalls(const fs::path& root) {
  std::vector<std::string> out;
  for (auto& parts : read_text_tuples(lesson_store_dir(root) / kSurfacedPitfallsFile, 1)) out.push_back(std::move(parts[0]));
  return out;
}

std::vector<LessonIdentity> load_surfaced_identities(const fs::path& root) {
  std::vector<LessonIdentity> out;
  for (auto& parts : read_text_tuples(lesson_store_dir(root) / kSurfacedIdentitiesFile, 3))
    out.push_back({std::move(parts[0]), std::move(parts[1]), std::move(parts[2])});
  return out;
}

}  // namespace tolvar::agent::learning
