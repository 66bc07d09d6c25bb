#include "agent/quality/source_bundle.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "agent/quality/source_walk.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

// Relative to the root when the file lies under it, else the full path; never
// a backslash, so the header reads the same on every platform.
std::string display_path(const fs::path& file, const fs::path& root) {
  fs::path shown = file.lexically_relative(root);
  if (shown.empty() || *shown.begin() == "..") shown = file;
  std::string text = text::decode_utf8_lossy(shown.generic_string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

std::string bundle_sources_for_review(const fs::path& root, std::size_t limit_bytes) {
  std::vector<fs::path> files;
  walk_real_source_files(root, files, 0);
  std::string bundle;
  for (const auto& file : files) {
    if (bundle.size() >= limit_bytes) break;
    auto read = files::read_regular_file(file, files::LinkPolicy::Refuse);
    if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) continue;
    bundle += "\n// ===== " + display_path(file, root) + " =====\n";
    if (bundle.size() >= limit_bytes) continue;
    bundle += text::truncate_bytes(read.bytes, limit_bytes - bundle.size());
  }
  return bundle;
}

}  // namespace tolvar::agent::quality
