#pragma once

// A temporary folder of one floored tree's own (a base's session, or one
// run of a project's tool): TMPDIR points there, no other program is handed
// it, and it goes with everything in it once the tree has ended, so nothing
// left there is found by a later program. Made in tolvar's own temporary
// folder, readable by its owner alone, under a fresh name each time.
//
// Beside it lies `<folder>.lock`, flock-held for as long as tolvar (or the
// keeper of the tree) lives: a tolvar that was killed leaves both behind,
// and the first temporary folder the next tolvar makes in that folder
// removes every such pair whose lock nobody holds. A folder whose lock is held is never
// touched; nor one without a lock (being made).

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/fd.hpp"
#include "platform/process.hpp"

namespace tolvar::host {

// Whose tree a temporary folder is for; it names the folder.
enum class TempOwner : bool { Base, ProjectTool };

class SessionTemp {
 public:
  // Nothing where the folder cannot be made (the tree then keeps the
  // TMPDIR it has, logged).
  static std::shared_ptr<SessionTemp> make(TempOwner owner);
  ~SessionTemp();
  SessionTemp(const SessionTemp&) = delete;
  SessionTemp& operator=(const SessionTemp&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  SessionTemp(std::filesystem::path path, platform::UniqueFd lock) noexcept;
  std::filesystem::path path_;
  platform::UniqueFd lock_;
};

// `options` with TMPDIR at `temp`, when there is one.
platform::SpawnOptions with_session_temp(platform::SpawnOptions options, const std::shared_ptr<SessionTemp>& temp);

// Removes the folders (and their locks) of the temporary folders in
// `parent` whose lock nobody holds: what a killed tolvar left.
void remove_ended_session_temps(const std::filesystem::path& parent);

}  // namespace tolvar::host
