/*
 * Composes the message shown when a build completes: a title, the changed files, an entry file,
 * the run command and a note that a preview is starting. Apart from the title, a part with nothing
 * to report is left out. The run command and preview address recorded in the notes file take
 * precedence over detected ones, unless the recorded command is judged stale. The project is read
 * afresh on each call, and the preview target is returned for the caller to act on; nothing is
 * launched here.
 */
#include "tui/app/build_card.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "agent/adopt/dev_server.hpp"
#include "agent/phases/git.hpp"
#include "agent/quality/source_walk.hpp"
#include "core/regular_file.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace fs = std::filesystem;

namespace {

// A layout where the frontend lives in one of these makes a recorded run of
// the offline scaffold stale.
constexpr std::array<std::string_view, 9> kFrontendDirs{"jeecgboot-vue3", "jeecg-boot", "jeecguniapp",
                                                        "pigx-ai-ui",     "pigx-visual", "frontend",
                                                        "web",            "ui",          "app"};
constexpr std::array<std::string_view, 5> kOutputDirs{"src", "app", "public", "output", "release"};
// The order is the precedence, since entry_line stops at the first file present: a project with
// both src/App.tsx and index.html is shown with src/App.tsx.
constexpr std::array<std::string_view, 12> kEntryFiles{
    "src/App.tsx",   "src/App.jsx",  "src/main.tsx", "src/main.jsx",      "app/page.tsx", "src/index.tsx",
    "src/index.js",  "index.html",   "public/index.html", "src/main.rs", "main.py",      "app.py"};

constexpr std::size_t kListedFiles = 12;

bool is_existing_directory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Accepts whatever exists and is not a directory, following symbolic links; a failed status query
// counts as absent instead of throwing.
bool is_present_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

std::optional<std::string> read_notes(const App& app) { return files::read_regular_text(frontend_notes_path(app)); }

// The result is empty both when git gives no status and when it lists no changes, so files_line
// falls back to naming output directories in either case.
std::vector<std::string> changed_paths(const fs::path& root) {
  std::vector<std::string> paths;
  const std::optional<std::string> status = agent::phases::git_status_porcelain(root);
  if (!status) return paths;
  std::size_t start = 0;
  while (start < status->size()) {
    std::size_t end = status->find('\n', start);
    if (end == std::string::npos) end = status->size();
    if (std::optional<std::string> path = porcelain_path(std::string_view(*status).substr(start, end - start))) {
      paths.push_back(std::move(*path));
    }
    start = end + 1;
  }
  return paths;
}

// The count given is the full number of paths, while the list stops at kListedFiles: 15 changed
// paths show 12 and then a remainder of 3.
std::optional<std::string> files_line(const App& app) {
  const std::vector<std::string> paths = changed_paths(app.project_root);
  if (!paths.empty()) {
    std::string list;
    for (std::size_t i = 0; i < std::min(paths.size(), kListedFiles); ++i) {
      if (i > 0) list += '\n';
      list += "  · " + paths[i];
    }
    std::string line = i18n::t_args_in(app.lang, "build.complete.files", {std::to_string(paths.size()), list});
    if (paths.size() > kListedFiles) {
      line += i18n::t_args_in(app.lang, "build.complete.files_more", {std::to_string(paths.size() - kListedFiles)});
    }
    return line;
  }
  std::string dirs;
  for (std::string_view dir : kOutputDirs) {
    if (!is_existing_directory(app.project_root / dir)) continue;
    if (!dirs.empty()) dirs += " · ";
    dirs += dir;
  }
  if (dirs.empty()) return std::nullopt;
  return i18n::t_args_in(app.lang, "build.complete.no_files", {dirs});
}

std::optional<std::string> entry_line(const App& app) {
  for (std::string_view candidate : kEntryFiles) {
    if (is_present_file(app.project_root / candidate)) {
      return i18n::t_args_in(app.lang, "build.complete.entry", {candidate});
    }
  }
  return std::nullopt;
}

// A stale or missing recorded command gives way to the detected server's start command; with
// neither, the card has no run line.
std::optional<std::string> run_line(const App& app) {
  std::optional<std::string> command;
  if (!recorded_run_is_stale(app)) command = recorded_run_command(app);
  if (!command) {
    if (auto server = agent::adopt::detect_frontend_dir(app.project_root)) command = std::move(server->start_command);
  }
  if (!command) return std::nullopt;
  return i18n::t_args_in(app.lang, "build.complete.run", {*command});
}

}  // namespace

fs::path frontend_notes_path(const App& app) {
  return app.project_root / "output" / (sanitize_slug(app.slug) + "-frontend-notes.md");
}

