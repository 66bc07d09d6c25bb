/*
 * Resolves the paths of a command line against a growing tree of directories. `walk` reads a path
 * from a directory index and changes nothing; `enter` turns the resulting walk into table entries
 * and returns the index to use as the next working directory. The tests and `text` take a walk as
 * well, and add its tail and extra climbs to what its entry stores. Indices stay valid as the
 * table grows, but references and name views into entries may not.
 */
#include "governance/shell_path.hpp"

#include <algorithm>
#include <array>

#include "governance/scan_util.hpp"

namespace tolvar::governance {

namespace {

constexpr std::array<std::string_view, 8> kBlockDevicePrefixes{"sd", "hd", "vd", "xvd", "nvme", "mmcblk", "dm-",
                                                               "md"};
constexpr std::array<std::string_view, 2> kBlockDeviceFolders{"disk", "mapper"};
constexpr std::array<std::string_view, 9> kHarmlessDevices{"null",  "zero",   "full",   "tty",    "stdin",
                                                           "stdout", "stderr", "random", "urandom"};

bool equals_ignoring_case(std::string_view a, std::string_view b) { return a.size() == b.size() && detail::lower(a) == b; }

// The length of a leading "$NAME" or "${NAME}" (any case) followed by '/' or
// the end, or 0.
std::size_t variable_prefix(std::string_view path, std::string_view name) {
  // For "home" the plain form is 5 bytes long and the braced one 7. The byte after the match
  // decides: "$HOME/x" gives 5, "$HOMEDIR" gives 0. `name` has to be lower case, since only the
  // path's side is lowered.
  for (const std::size_t braces : {0u, 1u}) {
    const std::size_t length = name.size() + 1 + 2 * braces;
    if (path.size() < length) continue;
    std::string_view head = path.substr(0, length);
    if (braces == 1 && (!head.starts_with("${") || !head.ends_with("}"))) continue;
    if (braces == 0 && !head.starts_with("$")) continue;
    if (!equals_ignoring_case(head.substr(1 + braces, name.size()), name)) continue;
    if (path.size() == length || path[length] == '/') return length;
  }
  return 0;
}

}  // namespace

// The push order matters: entries 0, 1 and 2 have to match kStart, kRoot and kHome. Their depth of
// 0 is what stops a climb through `parent`.
DirTable::DirTable() {
  nodes_.push_back({kNone, kNone, "", PathBase::Relative, 0, 0, kNone, kNone});
  nodes_.push_back({kNone, kNone, "", PathBase::Root, 0, 0, kNone, kNone});
  nodes_.push_back({kNone, kNone, "", PathBase::Home, 0, 0, kNone, kNone});
}

// Only one prefix case applies. What is left of `~/x` or `$PWD/x` starts with '/' but is not taken
// for an absolute path, because that test comes last in the same chain. An empty path leaves the
// walk at `cwd`.
PathWalk DirTable::walk(std::size_t cwd, std::string_view path) const {
  PathWalk w;
  w.dir = cwd;
  if (path.starts_with('~')) {
    // "~" and "~user" are both somebody's home; "~+" is the working directory, "~-" the previous one.
    const std::size_t slash = path.find('/');
    const std::string_view head = path.substr(0, slash);
    w.dir = head == "~+" ? cwd : head == "~-" ? kStart : kHome;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  } else if (const std::size_t home = variable_prefix(path, "home"); home > 0) {
    w.dir = kHome;
    path.remove_prefix(home);
  } else if (const std::size_t pwd = variable_prefix(path, "pwd"); pwd > 0) {
    path.remove_prefix(pwd);
  } else if (path.starts_with('/')) {
    w.dir = kRoot;
  }
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view piece = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (piece.empty() || piece == ".") continue;
    // A ".." first undoes a name of this path, then steps up in the table, and only at a base
    // counts as an extra climb. From the entry for /a/b, `c/../../d` drops c, moves to /a and ends
    // with the tail {d}. At the root a further ".." has no effect.
    if (piece != "..") {
      w.tail.push_back(piece);
    } else if (!w.tail.empty()) {
      w.tail.pop_back();
    } else if (w.extra_climbs == 0 && nodes_[w.dir].depth > 0) {
      w.dir = nodes_[w.dir].parent;
    } else if (nodes_[w.dir].base != PathBase::Root) {
      ++w.extra_climbs;
    }
  }
  return w;
}

// Expects an entry of depth 0, which is where `walk` starts counting extra climbs. The result is
// cached in `up`, so climbing again from the same base reuses it. `from` may dangle after the
// push, so the link is set through the index.
std::size_t DirTable::up_of(std::size_t base_dir) {
  if (nodes_[base_dir].up != kNone) return nodes_[base_dir].up;
  const Node& from = nodes_[base_dir];
  Node up{kNone, kNone, "", from.base, from.climbs + 1, 0, kNone, kNone};
  nodes_.push_back(std::move(up));
  nodes_[base_dir].up = nodes_.size() - 1;
  return nodes_.size() - 1;
}

std::size_t DirTable::enter(const PathWalk& walk) {
  std::size_t dir = walk.dir;
  for (std::size_t i = 0; i < walk.extra_climbs; ++i) dir = up_of(dir);
  for (std::string_view name : walk.tail) {
    // The size before the push is the child's own index. Entering `a/b/c` from the root of a fresh
    // table adds entries 3, 4 and 5: all have first = 3, and the last two have second = 4.
    // `parent` must not be used after the push.
    const Node& parent = nodes_[dir];
    Node child{dir,
               kNone,
               std::string(name),
               parent.base,
               parent.climbs,
               parent.depth + 1,
               parent.depth == 0 ? nodes_.size() : parent.first,
               parent.depth == 1 ? nodes_.size() : parent.second};
    nodes_.push_back(std::move(child));
    dir = nodes_.size() - 1;
  }
  return dir;
}

