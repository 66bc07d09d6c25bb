#pragma once

// Where a governed tool call runs, as the file system says: the project root,
// the working directory and the home directory, links resolved, and the
// identities (device and inode) of the governance files, so that another
// name of one of them (a hard link) is judged as the file itself.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "governance/governance_paths.hpp"

namespace tolvar::governance {

enum class Landing : std::uint8_t {
  Inside,       // in the project (the root itself included)
  Outside,      // somewhere else
  Unplaceable,  // under /proc past what this process can resolve: it may be anywhere, the project included
};

// Kept as text: most targets are judged by these bytes alone (their names
// are compared, never walked), so none is split into its names up front.
struct PlacedPath {
  Landing landing = Landing::Outside;
  std::string resolved;  // absolute, links and ".." resolved as far as they exist
  std::string relative;  // below the root when Inside ("." for the root itself)
};

// When a place looks at the file system for what only some verdicts need
// (home resolved, the governance files' identities).
enum class Lookup : std::uint8_t {
  Upfront,   // once, when the place is made: for a place that judges many paths
  OnDemand,  // each time a verdict asks, so a verdict that needs none costs none: for one verdict
};

// How the root is given.
enum class RootForm : std::uint8_t {
  AsGiven,  // resolved here
  Real,     // absolute with no link, "." or ".." in it (as the kernel reports a working directory)
};

class GovernedPlace {
 public:
  // Resolves the root, the working directory and home (each as far as it
  // exists) and notes the governance files' identities, now or on demand.
  // A relative path given for any of them is taken as it is. A place never
  // changes once made, so one thread's verdicts never race another's.
  static GovernedPlace at(const std::filesystem::path& root, const std::optional<std::filesystem::path>& cwd,
                          const std::optional<std::filesystem::path>& home, Lookup lookup = Lookup::Upfront,
                          RootForm root_form = RootForm::AsGiven);

  // The same with Lookup::OnDemand, home given as the text of its variable
  // (empty for none), so a verdict that never asks for home splits no path.
  static GovernedPlace for_one_verdict(const std::filesystem::path& root,
                                       const std::optional<std::filesystem::path>& cwd, std::string_view home,
                                       RootForm root_form = RootForm::AsGiven);

  const std::filesystem::path& root() const { return root_; }
  const std::optional<std::filesystem::path>& cwd() const { return cwd_; }
  // Home, links resolved; nothing when none was given or it is not absolute.
  std::optional<std::filesystem::path> home() const;

  // Where a write to `path` lands: a relative path from the working
  // directory (inside the root when there is none), every link and ".."
  // resolved through what exists.
  PlacedPath place(std::string_view path) const;

  // The protection of a resolved absolute path: what it is below the root;
  // a folder above the root is the project; elsewhere only a governance
  // folder or file of its own counts; under /proc nothing is known, so every
  // governance name counts wherever it stands.
  Protection protection(const std::filesystem::path& resolved) const;

  // The governance file that the existing file at `resolved` is (by device
  // and inode), shown relative to the root; nothing when it is none.
  std::optional<std::string> same_file_as_governance(const std::string& resolved) const;

  // A resolved path relative to the root, names joined with '/' ("" for the
  // root itself), when it lies inside; its names may be shell patterns.
  std::optional<std::string> relative_inside(const std::filesystem::path& resolved) const;

  // Whether a resolved path is the home directory, a folder above it, or
  // everything directly in it.
  bool holds_home(const std::filesystem::path& resolved) const;

 private:
  struct FileId {
    dev_t device;
    ino_t inode;
    std::string shown;
  };

  std::vector<FileId> governance_files() const;

  Lookup lookup_ = Lookup::Upfront;
  std::filesystem::path root_;
  std::optional<std::filesystem::path> cwd_;
  std::optional<std::filesystem::path> home_;  // resolved, when Upfront
  std::optional<std::string> home_given_;      // as given, when OnDemand
  std::vector<FileId> governance_files_;       // noted when Upfront
};

// Whether a resolved absolute path lies under /proc, where this process
// cannot tell which file another process would reach.
bool is_under_proc(const std::filesystem::path& resolved);

}  // namespace tolvar::governance
