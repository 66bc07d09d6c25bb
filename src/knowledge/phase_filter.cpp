/*
 * Maps pipeline phases to names and subdirectories, and cuts a ranked candidate list down to the
 * chunks lying in them. filter_by_phase ties the steps together: it builds the phase's directory
 * list from the built-in row and the two environment settings, lets select_for_phase choose, and
 * logs when the choice fell back. The parsing and selecting functions take their inputs as
 * arguments and touch no process state; only the two cached tables read the environment.
 */
#include "knowledge/phase_filter.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

#include "core/env.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace tolvar::knowledge {
namespace {

constexpr std::string_view kRetrieveLogTarget = "tolvar_knowledge::retrieve";

struct PhaseNames {
  RetrievalPhase phase;
  std::string_view wire;
  std::string_view variant;
};

// Both directions of the name mapping read this table. A phase without a row here would be named
// by the first row, research.
constexpr std::array<PhaseNames, 9> kPhaseNames{{
    {RetrievalPhase::Research, "research", "Research"},
    {RetrievalPhase::Docs, "docs", "Docs"},
    {RetrievalPhase::DocsConfirm, "docs_confirm", "DocsConfirm"},
    {RetrievalPhase::Spec, "spec", "Spec"},
    {RetrievalPhase::Frontend, "frontend", "Frontend"},
    {RetrievalPhase::PreviewConfirm, "preview_confirm", "PreviewConfirm"},
    {RetrievalPhase::Backend, "backend", "Backend"},
    {RetrievalPhase::Quality, "quality", "Quality"},
    {RetrievalPhase::Delivery, "delivery", "Delivery"},
}};

// Falls back to the first row for a value not in the table, so the returned reference is valid for
// whatever enum value comes in.
const PhaseNames& names_of(RetrievalPhase phase) noexcept {
  for (const PhaseNames& names : kPhaseNames)
    if (names.phase == phase) return names;
  return kPhaseNames[0];
}

// The built-in subdirectories of each phase. The gates and research have none.
std::vector<std::string> default_row(RetrievalPhase phase) {
  // There is no default label, so a compiler can warn when a new phase is not handled. The return
  // after the switch serves values outside the enumerators.
  switch (phase) {
    case RetrievalPhase::Docs:
      return {"experts/product-manager",
              "experts/architect",
              "experts/uiux-designer",
              "product",
              "architecture",
              "design",
              "frontend",
              "industries",
              "mobile",
              "desktop",
              "miniprogram",
              "harmony",
              "cross-platform"};
    case RetrievalPhase::Spec:
      return {"experts/product-manager", "experts/architect", "development", "00-governance", "product"};
    case RetrievalPhase::Frontend:
      return {"experts/frontend-lead",
              "experts/uiux-designer",
              "frontend",
              "design",
              "seed-templates",
              "mobile",
              "desktop",
              "miniprogram",
              "harmony",
              "cross-platform"};
    case RetrievalPhase::Backend:
      return {"experts/backend-lead", "experts/architect", "backend", "api", "database", "security", "cloud-native"};
    case RetrievalPhase::Quality:
      return {"experts/qa-lead", "experts/architect", "testing",      "security",
              "performance",     "observability",     "00-governance"};
    case RetrievalPhase::Delivery:
      return {"experts/devops", "cicd", "operations", "release-engineering", "compliance", "00-governance", "security"};
    case RetrievalPhase::Research:
    case RetrievalPhase::DocsConfirm:
    case RetrievalPhase::PreviewConfirm:
      return {};
  }
  return {};
}

// Splits at every `separator`, trims each piece, drops the empty ones.
std::vector<std::string> split_trimmed(std::string_view text, char separator) {
  // " api, ,db " split at a comma gives "api" and "db". The last piece has no separator after it,
  // so the loop ends only after that piece is handled.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    const std::string_view piece =
        text::trim(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

// The slash test keeps the match on whole directory names: "frontend" holds "frontend/a.md" but
// not "frontend-lead/a.md". The comparison is by bytes, so case matters.
bool lies_under(std::string_view path, std::string_view dir) noexcept {
  if (path == dir) return true;
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

std::vector<ScoredChunk> first(const std::vector<ScoredChunk>& list, std::uint64_t count) {
  // The minimum is taken in 64 bits before narrowing, so a huge count yields the whole list and
  // never runs past its end.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, list.size()));
  return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace

std::string_view phase_wire_name(RetrievalPhase phase) noexcept { return names_of(phase).wire; }

std::string_view phase_variant_name(RetrievalPhase phase) noexcept { return names_of(phase).variant; }

std::optional<RetrievalPhase> phase_from_wire_name(std::string_view name) noexcept {
  for (const PhaseNames& names : kPhaseNames)
    if (names.wire == name) return names.phase;
  return std::nullopt;
}

PhaseSubdirOverrides parse_phase_subdir_overrides(const std::optional<std::string>& value) {
  PhaseSubdirOverrides overrides;
  if (!value) return overrides;
  std::string_view rest = *value;
  while (true) {
    const std::size_t end = rest.find(';');
    const std::string_view entry = text::trim(rest.substr(0, end));
    // Only the first colon separates key and list, so later colons stay in the directory names. "
    // Backend : api, db ;x;docs:" gives the one entry "backend" with "api" and "db".
    if (const std::size_t colon = entry.find(':'); colon != std::string_view::npos) {
      std::vector<std::string> dirs = split_trimmed(entry.substr(colon + 1), ',');
      // The key is not checked against the phase names: an unknown one is stored, but
      // phase_subdirs never looks it up.
      if (!dirs.empty()) overrides[text::to_lower_ascii(text::trim(entry.substr(0, colon)))] = std::move(dirs);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return overrides;
}

std::vector<std::string> parse_extra_subdirs(const std::optional<std::string>& value) {
  if (!value) return {};
  return split_trimmed(*value, ',');
}

const PhaseSubdirOverrides& phase_subdir_overrides() {
  // Initialised once even when several threads call first, and the returned reference stays good
  // after the call.
  static const PhaseSubdirOverrides overrides =
      parse_phase_subdir_overrides(env::get("TOLVAR_KNOWLEDGE_PHASE_SUBDIRS"));
  return overrides;
}

const std::vector<std::string>& extra_subdirs() {
  static const std::vector<std::string> extra = parse_extra_subdirs(env::get("TOLVAR_KNOWLEDGE_EXTRA_SUBDIRS"));
  return extra;
}

std::vector<std::string> phase_subdirs(RetrievalPhase phase, const PhaseSubdirOverrides& overrides,
                                       const std::vector<std::string>& extra) {
  // Override keys are lower-cased wire names such as "docs_confirm", so the lookup must use the
  // wire name and not the log form.
  const auto found = overrides.find(std::string(phase_wire_name(phase)));
  std::vector<std::string> dirs = found != overrides.end() ? found->second : default_row(phase);
  // Extras are added to an override as well as to a built-in row. For a gate such as docs_confirm,
  // whose row is empty, they alone make up the list, and the filter then applies to it.
  dirs.insert(dirs.end(), extra.begin(), extra.end());
  return dirs;
}

bool is_learned_chunk(const Chunk& chunk) noexcept {
  const std::string& path = chunk.meta.path;
  // "lesson-" may stand anywhere in the path, in a directory or file name, while "learned" must
  // open it. The latter is a plain prefix, so "learned-notes/a.md" counts too.
  return chunk.meta.is_learned || path.find("lesson-") != std::string::npos || path.starts_with("learned");
}

PhaseSelection select_for_phase(const Bm25Index& index, const std::vector<ScoredChunk>& candidates,
                                RetrievalPhase phase, const std::vector<std::string>& subdirs, std::uint64_t top_k) {
  PhaseSelection selection;
  // Research is tested by name because extra subdirectories would otherwise make its list
  // non-empty and switch the filter on.
  if (subdirs.empty() || phase == RetrievalPhase::Research) {
    selection.kept = first(candidates, top_k);
    return selection;
  }
  // The whole candidate list is filtered before the cut to top_k, so matches ranked low can still
  // be kept. With top_k 2 and only the fourth and fifth candidates matching, those two are
  // returned.
  std::vector<ScoredChunk> matching;
  for (const ScoredChunk& candidate : candidates) {
    // This must come before the chunk is read, as the position is used to index the vector
    // directly.
    if (candidate.chunk >= index.chunks.size()) continue;
    const Chunk& chunk = index.chunks[static_cast<std::size_t>(candidate.chunk)];
    const bool in_phase = is_learned_chunk(chunk) || std::any_of(subdirs.begin(), subdirs.end(), [&](const auto& dir) {
                            return lies_under(chunk.meta.path, dir);
                          });
    if (in_phase) matching.push_back(candidate);
  }
  // One match is enough to use the filtered list, and it is not topped up: two matches with a
  // top_k of 5 give two chunks.
  if (!matching.empty()) {
    selection.kept = first(matching, top_k);
    return selection;
  }
  // An empty candidate list is not a fallback, since the filter removed nothing, so no warning
  // follows from it.
  selection.fell_back = !candidates.empty();
  selection.kept = first(candidates, top_k);
  return selection;
}

std::string phase_fallback_warning(RetrievalPhase phase, const std::vector<std::string>& subdirs, std::uint64_t top_k) {
  // The directory list is formatted as a whole through fmt/ranges.h, which the include above
  // provides.
  return fmt::format(
      "knowledge phase-filter matched 0 chunks; falling back to unfiltered results phase={} subdirs={} top_k={}",
      phase_variant_name(phase), subdirs, top_k);
}

std::vector<ScoredChunk> filter_by_phase(const Bm25Index& index, const std::vector<ScoredChunk>& candidates,
                                         RetrievalPhase phase, std::uint64_t top_k) {
  // The same list goes to the selection and to the warning, so the log shows the directories that
  // were really tried.
  const std::vector<std::string> subdirs = phase_subdirs(phase, phase_subdir_overrides(), extra_subdirs());
  PhaseSelection selection = select_for_phase(index, candidates, phase, subdirs, top_k);
  if (selection.fell_back) log::warn(kRetrieveLogTarget, phase_fallback_warning(phase, subdirs, top_k));
  // `kept` is a member, not a local variable of its own, so without std::move the return would
  // copy the list.
  return std::move(selection.kept);
}

}  // namespace tolvar::knowledge
