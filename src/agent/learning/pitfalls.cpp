/*
 * Derives a status for each recorded lesson from its efficacy record and hit count, and builds the
 * counts, the order and the display data on top of it. The status is computed again wherever it is
 * needed and not stored, so counting, sorting and rendering agree as long as the lesson does not
 * change in between. The overview and the rendered listing share one path: load the store, drop
 * other kinds, count, sort, then format.
 */
#include "agent/learning/pitfalls.hpp"

#include "agent/learning/learned_notes.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::learning {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kOverviewPitfalls = 12;
constexpr std::size_t kOverviewPatterns = 12;
constexpr std::size_t kSummaryChars = 160;
constexpr std::size_t kCauseChars = 160;
constexpr std::size_t kFixChars = 240;

constexpr std::string_view kEmptyStoreKey = "pitfalls.store_empty";

std::string_view listing_tag(PitfallStatus status) {
  switch (status) {
    case PitfallStatus::Recurring: return "[warn]";
    case PitfallStatus::Validated: return "[ok]";
    case PitfallStatus::Active: break;
  }
  return "[pitfall]";
}

std::string_view listing_label(PitfallStatus status) {
  switch (status) {
    case PitfallStatus::Recurring: return i18n::t("pitfalls.status_recurring");
    case PitfallStatus::Validated: return i18n::t("pitfalls.status_validated");
    case PitfallStatus::Active: break;
  }
  return i18n::t("pitfalls.status_unverified");
}

PitfallCounts count_pitfalls(const std::vector<Lesson>& pitfalls) {
  PitfallCounts counts;
  for (const Lesson& pitfall : pitfalls) {
    ++counts.total;
    switch (lesson_status(pitfall)) {
      case PitfallStatus::Active: ++counts.active; break;
      case PitfallStatus::Validated: ++counts.validated; break;
      case PitfallStatus::Recurring: ++counts.recurring; break;
    }
  }
  return counts;
}

std::string first_line_summary(std::string_view body) {
  // Without a newline find returns npos, and substr then takes the whole body as the first line.
  std::string_view line = body.substr(0, body.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return text::truncate_with_ellipsis(text::trim(line), kSummaryChars);
}

}  // namespace

std::string_view pitfall_status_tag(PitfallStatus status) {
  switch (status) {
    case PitfallStatus::Validated: return "[ok]";
    case PitfallStatus::Recurring: return "[warn]";
    case PitfallStatus::Active: break;
  }
  return "[pitfall]";
}

std::string_view pitfall_status_key(PitfallStatus status) {
  switch (status) {
    case PitfallStatus::Validated: return "lessons.status.validated";
    case PitfallStatus::Recurring: return "lessons.status.recurring";
    case PitfallStatus::Active: break;
  }
  return "lessons.status.active";
}

std::string_view pitfall_status_name(PitfallStatus status) {
  switch (status) {
    case PitfallStatus::Active: return "active";
    case PitfallStatus::Validated: return "validated";
    case PitfallStatus::Recurring: return "recurring";
  }
  return "active";
}

// The order needs its own ranks because the enum values run active 0, validated 1, recurring 2,
// and sorting by those would put recurring pitfalls last or in front of validated ones only.
int pitfall_order_rank(PitfallStatus status) {
  switch (status) {
    case PitfallStatus::Recurring: return 0;
    case PitfallStatus::Active: return 1;
    case PitfallStatus::Validated: return 2;
  }
  return 1;
}

// The floor of 1 also matters in lesson_status: a lesson with no counted occurrence still needs
// occ_at_injection of at least 1 to pass the comparison there.
std::uint32_t pitfall_hits(const Lesson& lesson) { return std::max(lesson.occurrences, std::uint32_t{1}); }

PitfallStatus lesson_status(const Lesson& lesson) {
  if (!lesson.efficacy) return PitfallStatus::Active;
  const PitfallEfficacy& e = *lesson.efficacy;
  if (e.recurred_after_warning) return PitfallStatus::Recurring;
  // Example: with injected 2, occ_at_injection 3 and three hits the lesson is validated. A fourth
  // hit makes 3 >= 4 false, so it falls back to active unless proven_fix is set.
  if (e.proven_fix || (e.injected >= 2 && e.occ_at_injection >= pitfall_hits(lesson))) return PitfallStatus::Validated;
  return PitfallStatus::Active;
}

