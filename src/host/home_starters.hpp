#pragma once

// The keys of a base's own state file in HOME that start programs later:
// Claude Code keeps its state (which the base must be able to write) and the
// MCP servers it starts (`mcpServers`, at the top and per project) in one
// file, ~/.claude.json. Kept when a floor starts and put back when its tree
// has ended (when this is dropped), with an audit row and a notice; the
// rest of the file stays as the base left it.

#include <filesystem>
#include <optional>
#include <string>

namespace tolvar::host {

class HomeStarterKeys {
 public:
  // Keeps the keys of ~/.claude.json (CLAUDE_CONFIG_DIR/.claude.json where
  // that is set) as they are now; `project_root` receives the audit row.
  explicit HomeStarterKeys(std::filesystem::path project_root);
  // Puts them back (restore()).
  ~HomeStarterKeys() { (void)restore(); }
  HomeStarterKeys(const HomeStarterKeys&) = delete;
  HomeStarterKeys& operator=(const HomeStarterKeys&) = delete;

  // Puts back the keys the tree changed; true when it did. Never throws.
  bool restore() const;

  const std::filesystem::path& file() const noexcept { return file_; }

 private:
  std::filesystem::path project_root_;
  std::filesystem::path file_;
  // The kept keys as one JSON text ("null" where the file was absent or no
  // object); nothing where no HOME is known.
  std::optional<std::string> kept_;
};

}  // namespace tolvar::host
