#pragma once

// The gate decision log: a revision the user asks for at a confirmation gate
// is kept as a short decision record under `.tolvar/decisions` and as a
// revision lesson in the learned store, so later runs recall what users
// rejected.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "agent/learning/lesson_peers.hpp"
#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

// The record file's text for a revision at `gate` at time `now`.
std::string decision_record_text(std::string_view gate, std::string_view revision, std::string_view requirement,
                                 std::chrono::system_clock::time_point now);

// The revision lesson of that decision.
Lesson revision_lesson(std::string_view gate, std::string_view revision, std::string_view requirement,
                       std::chrono::system_clock::time_point now);

// Writes `.tolvar/decisions/<gate>-<UTC stamp>.md`, appends the revision
// lesson to `gate-revisions.jsonl` and retires what it contradicts. Returns
// the record's path whether or not it could be written. Never fails.
std::filesystem::path write_decision_log(const std::filesystem::path& root, std::string_view gate,
                                         std::string_view revision, std::string_view requirement,
                                         std::chrono::system_clock::time_point now, const LessonPeers& peers);
std::filesystem::path write_decision_log(const std::filesystem::path& root, std::string_view gate,
                                         std::string_view revision, std::string_view requirement);

}  // namespace tolvar::agent::learning
