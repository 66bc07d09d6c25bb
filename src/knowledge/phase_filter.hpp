#pragma once

// Narrows ranked retrieval candidates to the knowledge subdirectories that
// serve one pipeline phase. Learned chunks always pass. When nothing would
// pass, the unfiltered top is kept (with a warning) so a prompt never loses
// its knowledge to the filter.
//
// The knowledge library sits below the agent, so it names the phases with an
// enumeration of its own; callers map their phase by its wire name.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/bm25.hpp"
#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

// The nine pipeline phases, in pipeline order.
enum class RetrievalPhase { Research, Docs, DocsConfirm, Spec, Frontend, PreviewConfirm, Backend, Quality, Delivery };

// "research", "docs_confirm", …: the wire name, also the key of the overrides.
std::string_view phase_wire_name(RetrievalPhase phase) noexcept;
// "Research", "DocsConfirm", …: the form written to the log.
std::string_view phase_variant_name(RetrievalPhase phase) noexcept;
// The phase of a wire name; none for any other text.
std::optional<RetrievalPhase> phase_from_wire_name(std::string_view name) noexcept;

// Lower-case phase name -> subdirectories that replace the phase's default row.
using PhaseSubdirOverrides = std::map<std::string, std::vector<std::string>>;

// "backend:backend,api;frontend:frontend,design": entries split at ";", the
// key before the first ":" (trimmed, ASCII lower-cased), the list after it
// split at "," (pieces trimmed, empty ones dropped). Entries without ":" or
// with an empty list are ignored; a later entry for a key replaces an
// earlier one. None gives the empty map.
PhaseSubdirOverrides parse_phase_subdir_overrides(const std::optional<std::string>& value);

// A comma-separated list, pieces trimmed, empty ones dropped, order and
// duplicates kept. None gives the empty list.
std::vector<std::string> parse_extra_subdirs(const std::optional<std::string>& value);

// TOLVAR_KNOWLEDGE_PHASE_SUBDIRS and TOLVAR_KNOWLEDGE_EXTRA_SUBDIRS, each read
// once, at the first call of the process; later changes have no effect.
const PhaseSubdirOverrides& phase_subdir_overrides();
const std::vector<std::string>& extra_subdirs();

// The phase's subdirectories: its override entry when there is one, else its
// built-in row; then the extra subdirectories.
std::vector<std::string> phase_subdirs(RetrievalPhase phase, const PhaseSubdirOverrides& overrides,
                                       const std::vector<std::string>& extra);

// Learned: marked so by the index build, or a path holding "lesson-" or
// beginning with "learned".
bool is_learned_chunk(const Chunk& chunk) noexcept;

// What the filter kept, and whether it had to fall back to the unfiltered list.
struct PhaseSelection {
  std::vector<ScoredChunk> kept;
  bool fell_back = false;
};

// The filter with explicit subdirectories (`subdirs` as `phase_subdirs` gives
// them). At most `top_k` candidates in their incoming order, scores unchanged.
// A candidate whose index lies outside the index's chunks never matches.
PhaseSelection select_for_phase(const Bm25Index& index, const std::vector<ScoredChunk>& candidates,
                                RetrievalPhase phase, const std::vector<std::string>& subdirs, std::uint64_t top_k);

// The warning logged when the filter falls back, with its fields.
std::string phase_fallback_warning(RetrievalPhase phase, const std::vector<std::string>& subdirs, std::uint64_t top_k);

// The filter with the process's tables; logs the fallback warning on the
// target "tolvar_knowledge::retrieve". Never fails.
std::vector<ScoredChunk> filter_by_phase(const Bm25Index& index, const std::vector<ScoredChunk>& candidates,
                                         RetrievalPhase phase, std::uint64_t top_k);

}  // namespace tolvar::knowledge
