#pragma once

// npm as tolvar itself runs it for its own checks (`npm audit` in `ci` and
// in the security scan): on the project's floor, and reading nothing of the
// project a base could have written but the lock file it checks. npm runs on
// a copy of the project's package.json and lock file in a folder of the
// run's own, so the project's `.npmrc` (which could send the dependency list
// to another registry, turn TLS checks off or name a proxy) is never read;
// its cache and logs go to that folder too, never to the user's HOME. The
// user's own npm settings (HOME, read-only to every base) still apply.

#include <filesystem>
#include <memory>

#include "host/base_floor.hpp"
#include "platform/process.hpp"

namespace tolvar::host {

class OwnNpmRun {
 public:
  // Prepares `options` (its program is npm, its args npm's, e.g. "audit",
  // "--json") to run for the lock file of `root`. Throws tolvar::Error when
  // the folder of its own cannot be made.
  OwnNpmRun(const std::filesystem::path& root, platform::SpawnOptions& options);
  ~OwnNpmRun();
  OwnNpmRun(const OwnNpmRun&) = delete;
  OwnNpmRun& operator=(const OwnNpmRun&) = delete;

  // Whether the project has an `.npmrc` that this run did not read (to be
  // said to the user).
  bool project_npmrc_ignored() const noexcept { return project_npmrc_; }

 private:
  std::filesystem::path folder_;
  bool project_npmrc_ = false;
  ProjectToolWatch watch_;
};

}  // namespace tolvar::host
