#pragma once

// The seat-specific prompt blocks: the team experience a seat reads, drawn
// from the knowledge corpus with the seat's vocabulary mixed into the query
// and kept to the seat's own directories and to what the team has learned,
// and the lessons of earlier runs recalled with the same vocabulary. Both
// return plain text, empty when there is nothing to add, and never fail.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/team/seat_labels.hpp"
#include "knowledge/hit.hpp"

namespace tolvar::agent::team {

inline constexpr std::uint64_t kSeatRetrievedChunks = 20;
inline constexpr std::size_t kSeatShownChunks = 4;
inline constexpr std::size_t kSeatSnippetChars = 220;

// Where the seat's experience comes from. The defaults read the project's
// knowledge root, retrieve over it and fall back to the team's unscoped
// experience block; tests replace single sources.
struct SeatKnowledgeSources {
  std::function<std::filesystem::path(const std::filesystem::path& project_root)> knowledge_root;
  // The `top_k` best chunks for the query, best first; `hybrid` allows vector fusion.
  std::function<std::vector<knowledge::KnowledgeHit>(const std::filesystem::path& knowledge_root,
                                                     std::string_view query, std::uint64_t top_k, bool hybrid)>
      retrieve;
  // The team's experience block without a seat: at most `max_entries`
  // chunks, recording what was shown when asked.
  std::function<std::string(const std::filesystem::path& project_root, std::string_view query,
                            std::size_t max_entries, bool record_surfaced)>
      unscoped_block;
};
SeatKnowledgeSources default_seat_knowledge_sources();

// The seat's experience block: 20 chunks retrieved for the biased query, of
// which the first 4 that are learned or lie in the seat's directories are
// shown (the first 4 retrieved when none does), under a header naming the
// label as given. A blank query, a knowledge root that is no directory or
// retrieval switched off in the project's configuration give an empty text;
// an unresolved label, or a retrieval that finds nothing, gives the unscoped
// block. With `record_surfaced` the chunks shown replace the surfaced-chunks
// record, so step learning can credit them.
std::string seat_scoped_knowledge_digest(const std::filesystem::path& root, std::string_view seat_label,
                                         std::string_view query, bool record_surfaced,
                                         const SeatKnowledgeSources& sources);
std::string seat_scoped_knowledge_digest(const std::filesystem::path& root, std::string_view seat_label,
                                         std::string_view query, bool record_surfaced);

// The seat's team-experience block as the director's prompts ask for it: the
// seat-scoped digest above.
std::string team_experience_block(const std::filesystem::path& root, std::string_view seat_label,
                                  std::string_view request, bool record_surfaced);

// The lessons of earlier runs for the query, biased toward the seat when a
// label with a vocabulary is given; the query unchanged otherwise.
std::string seat_lessons_block(const std::filesystem::path& root, std::string_view query,
                               const std::optional<std::string>& seat_label);

}  // namespace tolvar::agent::team
