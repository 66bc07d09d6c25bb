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
  const std::set<LessonIdentity> wanted(identities.begin(), identities.end());
  for (std::string_view store : kFeedbackStores) {
    std::vector<Lesson> records = read_raw_lessons(root, store);
    bool changed = false;
    for (Lesson& record : records) {
      if (!wanted.contains(lesson_identity(record))) continue;
      peers.apply_trust_feedback(record, success);
      changed = true;
    }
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

void reward_on_pass(const fs::path& root, const std::vector<std::string>& lines, const LessonPeers& peers) {
  update_beliefs(root, load_surfaced_identities(root), true, peers);
  if (!lines.empty()) {
    if (peers.record_dev_errors) peers.record_dev_errors(root, lines, true);
    if (peers.record_dev_errors_from_items) (void)peers.record_dev_errors_from_items(root, lines);
  }
  update_knowledge_usefulness(root, true);
}

void penalise_on_fail(const fs::path& root, const std::vector<std::string>& lines, const LessonPeers& peers) {
  if (peers.record_dev_errors) peers.record_dev_errors(root, lines, false);
  update_beliefs(root, load_surfaced_identities(root), false, peers);
  update_knowledge_usefulness(root, false);
}

}  // namespace tolvar::agent::learning
