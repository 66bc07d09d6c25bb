#pragma once

// Lessons from the quality gate's checks that did not pass: one failure
// lesson per check with status "warning" or "failed", with a domain and a
// remedy chosen by the words of the check's name, appended to the
// `quality-failures.jsonl` lesson store so later phase prompts recall them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "agent/quality/quality_gate.hpp"

namespace tolvar::agent::quality {

// The lessons of `checks` in check order, all stamped `first_seen`.
std::vector<learning::Lesson> quality_failure_lessons(const std::vector<QualityCheck>& checks, std::string_view slug,
                                                      std::string_view requirement, const std::string& first_seen);

// Appends the lessons of `checks` to the store, stamped with the current
// time. Writes nothing when every check passed; never reports a failure.
void record_quality_failure_lessons(const std::filesystem::path& root, const std::vector<QualityCheck>& checks,
                                    std::string_view slug, std::string_view requirement);

}  // namespace tolvar::agent::quality
