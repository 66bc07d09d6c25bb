/*
 * Turns the dependency names in a project's package.json and Cargo.toml into one list of
 * normalised terms. Both manifest readers append to the same vector through push_stack_terms,
 * which splits a name into pieces and adds the ones not yet listed. A manifest that cannot be read
 * just adds nothing, so the other one still counts. The size limit is applied after both readers
 * have run, so the terms cut first are those that came last, from Cargo.toml.
 */
#include "agent/learning/stack_fingerprint.hpp"

#include <algorithm>

#include "agent/state/words.hpp"
#include "core/json/codec.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMinPieceBytes = 2;
constexpr std::size_t kMinNameBytes = 3;

// Every outcome other than a complete read becomes nullopt, so callers treat a missing manifest
// and an unreadable one alike.
std::optional<std::string> read_manifest(const fs::path& path) {
  auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return std::move(read.bytes);
}

void push_package_json_terms(const fs::path& root, std::vector<std::string>& terms) {
  const auto text = read_manifest(root / "package.json");
  if (!text) return;
  json::Value manifest;
  try {
    manifest = json::read_document<json::Value>(*text);
  } catch (const json::JsonError&) {
    // A parse error ends only this reader; stack_fingerprint still goes on to the Cargo scan.
    return;
  }
  if (!manifest.is_object()) return;
  for (const char* group : {"dependencies", "devDependencies", "peerDependencies"}) {
    const auto it = manifest.find(group);
    if (it == manifest.end() || !it->is_object()) continue;
    std::vector<std::string> names;
    for (const auto& member : it->items()) names.push_back(member.key());
    // Sorting fixes the order within a group whatever order the JSON object yields, and that order
    // decides which terms survive the final cut.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) push_stack_terms(terms, name);
  }
}

// A plain line scan: a header line containing "dependencies" opens a section
// whose "name = …" lines name dependencies. No TOML parse, so a manifest the
// parser would refuse still yields its names.
void push_cargo_terms(const fs::path& root, std::vector<std::string>& terms) {
  const auto text = read_manifest(root / "Cargo.toml");
  if (!text) return;
  bool in_dependencies = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack a newline. Then end is npos, and npos + 1 would wrap to 0 and scan
    // the same text for ever, so the rest is set to empty instead.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (line.starts_with('[')) {
      // Every header sets the flag anew: "[dev-dependencies]" turns it on and a following
      // "[package]" turns it off.
      in_dependencies = line.find("dependencies") != std::string_view::npos;
      continue;
    }
    if (!in_dependencies) continue;
    // Only the text before the first "=" is the name: `serde = { version = "1" }` yields "serde ",
    // and push_stack_terms trims the space.
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) push_stack_terms(terms, line.substr(0, eq));
  }
}

}  // namespace

void push_stack_terms(std::vector<std::string>& terms, std::string_view name) {
  std::string_view trimmed = text::trim(name);
  while (trimmed.starts_with('"')) trimmed.remove_prefix(1);
  while (trimmed.ends_with('"')) trimmed.remove_suffix(1);
  if (trimmed.empty()) return;
  std::string normalised = text::to_lower_ascii(trimmed);
  // Separators become "-" so that one split handles scoped, spaced and underscored names.
  // "@types/react_dom" becomes "-types-react-dom", which gives "types", "react", "dom" and then
  // the whole "types-react-dom".
  for (char& c : normalised)
    if (c == ' ' || c == '"' || c == '/' || c == '@' || c == '_') c = '-';
  std::string_view rest = normalised;
  while (true) {
    const std::size_t dash = rest.find('-');
    const std::string_view piece = rest.substr(0, dash);
    // The length check also drops the empty pieces that leading, trailing or doubled dashes
    // produce.
    if (piece.size() >= kMinPieceBytes) state::add_once(terms, std::string(piece));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  std::string_view whole = normalised;
  while (whole.starts_with('-')) whole.remove_prefix(1);
  while (whole.ends_with('-')) whole.remove_suffix(1);
  if (whole.size() >= kMinNameBytes) state::add_once(terms, std::string(whole));
}

std::vector<std::string> stack_fingerprint(const fs::path& root) {
  std::vector<std::string> terms;
  push_package_json_terms(root, terms);
  push_cargo_terms(root, terms);
  if (terms.size() > kMaxStackTerms) terms.resize(kMaxStackTerms);
  return terms;
}

}  // namespace tolvar::agent::learning
