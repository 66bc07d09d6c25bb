#pragma once

// The keys of a base's own state file in HOME that start programs later:
// Claude Code keeps its state (which the base must be able to write) and the
// MCP servers it starts (`mcpServers`, at the top and per project) in one
// file, ~/.claude.json. Kept when a floor starts and put back when its tree
// has ended (finish()), with an audit row and a notice; the
// rest of the file stays as the base left it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/floor_release.hpp"

namespace tolvar::host {

// What starts programs later among the writable places of HOME: the bases'
// settings files (hooks, a notify command, MCP servers) and the folders on
// PATH that lie in the toolchains' folders. A base may write its own state
// there, never these: on the kernel floor they are read-only, and where one
// is absent a placeholder stands in its place (an empty file or folder) for
// as long as the floor lasts; on Landlock, which cannot take them out of a
// writable folder, HomeStarterPlaces puts them back once the tree has ended.
struct HomePlace {
  std::filesystem::path path;
  bool folder = false;
};
std::vector<HomePlace> program_starting_home_places(const std::filesystem::path& home);

// The program-starting places of HOME as they were when a floor started,
// put back by finish(): a file changed or made is put back or removed, an
// entry added to a folder removed; an entry of the user's changed in a
// folder (too big to keep a copy of) is named in the audit as changed and
// not put back. Each with an audit row and a notice. For the floors that
// cannot hold them read-only.
class HomeStarterPlaces {
 public:
  explicit HomeStarterPlaces(std::filesystem::path project_root);
  // A backstop for a holder that never finished.
  ~HomeStarterPlaces() { (void)finish(); }
  HomeStarterPlaces(const HomeStarterPlaces&) = delete;
  HomeStarterPlaces& operator=(const HomeStarterPlaces&) = delete;

  // Puts back what the tree changed, once (a second call finds nothing
  // kept): PutBack when it put back or removed anything, Incomplete when
  // something stays changed (a program of the user's the tree changed, a
  // place that could not be written). Never throws.
  FloorRelease finish() noexcept;

 private:
  struct Kept {
    bool exists = false;
    std::string bytes;                                   // a file's
    std::map<std::string, std::string> entries;          // a folder's: name -> identity
  };
  std::filesystem::path project_root_;
  std::vector<std::pair<HomePlace, Kept>> kept_;
};

class HomeStarterKeys {
 public:
  // Keeps the keys of ~/.claude.json (CLAUDE_CONFIG_DIR/.claude.json where
  // that is set) as they are now; `project_root` receives the audit row.
  explicit HomeStarterKeys(std::filesystem::path project_root);
  // A backstop for a holder that never finished.
  ~HomeStarterKeys() { (void)finish(); }
  HomeStarterKeys(const HomeStarterKeys&) = delete;
  HomeStarterKeys& operator=(const HomeStarterKeys&) = delete;

  // Puts back the keys the tree changed, once (a second call finds nothing
  // kept): PutBack when it did, Incomplete when the file could not be
  // read back or written. Never throws.
  FloorRelease finish() noexcept;

  const std::filesystem::path& file() const noexcept { return file_; }

 private:
  std::filesystem::path project_root_;
  std::filesystem::path file_;
  // The kept keys as one JSON text ("null" where the file was absent or no
  // object); nothing where no HOME is known.
  std::optional<std::string> kept_;
};

}  // namespace tolvar::host
