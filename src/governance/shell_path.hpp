#pragma once

// Path targets and working directories of shell commands, normalised from the
// text alone (the file system is never consulted): "//" and "/./" collapse,
// ".." climbs, and "~", "$HOME" and "$PWD" resolve against what the command
// line itself says. Comparisons are byte-exact and case-sensitive, as on Linux.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "governance/governance_paths.hpp"

namespace tolvar::governance {

enum class PathBase : std::uint8_t { Relative, Root, Home };

// A path resolved against a directory of a DirTable: the deepest directory
// the table already holds plus the components below it that it does not.
struct PathWalk {
  std::size_t dir = 0;
  std::size_t extra_climbs = 0;  // ".." past a Relative or Home base, beyond the directory's own
  std::vector<std::string_view> tail;
};

// A walk as one path: its base, the ".." above the base, and the names below.
struct PathParts {
  PathBase base = PathBase::Relative;
  std::size_t climbs = 0;
  std::vector<std::string_view> names;
};

// An append-only table of directories. Each entry names one component under
// its parent, so a working directory is one index, `cd` costs only the
// components it adds, and nothing is copied per command.
class DirTable {
 public:
  static constexpr std::size_t kStart = 0;  // the unknown directory the line starts in
  static constexpr std::size_t kRoot = 1;
  static constexpr std::size_t kHome = 2;

  DirTable();

  // `path` as a shell would resolve it when run in `cwd`. The walk refers to
  // `path`'s bytes: keep them alive while it is used.
  PathWalk walk(std::size_t cwd, std::string_view path) const;
  // The directory a walk ends in, appended to the table where needed.
  std::size_t enter(const PathWalk& walk);

  // The filesystem root or the home directory, or everything directly in one
  // of them (`/*`, `~/*`), or a directory above home; the folder of every
  // home (`/home`, `/home/*`), a user's home there (`/home/u`, `/home/u/*`)
  // and root's (`/root`). Relative climbs of three or more ".." from the
  // unknown starting directory count as root: they rise above any plausible
  // project.
  bool is_root_or_home(const PathWalk& walk) const;
  // What the path is to the governance when nothing is known of where the
  // line runs: the starting directory counts as the project root, a `.git`
  // directly in it (or above it) as the project's repository, and a `.git` in
  // an absolute path as possibly the project's.
  Protection protection(const PathWalk& walk) const;
  // The walk as one path; the names refer to the walk's and the table's bytes.
  PathParts parts(const PathWalk& walk) const;
  // A block device node under /dev (disks, partitions, device-mapper volumes).
  bool is_block_device(const PathWalk& walk) const;
  // A device that swallows or produces data and holds nothing (/dev/null, /dev/fd/1 ...).
  bool is_harmless_device(const PathWalk& walk) const;
  // The normalised path as text: "/a/b", "~/a", "../a", "a", ".".
  std::string text(const PathWalk& walk) const;

 private:
  struct Node {
    std::size_t parent;
    std::size_t up;  // the entry one ".." further up a base, or kNone until needed
    std::string name;
    PathBase base;
    std::size_t climbs;
    std::size_t depth;  // named components below the base
    std::size_t first;  // the entries at depth 1 and 2 on the way here (kNone when shallower)
    std::size_t second;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::size_t up_of(std::size_t base_dir);
  std::vector<std::string_view> components(std::size_t dir, const PathWalk& walk) const;

  std::vector<Node> nodes_;
};

}  // namespace tolvar::governance
