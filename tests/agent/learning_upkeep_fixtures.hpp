/*
 * Builds Lesson values and moves raw store text in and out of a test's store directory. lesson()
 * and failure() make records, put_store() turns each into a line with lesson_line() and writes
 * them under lesson_store_dir(root), and store_bytes() reads the same path back so that a test can
 * compare a store byte for byte.
 */
#pragma once

// Small builders shared by the learned-store upkeep tests.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning::upkeep_test {

inline Lesson lesson(LessonKind kind, std::string domain, std::string title, std::string first_seen,
                     std::vector<std::string> keywords = {}) {
  Lesson out;
  out.kind = kind;
  out.domain = std::move(domain);
  out.title = std::move(title);
  out.first_seen = std::move(first_seen);
  out.keywords = std::move(keywords);
  out.trust = 0.5F;
  out.occurrences = 1;
  return out;
}

inline Lesson failure(std::string domain, std::string title, std::string first_seen,
                      std::vector<std::string> keywords = {}) {
  return lesson(LessonKind::Failure, std::move(domain), std::move(title), std::move(first_seen), std::move(keywords));
}

// Writes the store line by line, exactly as given (no rewrite through our writer).
inline void put_store(const std::filesystem::path& root, std::string_view store, const std::vector<Lesson>& lessons,
                      std::string_view extra_lines = {}) {
  std::string text;
  for (const Lesson& l : lessons) text += lesson_line(l) + "\n";
  // Appended as given: a caller that wants a stray line must bring its newline along.
  text += extra_lines;
  test_support::write_file(lesson_store_dir(root) / store, text);
}

inline std::string store_bytes(const std::filesystem::path& root, std::string_view store) {
  return test_support::read_file(lesson_store_dir(root) / store);
}

// Returns the first match or nullptr. The pointer leads into the given vector, so it must not be
// kept longer than that vector lives.
inline const Lesson* find_lesson(const std::vector<Lesson>& lessons, std::string_view title) {
  for (const Lesson& l : lessons)
    if (l.title == title) return &l;
  return nullptr;
}

}  // namespace tolvar::agent::learning::upkeep_test
