/*
 * Gathers Markdown notes from the project's learned directory and then from the user-wide one into
 * a single list. Both trees go through the same recursive walk, which sorts each directory before
 * descending so that the order does not depend on the file system.
 */
#include "agent/learning/learned_notes.hpp"

#include <algorithm>
#include <system_error>

#include "core/paths.hpp"

namespace tolvar::agent::learning {
namespace fs = std::filesystem;

namespace {

constexpr unsigned kMaxDepth = 12;

// "a.b.md" passes; ".md" alone and "a.MD" do not.
bool has_md_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "md") == 0;
}

}  // namespace

std::optional<fs::path> global_learned_dir() {
  const auto home = paths::home_dir();
  if (!home) return std::nullopt;
  fs::path dir = *home / ".tolvar" / "learned";
  std::error_code ec;
  // An error here is dropped and the path is returned anyway, so callers must cope with a
  // directory that is not there.
  if (!fs::is_directory(dir, ec)) fs::create_directories(dir, ec);
  return dir;
}

void collect_files_recursive(const fs::path& dir, std::vector<fs::path>& out, unsigned depth) {
  if (depth > kMaxDepth) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& entry : it) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().native() < b.path().filename().native(); });
  for (const fs::directory_entry& entry : entries) {
    // The status of the link itself is read, not that of its target; following links could lead
    // the walk out of the tree or round in a loop.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec || fs::is_symlink(status)) continue;
    const std::string name = entry.path().filename().string();
    if (fs::is_directory(status)) {
      if (name != "_raw") collect_files_recursive(entry.path(), out, depth + 1);
    } else if (fs::is_regular_file(status) && has_md_extension(name)) {
      out.push_back(entry.path());
    }
  }
}

std::vector<fs::path> learned_note_files(const fs::path& root) {
  std::vector<fs::path> notes;
  std::error_code ec;
  const fs::path project_notes = root / ".tolvar" / "learned";
  // The project directory is only looked up, whereas asking for the global one may create it.
  if (fs::is_directory(project_notes, ec)) collect_files_recursive(project_notes, notes);
  if (const auto global = global_learned_dir()) collect_files_recursive(*global, notes);
  return notes;
}

}  // namespace tolvar::agent::learning
