#pragma once

// The bases' own configuration in the project (OpenCode's opencode.json and
// .opencode folder, Codex's .codex folder) says what a later base runs: its
// permissions, MCP commands and plugins. What a base's run wrote there is
// kept aside when the run has ended, out of the project and out of every
// floor's reach (~/.tolvar/held-base-config/<project>/<time>/), and what was
// there before is put back, so no later run loads it until the user looks
// at it and moves it back: that move is the approval. The user is told, and
// told again at the next start while anything is held. (Claude Code's
// project settings are governance files, held by the floor itself.)

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tolvar::host {

// One per run; the runs of a project at the same time share the state kept
// when the first began, and what they wrote is kept aside when the last ends.
class BaseProjectConfig {
 public:
  // Keeps the project's base configuration as it is now (or shares what a
  // run still going kept), and tells the user of what earlier runs wrote
  // that is still held.
  explicit BaseProjectConfig(const std::filesystem::path& project_root);
  ~BaseProjectConfig();
  BaseProjectConfig(const BaseProjectConfig&) = delete;
  BaseProjectConfig& operator=(const BaseProjectConfig&) = delete;

  // Where the runs' writes of this project are kept aside; nothing without HOME.
  static std::optional<std::filesystem::path> held_folder(const std::filesystem::path& project_root);

  struct Kept;

 private:
  std::shared_ptr<Kept> kept_;
};

}  // namespace tolvar::host
