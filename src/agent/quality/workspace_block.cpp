/*
 * Gathers what a reviewer is shown of a run: the three documents first, then, as the depth rises,
 * an excerpt of the source files, and last a listing of their paths with the gap notes. One walk
 * of the tree gives the file list that both the excerpt and the listing work from. Each of the two
 * is bounded in files and in bytes, and one with nothing to show becomes an empty string.
 */
#include "agent/quality/workspace_block.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <fmt/format.h>

#include "agent/quality/slug.hpp"
#include "agent/quality/source_bundle.hpp"
#include "agent/quality/source_reader.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/state/derived_contracts.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kExcerptFiles = 40;
constexpr std::size_t kExcerptFileChars = 4000;
// Tested after a file is added, so the excerpt can end past it: at 59,000 bytes one more file
// still goes in, cut only by its own limit.
constexpr std::size_t kExcerptBytes = 60000;
constexpr std::size_t kListedPaths = 40;
constexpr std::size_t kListingBytes = 4096;

constexpr std::string_view kListingOpening =
    "## Current workspace files (fresh filesystem listing)\n"
    "The files below REALLY EXIST in the workspace right now. Do NOT claim tests, backend, or source are absent "
    "when the matching files appear here — review the files that exist for specific, evidence-backed gaps "
    "instead.\n";

// Files come in the order the walk gave them. A UTF-8 character takes at most four bytes, so 4,001
// * 4 = 16,004 bytes always hold the one character past the limit.
std::string code_excerpt(const std::vector<fs::path>& files, const fs::path& root) {
  // Enough bytes to hold one character more than is shown, so a longer
  // file is known to need the ellipsis.
  constexpr std::size_t kKeptBytes = (kExcerptFileChars + 1) * 4;
  Utf8FileReader reader;
  std::string excerpt;
  const std::size_t considered = std::min(files.size(), kExcerptFiles);
  for (std::size_t i = 0; i < considered; ++i) {
    // Just checked whole by the walk: only the part shown is read again.
    const auto text = reader.read_prefix(files[i], kKeptBytes, Utf8FileReader::Check::ReadPart);
    // An unreadable file leaves no header behind, yet still uses up one of the 40 places.
    if (!text) continue;
    excerpt += "\n// ===== " + source_display_path(files[i], root) + " =====\n";
    excerpt += text::truncate_with_ellipsis(*text, kExcerptFileChars);
    excerpt += '\n';
    if (excerpt.size() >= kExcerptBytes) break;
  }
  return excerpt;
}

struct ListedFile {
  std::string shown;
  bool test = false;
};

// The listing block, or the empty text when not one path fits.
std::string file_listing(const std::vector<fs::path>& files, const fs::path& root) {
  std::vector<ListedFile> entries;
  entries.reserve(files.size());
  for (const fs::path& file : files) entries.push_back({source_display_path(file, root), is_test_file(file)});
  // Sorted before the cut, so which paths are listed does not depend on the order of the walk.
  std::sort(entries.begin(), entries.end(), [](const ListedFile& a, const ListedFile& b) { return a.shown < b.shown; });

  std::string tests;
  std::string sources;
  std::size_t taken = 0;
  std::size_t bytes = 0;
  for (const ListedFile& entry : entries) {
    // Tests and sources share both limits, and the first path that does not fit ends the listing
    // even if a shorter one follows. The "- " before a path is not counted, at most 80 bytes over
    // 40 paths.
    if (taken >= kListedPaths || bytes + entry.shown.size() >= kListingBytes) break;
    (entry.test ? tests : sources) += "- " + entry.shown + "\n";
    bytes += entry.shown.size() + 1;
    ++taken;
  }
  if (taken == 0) return {};

  std::string block(kListingOpening);
  if (!tests.empty()) block += "### Test files\n" + tests;
  if (!sources.empty()) block += "### Source files (backend + everything else)\n" + sources;
  // With 55 files and 40 taken this says 15 more.
  if (files.size() > taken) block += fmt::format("(+{} more file(s) not listed)\n", files.size() - taken);
  return block;
}

}  // namespace

bool is_test_file(const fs::path& file) {
  std::string path = text::to_lower(file.native());
  std::replace(path.begin(), path.end(), '\\', '/');
  // The slash on both sides keeps a folder such as `contests/` from counting.
  for (std::string_view dir : {"/tests/", "/test/", "/__tests__/"})
    if (path.find(dir) != std::string::npos) return true;
  const std::string name = text::to_lower(file.filename().native());
  for (std::string_view part : {".test.", ".spec."})
    if (name.find(part) != std::string::npos) return true;
  for (std::string_view suffix : {"_test.rs", "_test.go", "_test.py"})
    if (name.ends_with(suffix)) return true;
  return name.starts_with("test_");
}

ReviewContext workspace_files_block(const state::RunContext& run, ReviewDepth depth, const SpecGapSource& spec_gaps) {
  const fs::path& root = run.project_root;
  const std::string slug = resolve_slug(run);
  ReviewContext context;
  context.prd = state::read_output_doc(root, slug, "prd");
  context.architecture = state::read_output_doc(root, slug, "architecture");
  context.uiux = state::read_output_doc(root, slug, "uiux");
  // Returned before the walk, so this depth opens no source file.
  if (depth == ReviewDepth::Documents) return context;

  const std::vector<fs::path> files = real_source_files(root);
  std::string excerpt = code_excerpt(files, root);
  if (depth == ReviewDepth::Excerpt) {
    context.workspace = std::move(excerpt);
    return context;
  }

  const std::string listing = file_listing(files, root);
  context.workspace = listing.empty() ? std::move(excerpt) : listing + "\n" + excerpt;
  if (spec_gaps) {
    SpecGaps gaps = spec_gaps(run);
    context.spec_gaps = std::move(gaps.gaps);
    context.governance_findings = std::move(gaps.governance);
  }
  return context;
}

}  // namespace tolvar::agent::quality
