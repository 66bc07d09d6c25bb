#include "agent/quality/source_bundle.hpp"

#include <algorithm>
#include <vector>

#include "agent/quality/source_reader.hpp"
#include "agent/quality/source_walk.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

std::string source_display_path(const fs::path& file, const fs::path& root) {
  fs::path shown = file.lexically_relative(root);
  if (shown.empty() || *shown.begin() == "..") shown = file;
  std::string text = text::decode_utf8_lossy(shown.native());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string bundle_sources_for_review(const fs::path& root, std::size_t limit_bytes) {
  Utf8FileReader reader;
  std::string bundle;
  for (const fs::path& file : real_source_files(root)) {
    if (bundle.size() >= limit_bytes) break;
    const std::string header = "\n// ===== " + source_display_path(file, root) + " =====\n";
    const std::size_t used = bundle.size() + header.size();
    const std::size_t room = used < limit_bytes ? limit_bytes - used : 0;
    // The walk has just read every listed file to its end and checked it,
    // so only the part the bundle shows is read again (and checked again).
    const auto text = reader.read_prefix(file, room, Utf8FileReader::Check::ReadPart);
    if (!text) continue;
    bundle += header;
    bundle += *text;
  }
  return bundle;
}

}  // namespace tolvar::agent::quality
