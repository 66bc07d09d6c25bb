/*
 * Finds the project's most recently modified source file and builds the input box's example
 * request from it. example_placeholder first checks that the App is idle, then asks
 * recent_source_file, which walks the project through find_recent_source_file at the first need
 * and keeps the answer in the App. The walk is bounded in depth and file count, because it runs
 * inside the call that asks for the text.
 */
#include "tui/render/recent_file.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::tui::render {

namespace fs = std::filesystem;

namespace {

// The walk goes on while the count is at most this, so the 2000th file ends it. The root has depth
// 0; directories at depth 12 are still read, but not those below them.
constexpr std::size_t kMaxFiles = 1999;
constexpr std::size_t kMaxDepth = 12;

constexpr std::array<std::string_view, 26> kSourceExtensions{
    "c",   "h",   "rs",  "ts",   "js",   "py",  "go",   "rb",   "cc",   "cs",   "kt",   "tsx",  "jsx",
    "mjs", "cjs", "php", "cpp",  "hpp",  "vue", "css",  "java", "scss", "less", "html", "swift", "svelte"};

bool is_source_file(const fs::path& path) {
  std::string extension = path.extension().string();
  // Rejects a name with no extension and one that ends in a bare dot. Past this, ".CPP" becomes
  // "cpp" and matches.
  if (extension.size() < 2) return false;
  extension = text::to_lower_ascii(std::string_view(extension).substr(1));
  return std::find(kSourceExtensions.begin(), kSourceExtensions.end(), extension) != kSourceExtensions.end();
}

bool skipped_name(const std::string& name) {
  return name.starts_with('.') || name == "node_modules" || name == "target";
}

// The entries of `dir` in byte order of their names; none when unreadable.
std::vector<fs::directory_entry> sorted_entries(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  // A fixed order makes the walk repeatable: when the file limit cuts it short, the same files
  // have been seen each time.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  return entries;
}

struct Best {
  fs::file_time_type time;
  std::string path;
};

}  // namespace

std::optional<std::string> find_recent_source_file(const fs::path& root) {
  std::vector<std::pair<fs::path, std::size_t>> stack{{root, 0}};
  std::size_t files = 0;
  std::optional<Best> best;
  while (!stack.empty() && files <= kMaxFiles) {
    // Taken out before pop_back destroys the element, and before the loop below pushes onto the
    // same stack. The limit is tested between directories, so one that has been started is read to
    // its end.
    const auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    for (const fs::directory_entry& entry : sorted_entries(dir)) {
      if (skipped_name(entry.path().filename().string())) continue;
      std::error_code ec;
      // Looks at the link itself and not its target, so a link to a parent directory cannot lead
      // the walk in circles.
      const fs::file_status status = entry.symlink_status(ec);
      if (ec || fs::is_symlink(status)) continue;
      if (fs::is_directory(status)) {
        if (depth < kMaxDepth) stack.emplace_back(entry.path(), depth + 1);
        continue;
      }
      // Counts files of every type, since the limit bounds the work of the walk and not the number
      // of candidates.
      ++files;
      if (!is_source_file(entry.path())) continue;
      const fs::file_time_type time = entry.last_write_time(ec);
      if (ec) continue;
      const fs::path relative = entry.path().lexically_relative(root);
      if (relative.empty() || relative.native().starts_with("..")) continue;
      std::string path = relative.generic_string();
      std::replace(path.begin(), path.end(), '\\', '/');
      if (!best || time > best->time || (time == best->time && path < best->path)) best = Best{time, std::move(path)};
    }
  }
  if (!best) return std::nullopt;
  return std::move(best->path);
}

std::optional<std::string> recent_source_file(App& app) {
  // The outer optional tells "not looked yet" from "looked and found none", so a project without
  // source files is not walked again.
  if (!app.recent_file) app.recent_file = find_recent_source_file(app.project_root);
  return *app.recent_file;
}

std::optional<std::string> example_placeholder(App& app) {
  const bool quiet = app.submit_count == 0 && app.input.empty() && app.active_gate == UiGate::None &&
                     !app.agentic_in_flight && !app.tool_running && !app.delivered && !app.aborted && !app.run_live;
  if (!quiet) return std::nullopt;
  static constexpr std::array<std::string_view, 3> kTemplates{"input.example.refactor", "input.example.tests",
                                                              "input.example.explain"};
  // The history length picks the template: with 4 entries, 4 % 3 is 1, the "tests" example. The
  // text therefore stays the same from frame to frame until the history grows.
  const std::string_view key = kTemplates[app.input_history.size() % kTemplates.size()];
  const std::optional<std::string> file = recent_source_file(app);
  const std::string shown = file ? *file : std::string(i18n::t_in(app.lang, "input.example.file_generic"));
  return i18n::t_args_in(app.lang, key, {shown});
}

}  // namespace tolvar::tui::render
