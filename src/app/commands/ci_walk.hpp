#pragma once

// The parallel walk of a full `ci` scan: workers take folders from a shared
// queue, list each through its own open descriptor (no path is resolved
// again from the root), queue the subfolders to walk, each large file on its
// own and the other files in shares of a few dozen, and hand the chosen
// files to the visitor, so files are judged while the walk goes on. Large
// files are taken first, then folders while few shares wait, then shares:
// the large files are found early and none is judged alone at the end.
// Workers are started as the queue grows, up to the number given.
// Links are never followed: a folder is opened with O_NOFOLLOW below its
// parent's descriptor, and an entry that is a link is skipped.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::app::commands {

// A chosen file: its path below the root (raw bytes, '/' between names) and
// where to open it (`openat(dir_fd, name, ...)`), valid during the call; and
// which of the walk's threads visits it (0 for the calling one, below the
// number of workers), so a visitor can keep what it finds per thread
// without a lock.
struct WalkedFile {
  std::string_view rel;
  int dir_fd = -1;
  const char* name = nullptr;
  std::size_t worker = 0;
};

struct WalkRules {
  // Whether to walk into a folder of this name.
  std::function<bool(std::string_view name)> walk_folder;
  // Whether to hand on a regular file (its name, its path below the root).
  std::function<bool(std::string_view name, std::string_view rel)> choose_file;
};

// Walks `root` on `workers` threads (the calling one included) and calls
// `visit` from any of them for every chosen regular file, each once. A
// folder that cannot be opened or listed contributes nothing.
void walk_tree_in_parallel(const std::filesystem::path& root, std::size_t workers, const WalkRules& rules,
                           const std::function<void(const WalkedFile&)>& visit);

// Whether path `a` comes before path `b` in the walk's report order: depth
// first, the entries of each folder in byte order of their names.
bool walk_order_less(std::string_view a, std::string_view b);

// Sorts `items` by walk_order_less of `rel(item)`, a `std::string&` of each
// holding no NUL byte (as no name does). With '/' made the lowest byte for
// the sort, plain byte order is that order, which the library compares a
// word at a time rather than walk_order_less's byte at a time; the names
// are given back as they were.
template <class T, class Rel>
void sort_in_walk_order(std::vector<T>& items, Rel rel) {
  for (T& item : items) std::replace(rel(item).begin(), rel(item).end(), '/', '\0');
  std::sort(items.begin(), items.end(), [&](T& a, T& b) { return rel(a) < rel(b); });
  for (T& item : items) std::replace(rel(item).begin(), rel(item).end(), '\0', '/');
}

}  // namespace tolvar::app::commands
