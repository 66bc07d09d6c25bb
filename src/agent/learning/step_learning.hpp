#pragma once

// Feedback after a build step's verdict for everything shown to the base
// while it worked on the step: the surfaced lessons (trust and votes), the
// pitfalls matching the step's error lines, and the surfaced knowledge
// chunks (helpful or harmful in the user's usefulness store). Nothing here
// reports an error or holds up the step.

#include <array>
#include <filesystem>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "agent/learning/lesson_peers.hpp"
#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

inline constexpr std::string_view kSurfacedChunksFile = "surfaced-chunks.json";

// The stores whose records take trust feedback for surfaced lessons, in order.
inline constexpr std::array<std::string_view, 5> kFeedbackStores{
    kQualityFailuresStore, kGateRevisionsStore, kValidatedDecisionsStore, kTechDebtStore, kBeliefsStore};

// The (path, section) pairs of `surfaced-chunks.json`; empty when the file is
// missing or not exactly an array of two-string arrays.
std::vector<std::pair<std::string, std::string>> load_surfaced_chunks(const std::filesystem::path& root);

// Applies trust feedback to every record of the five stores whose identity is
// among `identities`; rewrites only the stores that changed.
void update_beliefs(const std::filesystem::path& root, const std::vector<LessonIdentity>& identities, bool success,
                    const LessonPeers& peers = default_lesson_peers());

// Credits the surfaced chunks in the usefulness store of the usefulness home.
void update_knowledge_usefulness(const std::filesystem::path& root, bool success);

// After a passed verification: counts the surfaced pitfalls as shown (once),
// rewards the surfaced lessons, the pitfalls of the previous failure's lines
// (marked as proven fixes) and the surfaced chunks.
void reward_on_pass(const std::filesystem::path& root, const std::vector<std::string>& lines,
                    const LessonPeers& peers = default_lesson_peers());
// After a failed verification: counts the surfaced pitfalls as shown (once),
// then penalises the pitfalls of the lines, the surfaced lessons and the
// surfaced chunks.
void penalise_on_fail(const std::filesystem::path& root, const std::vector<std::string>& lines,
                      const LessonPeers& peers = default_lesson_peers());

}  // namespace tolvar::agent::learning
