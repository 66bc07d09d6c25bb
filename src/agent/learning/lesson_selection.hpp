#pragma once

// Which stored lessons reach a prompt: at most three, chosen by term overlap
// with the task and the project's stack, by the state of each pitfall's
// warnings and by a score that halves every 30 days; and the books kept after
// a block was shown (the signatures of the pitfalls written to
// `surfaced-pitfalls.json`, the identities of the other lessons to
// `surfaced-identities.json`). A pitfall counts as shown only once a check
// ran on the work it was shown for (see step_learning.hpp).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

inline constexpr std::size_t kMemoryPlaybookMaxDeltas = 3;
inline constexpr std::string_view kSurfacedIdentitiesFile = "surfaced-identities.json";
inline constexpr std::string_view kSurfacedPitfallsFile = "surfaced-pitfalls.json";

using TermSet = std::unordered_set<std::string>;

// The lower-cased (ASCII only) alphanumeric runs of at least 3 bytes of the
// text, plus the stack terms.
TermSet query_terms(std::string_view text, const std::vector<std::string>& stack_terms);

// At least 4 outcomes, at most a quarter of them helpful.
bool is_toxic_lesson(const Lesson& lesson);

// Signed overlap of the lesson with the terms, with the pitfall bonuses.
std::int64_t lesson_relevance(const Lesson& lesson, const TermSet& terms);

// Importance × relevance weight × recency (half-life 30 days) × trust × efficacy weight.
double lesson_decay_score(const Lesson& lesson, const TermSet& terms, std::chrono::system_clock::time_point now);

struct SelectionInputs {
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  std::vector<std::string> stack_terms;
};

// Up to three lessons of the project's stores and beliefs, in showing order.
// Retired (invalidated) lessons never compete: they stay on disk only as
// provenance. Never fails.
std::vector<Lesson> select_relevant_lessons(const std::filesystem::path& root, std::string_view text,
                                            const SelectionInputs& inputs);
// The same with the current time and the project's stack terms.
std::vector<Lesson> select_relevant_lessons(const std::filesystem::path& root, std::string_view text);

// The non-empty signatures of the pitfalls among `lessons`, in order.
std::vector<std::string> pitfall_signatures(const std::vector<Lesson>& lessons);
// The identities of the lessons that are not pitfalls, in order.
std::vector<LessonIdentity> surfaced_identities_of(const std::vector<Lesson>& lessons);

// Overwrites `surfaced-identities.json` with one compact array of
// [domain, title, first_seen] arrays. Errors are ignored.
void write_surfaced_identities(const std::filesystem::path& root, const std::vector<LessonIdentity>& identities);
// The identities of that file; empty when it is missing or not exactly an
// array of three-string arrays.
std::vector<LessonIdentity> load_surfaced_identities(const std::filesystem::path& root);

// Overwrites `surfaced-pitfalls.json` with one compact array of [signature]
// arrays: the pitfalls shown since the last check. Errors are ignored.
void write_surfaced_pitfalls(const std::filesystem::path& root, const std::vector<std::string>& signatures);
// The signatures of that file; empty when it is missing or unreadable.
std::vector<std::string> load_surfaced_pitfalls(const std::filesystem::path& root);

}  // namespace tolvar::agent::learning
