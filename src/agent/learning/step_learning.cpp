/*
 * Spreads the verdict of a build step over the lessons, pitfalls and knowledge chunks that were
 * recorded as surfaced under the project root. reward_on_pass and penalise_on_fail are the two
 * entry points; both settle the surfaced pitfalls first, then update lesson trust, record error
 * lines and credit chunks. The LessonPeers callbacks are optional, and each is tested before it is
 * called, so an unset one skips its part of the feedback.
 */
#include "agent/learning/step_learning.hpp"

#include <set>

#include "agent/learning/lesson_selection.hpp"
#include "agent/learning/usefulness_credit.hpp"
#include "knowledge/usefulness.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> load_surfaced_chunks(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& parts : read_text_tuples(lesson_store_dir(root) / kSurfacedChunksFile, 2))
    out.emplace_back(std::move(parts[0]), std::move(parts[1]));
  return out;
}

void update_beliefs(const fs::path& root, const std::vector<LessonIdentity>& identities, bool success,
                    const LessonPeers& peers) {
  if (identities.empty() || !peers.apply_trust_feedback) return;
  // The set removes repeated identities, so a lesson surfaced twice still moves a matching record
  // once per verdict.
  const std::set<LessonIdentity> wanted(identities.begin(), identities.end());
  for (std::string_view store : kFeedbackStores) {
    std::vector<Lesson> records = read_raw_lessons(root, store);
    bool changed = false;
    for (Lesson& record : records) {
      if (!wanted.contains(lesson_identity(record))) continue;
      peers.apply_trust_feedback(record, success);
      changed = true;
    }
    // A store without a match is not written, which leaves its file untouched.
    if (changed) write_raw_lessons(root, store, records);
  }
}

void update_knowledge_usefulness(const fs::path& root, bool success) {
  const auto chunks = load_surfaced_chunks(root);
  if (chunks.empty()) return;
  const auto home = knowledge::usefulness_home();
  if (!home) return;
  credit_chunks(*home, chunks, success);
}

namespace {

// The pitfalls surfaced for the work just checked were shown to a run that
// tested them: that showing counts, once.
void count_surfaced_pitfalls_as_shown(const fs::path& root, const LessonPeers& peers) {
  const std::vector<std::string> signatures = load_surfaced_pitfalls(root);
  if (signatures.empty() || !peers.mark_pitfalls_injected) return;
  peers.mark_pitfalls_injected(root, signatures, false);
  // Emptying the list is what makes the showing count once: the next verdict finds no signatures
  // and returns early. Without a mark_pitfalls_injected callback the list is left as it is.
  write_surfaced_pitfalls(root, {});
}

}  // namespace

void reward_on_pass(const fs::path& root, const std::vector<std::string>& lines, const LessonPeers& peers) {
  count_surfaced_pitfalls_as_shown(root, peers);
  update_beliefs(root, load_surfaced_identities(root), true, peers);
  // Without lines there is no earlier failure to mark as fixed, so both recorders are skipped. The
  // failing path has no such test and passes on even an empty list.
  if (!lines.empty()) {
    if (peers.record_dev_errors) peers.record_dev_errors(root, lines, true);
    // The result is dropped on purpose, since nothing here may change the step's outcome.
    if (peers.record_dev_errors_from_items) (void)peers.record_dev_errors_from_items(root, lines);
  }
  update_knowledge_usefulness(root, true);
}

void penalise_on_fail(const fs::path& root, const std::vector<std::string>& lines, const LessonPeers& peers) {
  // Counted before the failure's own lines are recorded, so a pitfall that
  // came back here is seen as recurring after its warning.
  count_surfaced_pitfalls_as_shown(root, peers);
  if (peers.record_dev_errors) peers.record_dev_errors(root, lines, false);
  update_beliefs(root, load_surfaced_identities(root), false, peers);
  update_knowledge_usefulness(root, false);
}

}  // namespace tolvar::agent::learning
