/*
 * Serves three commands that hand the user a document: the last proof-pack in the release folder,
 * the team charter and the built-in change history. The first only pushes chat messages; the other
 * two set app.page. Only the charter path writes to disk, and what read_charter finds there
 * decides whether it may.
 */
#include "tui/commands/pages/export_pages.hpp"

#include <cerrno>

#include "agent/learning/charter.hpp"
#include "core/atomic_write.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/page_readers.hpp"

// Two symbols that mark the start and the end of the embedded text. They are declared as arrays so
// that their names give addresses, and with C linkage so that the names reach the linker
// unmangled.
extern "C" const char tolvar_changelog_text_begin[];
extern "C" const char tolvar_changelog_text_end[];

namespace tolvar::tui::pages {

namespace fs = std::filesystem;

namespace {

// What is on disk where the charter belongs.
enum class CharterFile { Missing, Blank, Usable, Foreign };

struct CharterRead {
  CharterFile state = CharterFile::Missing;
  std::string text;
};

CharterRead read_charter(const fs::path& path) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  // Only a file that does not exist counts as Missing. Any other failure, such as denied access,
  // falls through to Foreign, which keeps the file from being replaced.
  if (read.outcome == files::ReadOutcome::Unreadable && read.error == ENOENT) return {};
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return {CharterFile::Foreign, {}};
  if (text::trim(read.bytes).empty()) return {CharterFile::Blank, {}};
  return {CharterFile::Usable, std::move(read.bytes)};
}

// Creates the parent folder first, since a new project may have no `.tolvar` yet. Errors become
// false instead of leaving as exceptions into the command.
bool write_charter(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return false;
  try {
    write_atomic(path, text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string_view embedded_changelog() {
  // The length is the distance between the symbols, so the text needs no closing NUL.
  return {tolvar_changelog_text_begin, static_cast<std::size_t>(tolvar_changelog_text_end - tolvar_changelog_text_begin)};
}

void show_export(App& app) {
  const fs::path release = app.project_root / "release";
  if (!is_directory_at(release)) {
    say(app, ChatRole::System, "export.no_release_dir");
    return;
  }
  std::vector<fs::path> packs = zip_entries(list_entries(release));
  if (packs.empty()) {
    say(app, ChatRole::System, "export.release_empty");
    return;
  }
  // After the sort the greatest name is last, and that one is presented as the newest; file times
  // are not consulted.
  sort_by_name(packs);
  const fs::path& newest = packs.back();
  const std::string path = path_text(newest);
  say(app, ChatRole::Tolvar, "export.latest_proof_pack",
      {display_name(newest), std::to_string(size_kib(newest)), path, path});
}

// A charter the user owns is never written over: only a missing or blank
// file is replaced by the default. One that cannot be read as text is shown
// as the default without touching the file.
void show_charter_page(App& app) {
  const fs::path path = app.project_root / ".tolvar" / "constitution.md";
  CharterRead charter = read_charter(path);
  bool generated = false;
  if (charter.state != CharterFile::Usable) {
    charter.text = agent::learning::render_constitution(i18n::current_lang());
    // Foreign covers content that is there but is not valid UTF-8, so the default is shown on the
    // page only.
    if (charter.state != CharterFile::Foreign) {
      write_charter(path, charter.text);
      generated = true;
    }
  }
  app.page = open_text_page(std::string(i18n::t_in(app.lang, "constitution.overlay_title")), charter.text);
  const std::string shown = path_text(path);
  if (generated) say(app, ChatRole::System, "constitution.generated", {shown});
  say(app, ChatRole::System, "constitution.edit_hint", {shown});
}

void show_changelog_page(App& app) {
  app.page = open_text_page(" CHANGELOG — Esc close, ↑↓ scroll ", embedded_changelog());
}

}  // namespace tolvar::tui::pages
