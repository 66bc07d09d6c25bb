// The pitfall store (`.tolvar/learned/_raw/dev-errors.jsonl`) and the
// validated patterns (`validated-decisions.jsonl`) as the report, the
// lessons views and the pitfall overlay read them. The bytes before the
// first NUL are the pitfall store, those after it the patterns. The counts
// agree with the pitfalls read, the overview lists them in pitfall order
// within its bounds, and every text shown is UTF-8.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "agent/learning/pitfalls.hpp"
#include "core/text.hpp"
#include "fuzz_input.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace learning = tolvar::agent::learning;

// Checked as an exact size: 15 loaded pitfalls must give a list of 12, and 5 must give all 5. A
// different limit in the overview loader has to be matched here.
constexpr std::size_t kListedPitfalls = 12;
constexpr std::size_t kListedPatterns = 12;
constexpr std::size_t kSummaryCharacters = 160;

bool pitfall_view_is_text(const learning::PitfallView& view) {
  using tolvar::text::is_valid_utf8;
  return is_valid_utf8(view.title) && is_valid_utf8(view.signature) && is_valid_utf8(view.fix) &&
         std::all_of(view.context.begin(), view.context.end(), [](const std::string& s) { return is_valid_utf8(s); }) &&
         std::all_of(view.failed_fixes.begin(), view.failed_fixes.end(),
                     [](const std::string& s) { return is_valid_utf8(s); });
}

// Compares neighbours only: rank may not fall, and within one rank hits may not rise. Rank and
// hits (0, 5), (1, 9) pass, (0, 3), (0, 5) abort, and equal pairs pass in either order. Starting
// at 1 lets empty and one-element lists through without `i - 1` wrapping.
void check_pitfall_order(const std::vector<learning::PitfallView>& views) {
  for (std::size_t i = 1; i < views.size(); ++i) {
    const int before = learning::pitfall_order_rank(views[i - 1].status);
    const int after = learning::pitfall_order_rank(views[i].status);
    if (before > after || (before == after && views[i - 1].hits < views[i].hits)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tolvar::test_support::TempDir project;
  const auto [pitfall_bytes, pattern_bytes] = tolvar::fuzz::split_at_nul(tolvar::fuzz::as_text(data, size));
  const std::filesystem::path dir = learning::lesson_store_dir(project.path()).lexically_relative(project.path());
  // The folder is static and shared by all inputs of the process, so both stores are written on
  // each run, even when their half is empty; otherwise a store from an earlier input would be
  // read. Without a NUL the pattern store gets no bytes.
  tolvar::test_support::write_file(project.path() / dir / learning::kDevErrorsStore, pitfall_bytes);
  tolvar::test_support::write_file(project.path() / dir / learning::kValidatedDecisionsStore, pattern_bytes);

  const std::vector<learning::Lesson> pitfalls = learning::load_pitfalls(project.path());
  for (const learning::Lesson& pitfall : pitfalls)
    if (pitfall.kind != learning::LessonKind::DevError) std::abort();

  // A pitfall counted under none of the three statuses, or under two, breaks this sum.
  const learning::PitfallCounts counts = learning::read_dev_errors(project.path());
  if (counts.total != pitfalls.size() || counts.total != counts.active + counts.validated + counts.recurring)
    std::abort();

  const learning::LessonsOverview overview = learning::load_lessons_overview(project.path());
  if (overview.efficacy != counts) std::abort();
  if (overview.pitfalls.size() != std::min<std::size_t>(kListedPitfalls, pitfalls.size())) std::abort();
  // Unlike the main list, this one has no cap: 20 recurring pitfalls must all appear here.
  if (overview.recurring.size() != counts.recurring) std::abort();
  check_pitfall_order(overview.pitfalls);
  check_pitfall_order(overview.recurring);
  for (const auto& view : overview.pitfalls)
    if (!pitfall_view_is_text(view)) std::abort();
  if (overview.validated_patterns.size() > kListedPatterns) std::abort();
  // The validity tests come first, so `char_count` only sees valid UTF-8. The limit is in
  // characters: 160 three-byte characters, 480 bytes, still pass.
  for (const auto& pattern : overview.validated_patterns)
    if (!tolvar::text::is_valid_utf8(pattern.title) || !tolvar::text::is_valid_utf8(pattern.summary) ||
        tolvar::text::char_count(pattern.summary) > kSummaryCharacters)
      std::abort();

  if (!tolvar::text::is_valid_utf8(learning::render_pitfalls(project.path()))) std::abort();
  return 0;
}
