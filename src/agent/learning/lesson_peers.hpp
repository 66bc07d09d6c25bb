#pragma once

// The operations of the neighbouring learning modules (stack fingerprint,
// lesson display lines, pitfall feedback, contradiction retirement) that the
// prompt memory, step learning and the gate decision log call. They are
// reached through one seam so each caller can be exercised on its own and
// the wiring lives in one place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

struct LessonPeers {
  // The project's stack terms (lower-case dependency name pieces).
  std::function<std::vector<std::string>(const std::filesystem::path& root)> stack_fingerprint;
  // A lesson's Markdown entry for a prompt, ending with a blank line.
  std::function<std::string(const Lesson& lesson)> render_lesson_line;
  // Marks the pitfalls of these signatures as shown (clearing the recurrence mark on request).
  std::function<void(const std::filesystem::path& root, const std::vector<std::string>& signatures, bool reset)>
      mark_pitfalls_injected;
  // Moves one lesson's trust and counts a helpful or harmful vote.
  std::function<void(Lesson& lesson, bool success)> apply_trust_feedback;
  // Applies a step's outcome to the pitfalls matching its error lines.
  std::function<void(const std::filesystem::path& root, const std::vector<std::string>& lines, bool success)>
      record_dev_errors;
  // Marks the pitfalls matching the lines of a fixed failure as proven fixes.
  std::function<std::uint32_t(const std::filesystem::path& root, const std::vector<std::string>& lines)>
      record_dev_errors_from_items;
  // Retires the stored lessons that a new lesson contradicts.
  std::function<void(const std::filesystem::path& root, const Lesson& fresh)> retire_contradicted_lessons;
};

// The owning modules' operations.
LessonPeers default_lesson_peers();

}  // namespace tolvar::agent::learning
