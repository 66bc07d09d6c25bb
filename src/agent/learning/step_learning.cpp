#include "agent/learning/step_learning.hpp"

#include <set>

#include "agent/learning/lesson_selection.hpp"
#include "agent/learning/usefulness_credit.hpp"
#include "core/json/reader.hpp"
#include "knowledge/usefulness.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> load_surfaced_chunks(const fs::path& root) {
  const auto read = files::read_regular_file(lesson_store_dir(root) / kSurfacedChunksFile, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return {};
  std::vector<std::pair<std::string, std::string>> out;
  try {
    json::JsonReader reader(read.bytes);
    reader.begin_array();
    bool first = true;
    while (reader.next_element(first)) {
      reader.begin_array();
      std::vector<std::string> parts;
      bool inner_first = true;
      while (reader.next_element(inner_first)) {
        if (reader.peek() != json::Kind::String) return {};
        parts.push_back(reader.read_string());
      }
      if (parts.size() != 2) return {};
      out.emplace_back(std::move(parts[0]), std::move(parts[1]));
    }
    reader.finish();
  } catch (const json::JsonError&) {
    return {};
  }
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