std::optional<std::string> notes_section_value(std::string_view markdown, std::string_view heading) {
  const std::string marker = "## " + std::string(heading);
  const std::size_t found = markdown.find(marker);
  if (found == std::string_view::npos) return std::nullopt;
  const std::size_t body = found + marker.size();
  // Only a repeat of the same heading ends the section here; a different "## " heading is caught
  // inside the loop below.
  const std::size_t next = markdown.find(marker, body);
  const std::string_view section = markdown.substr(body, next == std::string_view::npos ? next : next - body);

  std::size_t start = 0;
  while (start <= section.size()) {
    std::size_t end = section.find('\n', start);
    if (end == std::string_view::npos) end = section.size();
    std::string_view line = section.substr(start, end - start);
    if (line.ends_with('\r') && end < section.size()) line.remove_suffix(1);
    line = text::trim(line);
    start = end + 1;
    // The first pass sees the rest of the heading line, normally empty. Lines starting with an
    // underscore are passed over too, so "## Run command", "_none_", "npm start" on successive
    // lines yields "npm start".
    if (line.empty() || line.starts_with('_')) continue;
    // Meeting another heading first means this section holds no value; going on would return text
    // that belongs to the next one.
    if (line.starts_with("## ")) return std::nullopt;
    return std::string(line);
  }
  return std::nullopt;
}

std::optional<std::string> recorded_run_command(const App& app) {
  const std::optional<std::string> notes = read_notes(app);
  if (!notes) return std::nullopt;
  return notes_section_value(*notes, "Run command");
}

std::optional<std::string> recorded_preview_url(const App& app) {
  const std::optional<std::string> notes = read_notes(app);
  if (!notes) return std::nullopt;
  std::optional<std::string> url = notes_section_value(*notes, "Preview URL");
  // An address without the "http" prefix is treated as not recorded, which leaves
  // build_preview_target with the detected one.
  if (!url || url->size() < 4 || !url->starts_with("http")) return std::nullopt;
  return url;
}

// Stale needs both signs: the command names one of the scaffold's two files, and a known frontend
// directory exists. Case and backslashes are evened out first, so `node src\Backend\server.mjs`
// counts as stale once `web` is there.
bool recorded_run_is_stale(const App& app) {
  const std::optional<std::string> command = recorded_run_command(app);
  if (!command) return false;
  std::string normalised = text::to_lower_ascii(*command);
  std::replace(normalised.begin(), normalised.end(), '\\', '/');
  if (normalised.find("src/backend/server.mjs") == std::string::npos &&
      normalised.find("src/frontend/index.html") == std::string::npos) {
    return false;
  }
  return std::any_of(kFrontendDirs.begin(), kFrontendDirs.end(),
                     [&](std::string_view dir) { return is_existing_directory(app.project_root / dir); });
}

// Without a detected server there is no preview, even if the notes record an address. The notes
// can replace only the address; the command is the detected one.
std::optional<PreviewTarget> build_preview_target(const App& app) {
  std::optional<agent::adopt::DevServer> server = agent::adopt::detect_frontend_dir(app.project_root);
  if (!server) return std::nullopt;
  std::string url = server->url;
  if (!recorded_run_is_stale(app)) {
    if (std::optional<std::string> recorded = recorded_preview_url(app)) url = std::move(*recorded);
  }
  return PreviewTarget{.url = std::move(url), .command = std::move(server->start_command)};
}

std::optional<std::string> porcelain_path(std::string_view line) {
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  // Drops the two status characters and the space after them; the min keeps a shorter line from
  // being cut past its end.
  line.remove_prefix(std::min<std::size_t>(3, line.size()));
  // A rename lists both names and the new one is kept: "R  old.ts -> new.ts" gives "new.ts".
  if (const std::size_t arrow = line.find(" -> "); arrow != std::string_view::npos) line = line.substr(arrow + 4);
  line = text::trim(line);
  if (line.starts_with('"')) line.remove_prefix(1);
  if (line.ends_with('"')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

std::optional<PreviewTarget> push_build_complete_card(App& app) {
  // With no real source files there is no card, and settle_team_review is not called either. The
  // caller gets nullopt here and also after a card without a preview, so that result does not tell
  // whether a card was pushed.
  if (agent::quality::real_source_files(app.project_root).empty()) return std::nullopt;
  std::optional<PreviewTarget> preview = build_preview_target(app);

  std::vector<std::string> lines{std::string(i18n::t_in(app.lang, "build.complete.title"))};
  if (auto line = files_line(app)) lines.push_back(std::move(*line));
  if (auto line = entry_line(app)) lines.push_back(std::move(*line));
  if (auto line = run_line(app)) lines.push_back(std::move(*line));
  if (preview) lines.emplace_back(i18n::t_in(app.lang, "build.complete.preview_starting"));

  std::string card;
  for (const std::string& line : lines) {
    if (!card.empty()) card += "\n\n";
    card += line;
  }
  push_message(app, ChatRole::Tolvar, std::move(card));
  settle_team_review(app);
  return preview;
}

}  // namespace tolvar::tui
