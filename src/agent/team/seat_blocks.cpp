/*
 * Builds two prompt texts for a seat: excerpts from the project's knowledge and lessons of earlier
 * runs. The excerpts pass a chain of checks, then a retrieval with a query biased to the seat, a
 * filter on the seat's directories, an optional record of what is shown, and the formatting.
 * Knowledge access goes through a set of replaceable functions, while configuration, recording and
 * lessons are called directly.
 */
#include "agent/team/seat_blocks.hpp"

#include <utility>

#include "agent/learning/knowledge_files.hpp"
#include "agent/learning/prompt_blocks.hpp"
#include "agent/state/config.hpp"
#include "core/text.hpp"
#include "knowledge/phase_filter.hpp"
#include "knowledge/retrieve.hpp"

namespace tolvar::agent::team {

namespace fs = std::filesystem;

namespace {

// The header is in two halves because the seat label goes between them. Its leading line breaks
// set the block apart from text placed before it.
constexpr std::string_view kHeaderOpen = "\n\nYOUR TEAM'S EXPERIENCE ON THIS (";
constexpr std::string_view kHeaderClose =
    " seat — patterns and practices from your discipline that match this step; draw on what's useful, your "
    "judgment decides):\n\n";

// Requiring a slash after the prefix keeps similarly named siblings out: "qa" covers "qa" and
// "qa/plan.md" but not "qa-old/plan.md". The size test also keeps the index in range. Directories
// must be listed without a trailing slash.
bool in_seat_directory(std::string_view path, std::span<const std::string_view> domains) {
  for (std::string_view dir : domains) {
    if (path == dir) return true;
    if (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/') return true;
  }
  return false;
}

// The chunks shown: the first few that are learned or lie in the seat's
// directories, in rank order; the best-ranked ones when none qualifies.
std::vector<const knowledge::KnowledgeHit*> seat_hits(const std::vector<knowledge::KnowledgeHit>& hits,
                                                      std::span<const std::string_view> domains) {
  // The pointers refer into `hits`, so that vector must outlive the result and stay unchanged.
  std::vector<const knowledge::KnowledgeHit*> shown;
  for (const knowledge::KnowledgeHit& hit : hits) {
    if (shown.size() >= kSeatShownChunks) break;
    if (knowledge::is_learned_chunk(hit.chunk) || in_seat_directory(hit.chunk.meta.path, domains))
      shown.push_back(&hit);
  }
  // A single qualifying chunk is enough to skip the fallback; the list is then not filled up with
  // other chunks.
  if (!shown.empty()) return shown;
  for (const knowledge::KnowledgeHit& hit : hits) {
    if (shown.size() >= kSeatShownChunks) break;
    shown.push_back(&hit);
  }
  return shown;
}

}  // namespace

SeatKnowledgeSources default_seat_knowledge_sources() {
  SeatKnowledgeSources sources;
  sources.knowledge_root = [](const fs::path& project_root) { return learning::knowledge_root(project_root); };
  sources.retrieve = [](const fs::path& knowledge_dir, std::string_view query, std::uint64_t top_k, bool hybrid) {
    knowledge::RetrieveOptions options;
    // The digest has already checked the project's own switch before it calls this, so retrieval
    // is simply turned on here.
    options.enabled = true;
    options.top_k = top_k;
    options.hybrid = hybrid;
    // The knowledge root is the corpus and stands in for the workspace too.
    return knowledge::retrieve(knowledge_dir, knowledge_dir, options, query, knowledge::RetrievalPhase::Research);
  };
  sources.unscoped_block = [](const fs::path& root, std::string_view query, std::size_t max_entries,
                              bool record_surfaced) {
    return learning::build_team_experience_block(root, query, max_entries, record_surfaced);
  };
  return sources;
}

// The checks run from cheap to costly, and their order decides the outcome: a blank query gives
// nothing even for an unknown label, while an unknown label goes to the unscoped block before the
// directory and configuration are looked at.
std::string seat_scoped_knowledge_digest(const fs::path& root, std::string_view seat_label, std::string_view query,
                                         bool record_surfaced, const SeatKnowledgeSources& sources) {
  if (text::trim(query).empty()) return {};
  // Calling an empty std::function throws, so a missing source gives an empty text instead.
  const auto unscoped = [&] {
    return sources.unscoped_block ? sources.unscoped_block(root, query, kSeatShownChunks, record_surfaced)
                                  : std::string();
  };
  if (!resolve_seat_label(seat_label)) return unscoped();
  // Both functions are needed from here on; without either the result is empty, not the unscoped
  // block.
  if (!sources.knowledge_root || !sources.retrieve) return {};
  const fs::path knowledge_dir = sources.knowledge_root(root);
  if (!learning::is_existing_directory(knowledge_dir)) return {};
  // The configuration is loaded on every call that gets this far, so a changed setting takes
  // effect at the next one.
  const state::KnowledgeConfig config = state::load_project_config(root).knowledge;
  if (!config.enabled) return {};

  // Retrieves more chunks than are shown, 20 against 4, so the directory filter has some to choose
  // from. Any engine name other than exactly "hybrid" turns fusion off.
  const std::vector<knowledge::KnowledgeHit> hits =
      sources.retrieve(knowledge_dir, bias_query(seat_label, query), kSeatRetrievedChunks, config.engine == "hybrid");
  if (hits.empty()) return unscoped();

  const std::vector<const knowledge::KnowledgeHit*> shown = seat_hits(hits, seat_knowledge_domains(seat_label));
  // Records the chunks in `shown`, not everything retrieved, so a chunk the seat never saw is not
  // listed. Each is identified by its path and section.
  if (record_surfaced) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(shown.size());
    for (const knowledge::KnowledgeHit* hit : shown) pairs.emplace_back(hit->chunk.meta.path, hit->chunk.meta.section);
    learning::record_surfaced_chunks(root, pairs);
  }
  std::string block(kHeaderOpen);
  block.append(seat_label).append(kHeaderClose);
  for (const knowledge::KnowledgeHit* hit : shown) {
    block.append("- `").append(hit->chunk.meta.path).append("` — ").append(hit->chunk.meta.section).append(": ");
    // The limit of 220 characters applies to each body alone; path and section are added in full.
    block.append(text::truncate_with_ellipsis(hit->chunk.body, kSeatSnippetChars)).append("\n");
  }
  return block;
}

// Makes a fresh set of default sources for each call, so no state is shared between calls.
std::string seat_scoped_knowledge_digest(const fs::path& root, std::string_view seat_label, std::string_view query,
                                         bool record_surfaced) {
  return seat_scoped_knowledge_digest(root, seat_label, query, record_surfaced, default_seat_knowledge_sources());
}

std::string team_experience_block(const fs::path& root, std::string_view seat_label, std::string_view request,
                                  bool record_surfaced) {
  return seat_scoped_knowledge_digest(root, seat_label, request, record_surfaced);
}

// Without a label the query is passed on unchanged. Unlike the digest, this does not test for a
// blank query or read the knowledge switch itself.
std::string seat_lessons_block(const fs::path& root, std::string_view query,
                               const std::optional<std::string>& seat_label) {
  const std::string biased = seat_label ? bias_query(*seat_label, query) : std::string(query);
  return learning::relevant_lessons_for_prompt(root, biased);
}

}  // namespace tolvar::agent::team
