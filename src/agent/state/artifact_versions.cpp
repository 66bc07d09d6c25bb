/*
 * Fingerprints the planning documents in the output folder, stores the fingerprints as one JSON
 * map from kind to version, and later compares fresh ones with that map. Recording and comparing
 * both start from the same directory scan, so they agree on which files count and how they are
 * hashed. Missing folders and unreadable files yield fewer or no entries instead of errors. The
 * drift note at the end is separate and works only on a check result passed in.
 */
#include "agent/state/artifact_versions.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "agent/state/fs_util.hpp"
#include "core/atomic_write.hpp"
#include "core/json/codec.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;
// The match is case-sensitive and needs the hyphen: "shop-prd.md" gives "prd", while "prd.md"
// gives nothing.
std::optional<std::string> document_kind(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSuffixes{
      {{"-prd.md", "prd"}, {"-architecture.md", "architecture"}, {"-uiux.md", "uiux"}}};
  for (const auto& [suffix, kind] : kSuffixes)
    if (name.ends_with(suffix)) return std::string(kind);
  return std::nullopt;
}

std::string content_version(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text::trim(text)) {
    // Without the cast, a byte above 127 would be sign-extended where char is signed, and the same
    // document would hash differently across platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", hash);
}

// Two files of the same kind give two entries; callers have to cope with repeats.
std::vector<std::pair<std::string, std::string>> current_artifact_versions(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  fs::directory_iterator it(root / "output", ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto kind = document_kind(text::decode_utf8_lossy(it->path().filename().native()));
    if (!kind) continue;
    const auto content = read_text_or_none(it->path());
    if (!content) continue;
    out.emplace_back(*kind, content_version(*content));
  }
  return out;
}

fs::path artifact_versions_path(const fs::path& root) { return root / ".tolvar" / "artifact-versions.json"; }

std::map<std::string, std::string> read_artifact_versions(const fs::path& root) {
  const auto text = read_text_or_none(artifact_versions_path(root));
  if (!text) return {};
  try {
    return json::read_document<std::map<std::string, std::string>>(*text);
  } catch (const json::JsonError&) {
    return {};
  }
}

void record_artifact_versions(const fs::path& root) {
  const auto current = current_artifact_versions(root);
  // With no documents found, the earlier record is kept rather than overwritten by an empty one.
  // Otherwise the map is replaced whole, so a kind no longer on disk drops out.
  if (current.empty()) return;
  std::map<std::string, std::string> versions;
  for (const auto& [kind, version] : current) versions[kind] = version;
  std::error_code ec;
  fs::create_directories(root / ".tolvar", ec);
  try {
    write_atomic(artifact_versions_path(root), json::write_pretty(versions));
  } catch (const std::exception&) {
    // Best effort: the previous record stays.
  }
}

std::vector<std::string> changed_document_kinds(const fs::path& root) {
  std::vector<std::string> changed;
  const auto current = current_artifact_versions(root);
  if (current.empty()) return changed;
  const auto recorded = read_artifact_versions(root);
  for (const auto& [kind, version] : current) {
    const auto it = recorded.find(kind);
    // An empty recorded version is treated like a missing one: there is nothing to compare with.
    if (it == recorded.end() || it->second.empty() || it->second == version) continue;
    if (std::find(changed.begin(), changed.end(), kind) == changed.end()) changed.push_back(kind);
  }
  return changed;
}

DriftVerdict contract_drift_note(const std::optional<AcceptanceCheck>& check) {
  if (!check || !check->ran) return DriftSkip{};
  if (check->passed) return DriftPass{};
  std::string note = "declared contract-matches but the frontend↔backend contract drifted";
  if (!check->lines.empty()) {
    note += ": ";
    // Findings "a" and "b" end the note as ": a; b", with no separator before the first.
    for (std::size_t i = 0; i < check->lines.size(); ++i) note += (i ? "; " : "") + check->lines[i];
  }
  return DriftGap{std::move(note)};
}

}  // namespace tolvar::agent::state