void sort_pitfalls(std::vector<Lesson>& pitfalls) {
  // Hits are compared only within one rank, so a recurring pitfall with 1 hit comes before an
  // active one with 9. Lessons equal in all three keys keep their file order.
  std::stable_sort(pitfalls.begin(), pitfalls.end(), [](const Lesson& a, const Lesson& b) {
    const int rank_a = pitfall_order_rank(lesson_status(a));
    const int rank_b = pitfall_order_rank(lesson_status(b));
    if (rank_a != rank_b) return rank_a < rank_b;
    if (pitfall_hits(a) != pitfall_hits(b)) return pitfall_hits(a) > pitfall_hits(b);
    return a.first_seen > b.first_seen;
  });
}

PitfallView pitfall_view(const Lesson& lesson) {
  PitfallView view;
  view.title = lesson.title;
  view.signature = lesson.signature;
  view.fix = lesson.fix;
  view.context = lesson.context;
  // A lesson without an efficacy record leaves failed_fixes empty. The view holds its own copies,
  // so it may outlive the lesson it was made from.
  if (lesson.efficacy) view.failed_fixes = lesson.efficacy->failed_fixes;
  view.hits = pitfall_hits(lesson);
  view.status = lesson_status(lesson);
  return view;
}

std::vector<Lesson> load_pitfalls(const fs::path& root) {
  std::vector<Lesson> pitfalls = read_raw_lessons(root, kDevErrorsStore);
  // The store may hold lessons of other kinds, and dropping them here keeps them out of the counts
  // and both listings.
  std::erase_if(pitfalls, [](const Lesson& lesson) { return lesson.kind != LessonKind::DevError; });
  return pitfalls;
}

PitfallCounts read_dev_errors(const fs::path& root) { return count_pitfalls(load_pitfalls(root)); }

LessonsOverview load_lessons_overview(const fs::path& root) {
  LessonsOverview overview;
  std::vector<Lesson> pitfalls = load_pitfalls(root);
  // Counted over the whole store, so the total can be larger than the number of pitfalls listed
  // below.
  overview.efficacy = count_pitfalls(pitfalls);
  sort_pitfalls(pitfalls);
  // The loop runs to the end even when the first list is full, because the recurring list has no
  // cap. With 15 recurring pitfalls the first list gets 12 and the second all 15; a pitfall can be
  // in both.
  for (const Lesson& pitfall : pitfalls) {
    if (overview.pitfalls.size() < kOverviewPitfalls) overview.pitfalls.push_back(pitfall_view(pitfall));
    if (lesson_status(pitfall) == PitfallStatus::Recurring) overview.recurring.push_back(pitfall_view(pitfall));
  }
  for (const Lesson& lesson : read_raw_lessons(root, kValidatedDecisionsStore)) {
    // The cap looks at accepted patterns, so lessons skipped below use up none of the 12 places.
    if (overview.validated_patterns.size() >= kOverviewPatterns) break;
    if (lesson.kind != LessonKind::ValidatedPattern) continue;
    // Earlier versions also recorded runs whose gate failed, with this note:
    // they are no success pattern.
    if (lesson.body.find("the quality gate did NOT pass") != std::string::npos) continue;
    overview.validated_patterns.push_back({lesson.title, first_line_summary(lesson.body)});
  }
  overview.learned_notes = learned_note_files(root).size();
  return overview;
}

std::string render_pitfalls(const fs::path& root) {
  std::vector<Lesson> pitfalls = load_pitfalls(root);
  // Tested after the filter, so a store holding only other kinds also gives the catalog's text for
  // an empty store.
  if (pitfalls.empty()) return std::string(i18n::t(kEmptyStoreKey));
  const PitfallCounts counts = count_pitfalls(pitfalls);
  sort_pitfalls(pitfalls);
  std::string out = i18n::t_args("pitfalls.store_title",
                                 {std::to_string(counts.total), std::to_string(counts.validated),
                                  std::to_string(counts.recurring), std::to_string(counts.active)});
  for (const Lesson& pitfall : pitfalls) {
    const PitfallStatus status = lesson_status(pitfall);
    std::string stack;
    // Without context the stack argument stays empty, but it is still passed so that the later
    // arguments keep their positions.
    if (!pitfall.context.empty())
      stack = i18n::t_args("pitfalls.stack", {fmt::format("{}", fmt::join(pitfall.context, ", "))});
    out += i18n::t_args("pitfalls.entry", {listing_tag(status), pitfall.title, std::to_string(pitfall_hits(pitfall)),
                                           listing_label(status), pitfall.signature, stack,
                                           text::truncate_with_ellipsis(pitfall.root_cause, kCauseChars),
                                           text::truncate_with_ellipsis(pitfall.fix, kFixChars)});
  }
  return out;
}

}  // namespace tolvar::agent::learning
