#pragma once

// The project-memory blocks spliced into the base's prompts: the team
// charter, the team's experience from the knowledge corpus (recording which
// chunks were shown so step learning can credit them), the lessons of prior
// runs with their bookkeeping, the chat-turn experience joining the two, and
// the relay of the user's answer to a question the base asked. Each returns
// plain text, empty when there is nothing to add, and never fails. The known
// facts and open decisions blocks have their own modules.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/learning/facts.hpp"
#include "agent/learning/lesson_peers.hpp"
#include "agent/learning/lesson_selection.hpp"
#include "agent/learning/open_decisions.hpp"
#include "core/text.hpp"
#include "runtime/tool_input.hpp"

namespace tolvar::agent::learning {

inline constexpr std::size_t kCharterChars = 1400;
inline constexpr std::size_t kExperienceSnippetChars = 220;
inline constexpr std::size_t kSurfacedChunksKept = 12;
inline constexpr std::size_t kChatExperienceHits = 3;
inline constexpr std::size_t kMemoryPlaybookBudget = 3000;

// The charter of `.tolvar/constitution.md` unless it is missing, empty or
// the untouched default charter of any UI language.
std::string build_team_charter_block(const std::filesystem::path& root);

// One retrieved knowledge chunk as the experience block shows it.
struct ExperienceHit {
  std::string path;  // relative to the knowledge root, "/"-separated
  std::string section;
  std::string body;
};

// Where the experience block looks: the knowledge root of a project and the
// retrieval over it (top k hits, best first; `hybrid` asks for vector fusion).
struct ExperienceSources {
  std::function<std::filesystem::path(const std::filesystem::path& project_root)> knowledge_root;
  std::function<std::vector<ExperienceHit>(const std::filesystem::path& knowledge_root, std::string_view query,
                                           std::size_t top_k, bool hybrid)>
      retrieve;
};
ExperienceSources default_experience_sources();

// Up to `max_entries` chunks matching the request; with `record_surfaced`
// the chunks shown replace `surfaced-chunks.json` (`[]` when none matched).
std::string build_team_experience_block(const std::filesystem::path& root, std::string_view request,
                                        std::size_t max_entries, bool record_surfaced,
                                        const ExperienceSources& sources);
std::string build_team_experience_block(const std::filesystem::path& root, std::string_view request,
                                        std::size_t max_entries, bool record_surfaced);

// Replaces `surfaced-chunks.json` with the first 12 (path, section) pairs,
// written in place. Errors are ignored.
void record_surfaced_chunks(const std::filesystem::path& root,
                            const std::vector<std::pair<std::string, std::string>>& chunks);

// "## Lessons from prior runs" with the selected lessons within 3000
// characters; marks the pitfalls shown and writes the surfaced identities.
std::string relevant_lessons_for_prompt(const std::filesystem::path& root, std::string_view query,
                                        const SelectionInputs& inputs, const LessonPeers& peers);
std::string relevant_lessons_for_prompt(const std::filesystem::path& root, std::string_view query);

// A chat turn's experience: three recorded knowledge chunks, then the lessons.
std::string build_experience_context(const std::filesystem::path& root, std::string_view request,
                                     const ExperienceSources& sources, const SelectionInputs& inputs,
                                     const LessonPeers& peers);
std::string build_experience_context(const std::filesystem::path& root, std::string_view request);

// The user's reply framed as the choice for the base's pending question (an
// option number or label picks that option); the reply unchanged when no
// question is pending.
std::string relay_or_passthrough(const std::optional<std::vector<runtime::AskQuestion>>& pending,
                                 std::string_view reply);

// The text when it has at most `n` characters, else its first n-1 characters and "…".
using text::truncate_with_ellipsis;

}  // namespace tolvar::agent::learning
