#pragma once

// The card that closes a chat turn which built or changed the project: what
// changed, which file to look at, how to run it, and that a preview starts.
// With the readers of the frontend notes behind it (the recorded run
// command and preview address), which the delivery lines use too.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tui/app/app.hpp"

namespace tolvar::tui {

// Where the preview is served and the command that starts the dev server.
struct PreviewTarget {
  std::string url;
  std::string command;
  bool operator==(const PreviewTarget&) const = default;
};

// `<project_root>/output/<slug>-frontend-notes.md`.
std::filesystem::path frontend_notes_path(const App& app);

// The first content line under "## <heading>" (placeholder lines starting
// with "_" skipped), trimmed; none when the section is absent or empty.
std::optional<std::string> notes_section_value(std::string_view markdown, std::string_view heading);

// The "## Run command" of the frontend notes.
std::optional<std::string> recorded_run_command(const App& app);

// The "## Preview URL" of the frontend notes, only when it starts with "http".
std::optional<std::string> recorded_preview_url(const App& app);

// The recorded run command starts the offline scaffold's files although the
// project now has a real frontend directory.
bool recorded_run_is_stale(const App& app);

// The detected dev server with the address to open; none without one.
std::optional<PreviewTarget> build_preview_target(const App& app);

// The path of one `git status --porcelain` line (a rename by its new path).
std::optional<std::string> porcelain_path(std::string_view line);

// Pushes the card when the project holds real source files, then settles
// the block's team review. Returns the preview the caller should start
// (none: no card, or no dev server detected).
std::optional<PreviewTarget> push_build_complete_card(App& app);

}  // namespace tolvar::tui