bool DirTable::is_root_or_home(const PathWalk& walk) const {
  const Node& node = nodes_[walk.dir];
  const std::size_t depth = node.depth + walk.tail.size();
  if (node.base == PathBase::Root && depth >= 1 && depth <= 3) {
    // The homes of every user, of one user, and everything directly in one.
    const std::vector<std::string_view> top = components(walk.dir, walk);
    const std::string_view last = walk.tail.empty() ? std::string_view(node.name) : walk.tail.back();
    const bool all_entries = last == "*" || last == ".*";
    if (top[0] == "home" && (depth <= 2 || all_entries)) return true;
    if (top[0] == "root" && (depth == 1 || (depth == 2 && all_entries))) return true;
  }
  if (depth > 1) return false;
  if (depth == 1) {
    const std::string_view last = walk.tail.empty() ? std::string_view(node.name) : walk.tail.back();
    if (last != "*" && last != ".*") return false;
  }
  switch (node.base) {
    case PathBase::Root:
    case PathBase::Home: return true;
    case PathBase::Relative: break;
  }
  return node.climbs + walk.extra_climbs >= 3;
}

PathParts DirTable::parts(const PathWalk& walk) const {
  PathParts out;
  std::size_t dir = walk.dir;
  std::vector<std::string_view> above;
  while (nodes_[dir].depth > 0) {
    above.push_back(nodes_[dir].name);
    dir = nodes_[dir].parent;
  }
  out.base = nodes_[dir].base;
  out.climbs = nodes_[dir].climbs + walk.extra_climbs;
  out.names.assign(above.rbegin(), above.rend());
  out.names.insert(out.names.end(), walk.tail.begin(), walk.tail.end());
  return out;
}

Protection DirTable::protection(const PathWalk& walk) const {
  const PathParts p = parts(walk);
  // The last argument is true only at or below the starting directory, so `../x` passes false.
  const GitScope git = p.base == PathBase::Relative ? GitScope::Top : GitScope::Anywhere;
  return classify_components(p.names, git, p.base == PathBase::Relative && p.climbs == 0);
}

// The first two components of the walk's path, or fewer when it is shorter.
std::vector<std::string_view> DirTable::components(std::size_t dir, const PathWalk& walk) const {
  std::vector<std::string_view> out;
  const Node& node = nodes_[dir];
  // The stored indices give the top names without a climb through the parents, and the tail fills
  // the rest: the entry /dev with the tail {sda} gives {dev, sda}.
  if (walk.extra_climbs == 0) {
    if (node.first != kNone) out.push_back(nodes_[node.first].name);
    if (node.second != kNone) out.push_back(nodes_[node.second].name);
  }
  for (std::size_t i = 0; out.size() < 2 && i < walk.tail.size(); ++i) out.push_back(walk.tail[i]);
  return out;
}

bool DirTable::is_block_device(const PathWalk& walk) const {
  if (nodes_[walk.dir].base != PathBase::Root) return false;
  const std::vector<std::string_view> top = components(walk.dir, walk);
  if (top.size() < 2 || top[0] != "dev") return false;
  if (std::find(kBlockDeviceFolders.begin(), kBlockDeviceFolders.end(), top[1]) != kBlockDeviceFolders.end())
    return true;
  return std::any_of(kBlockDevicePrefixes.begin(), kBlockDevicePrefixes.end(),
                     [&](std::string_view prefix) { return top[1].starts_with(prefix); });
}

bool DirTable::is_harmless_device(const PathWalk& walk) const {
  if (nodes_[walk.dir].base != PathBase::Root) return false;
  const std::vector<std::string_view> top = components(walk.dir, walk);
  if (top.size() < 2 || top[0] != "dev") return false;
  const std::size_t depth = nodes_[walk.dir].depth + walk.tail.size();
  // Anything under /dev/fd counts, whatever its depth; the other names have to match whole and end
  // the path.
  if (top[1] == "fd") return true;
  return depth == 2 && std::find(kHarmlessDevices.begin(), kHarmlessDevices.end(), top[1]) != kHarmlessDevices.end();
}

std::string DirTable::text(const PathWalk& walk) const {
  std::vector<std::string_view> parts(walk.tail.rbegin(), walk.tail.rend());
  std::size_t dir = walk.dir;
  while (nodes_[dir].depth > 0) {
    parts.push_back(nodes_[dir].name);
    dir = nodes_[dir].parent;
  }
  std::reverse(parts.begin(), parts.end());
  std::string out;
  switch (nodes_[dir].base) {
    case PathBase::Root: out = "/"; break;
    case PathBase::Home: out = "~/"; break;
    case PathBase::Relative: break;
  }
  for (std::size_t i = 0; i < nodes_[dir].climbs + walk.extra_climbs; ++i) out += "../";
  for (std::string_view part : parts) {
    out += part;
    out += '/';
  }
  // The size test keeps "/" whole, while "~/" becomes "~" and "../a/" becomes "../a".
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) out = ".";
  return out;
}

}  // namespace tolvar::governance
