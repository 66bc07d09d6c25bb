/*
 * Builds the knowledge text of a brief in one of two ways, chosen by the project's configuration.
 * With retrieval enabled, the hits of knowledge::retrieve are rendered as quoted chunks; otherwise
 * smart_knowledge_digest collects file names, choose_digest_entries ranks them by keyword and each
 * chosen file is quoted by its opening text. Both ways work on the same root directory, and entry
 * names are resolved against it for scoring as well as for quoting.
 */
#include "agent/team/knowledge_section.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/learning/knowledge_files.hpp"
#include "agent/state/config.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "knowledge/retrieve.hpp"

namespace tolvar::agent::team {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kDigestFiles = 6;
constexpr std::size_t kDigestExcerptChars = 600;
constexpr std::size_t kChunkBodyChars = 400;

// Opening the iterator fails for a missing path, a plain file or a directory without read
// permission. An empty directory passes, which lets the digest tell "no directory" from "empty".
bool can_list(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  return !ec;
}

// The file an entry names: relative entries lie below the root, a full path
// stands for itself (joining keeps it as it is).
fs::path entry_path(const fs::path& root, const std::string& entry) { return root / fs::path(entry); }

// The trimmed text cut to 600 characters, a line with "…" marking a cut.
std::string digest_excerpt(const fs::path& file) {
  const files::RegularFileRead read = files::read_regular_file(file, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return "_(unreadable)_";
  const std::string content = text::decode_utf8_lossy(read.bytes);
  const std::string_view trimmed = text::trim(content);
  std::string excerpt(text::truncate_chars(trimmed, kDigestExcerptChars));
  // The excerpt is a prefix of the trimmed text, so a smaller byte size proves that something was
  // cut, with no need to count characters again.
  if (excerpt.size() < trimmed.size()) excerpt.append("\n…");
  return excerpt;
}

// The flag changes only the wording of the heading, not the order or the scores. The hits are
// printed in the order given, and the caller has already turned away an empty list.
std::string render_hits(const std::vector<knowledge::KnowledgeHit>& hits, bool fused) {
  std::string out = fmt::format("\n\n## Expert knowledge (research phase)\n\nTop {} knowledge chunks ({}):\n\n",
                                hits.size(), fused ? "BM25+vector RRF-fused" : "BM25-ranked");
  for (const knowledge::KnowledgeHit& hit : hits) {
    out += fmt::format("### `{}` — *{}* (score {:.2f})\n\n", hit.chunk.meta.path, hit.chunk.meta.section,
                       static_cast<double>(hit.score));
    out += text::truncate_with_ellipsis(hit.chunk.body, kChunkBodyChars);
    out += "\n\n";
  }
  return out;
}

}  // namespace

// Up to six entries: the best keyword scores above zero (ties by name), or
// the first six names when no keyword matches anywhere.
std::vector<std::string> choose_digest_entries(const fs::path& root, std::vector<std::string> entries,
                                               std::string_view requirement) {
  const std::vector<std::string> keywords = learning::extract_keywords(requirement);
  std::vector<std::pair<std::uint32_t, std::string>> scored;
  scored.reserve(entries.size());
  // The names are copied into the scored list, so the entries stay intact for the fallback below
  // when no score is above zero.
  for (const std::string& entry : entries)
    scored.emplace_back(learning::score_path(entry, keywords, entry_path(root, entry)), entry);
  // Directory iteration has no fixed order; the tie-break by name makes the choice repeatable.
  std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
  std::vector<std::string> chosen;
  for (auto& [score, entry] : scored) {
    // Scores fall from here on, so the first zero ends the search: 5, 3, 3, 0 chooses three
    // entries and does not fill up to six.
    if (score == 0 || chosen.size() >= kDigestFiles) break;
    chosen.push_back(std::move(entry));
  }
  if (!chosen.empty()) return chosen;
  std::sort(entries.begin(), entries.end());
  // The minimum keeps a short list at its own length; a plain resize to six would pad it with
  // empty names.
  entries.resize(std::min(entries.size(), kDigestFiles));
  return entries;
}

std::string render_knowledge_section(const state::RunContext& context,
                                     const std::optional<std::vector<float>>& query_embedding,
                                     const std::optional<std::string>& expanded_query) {
  const fs::path root = learning::knowledge_root(context.project_root);
  // A missing root gives empty text here, whereas smart_knowledge_digest called directly answers
  // with a note.
  if (!learning::is_existing_directory(root)) return {};
  const state::ProjectConfig config = state::load_project_config(context.project_root);
  // The digest uses neither the query embedding nor the expanded query; both matter only to the
  // retrieval below.
  if (!config.knowledge.enabled) return smart_knowledge_digest(root, context.requirement);

  knowledge::RetrieveOptions options;
  options.enabled = true;
  options.top_k = config.knowledge.top_k;
  // The match is exact: any other engine name leaves hybrid off.
  options.hybrid = config.knowledge.engine == "hybrid";
  const std::vector<knowledge::KnowledgeHit> hits =
      knowledge::retrieve(context.project_root, root, options, context.requirement,
                          knowledge::RetrievalPhase::Research, query_embedding, expanded_query);
  if (hits.empty()) return {};
  // The heading says fused only when the engine is hybrid and an embedding was passed; a hybrid
  // project without an embedding is labelled "BM25-ranked".
  return render_hits(hits, options.hybrid && query_embedding.has_value());
}

std::string smart_knowledge_digest(const fs::path& knowledge_root, std::string_view requirement) {
  if (!can_list(knowledge_root)) return "_no `knowledge/` directory in this workspace._";
  std::vector<std::string> entries;
  learning::collect_knowledge_files(knowledge_root, entries, 0);
  if (entries.empty()) return "_knowledge directory is empty._";
  // Counted before the list is moved away in the next step, since the heading needs the total as
  // well as the number chosen.
  const std::size_t found = entries.size();
  const std::vector<std::string> chosen = choose_digest_entries(knowledge_root, std::move(entries), requirement);

  std::string out = fmt::format("Selected {} of {} `knowledge/*.md` files (keyword-ranked against requirement):\n\n",
                                chosen.size(), found);
  for (const std::string& entry : chosen) {
    out += fmt::format("### `{}`\n\n", entry);
    out += digest_excerpt(entry_path(knowledge_root, entry));
    out += "\n\n";
  }
  return out;
}

}  // namespace tolvar::agent::team
