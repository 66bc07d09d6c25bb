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

#include "platform/parallel_for.hpp"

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
  // If set, called on each worker's own thread once it will visit no more
  // files (with its number, as WalkedFile::worker), so what it kept can be
  // put in order there rather than after the walk.
  std::function<void(std::size_t worker)> worker_done;
};

// Walks `root` on `workers` threads (the calling one included) and calls
// `visit` from any of them for every chosen regular file, each once. A
// folder that cannot be opened or listed contributes nothing.
void walk_tree_in_parallel(const std::filesystem::path& root, std::size_t workers, const WalkRules& rules,
                           const std::function<void(const WalkedFile&)>& visit);

// Whether path `a` comes before path `b` in the walk's report order: depth
// first, the entries of each folder in byte order of their names.
bool walk_order_less(std::string_view a, std::string_view b);

// A path below the root as its walk-order key, and back: names hold no NUL,
// so with '/' made NUL, the lowest byte, plain byte order of keys is
// walk_order_less's order, which the library compares a word at a time
// rather than byte at a time.
inline void to_walk_key(std::string& path) { std::replace(path.begin(), path.end(), '/', '\0'); }
inline void from_walk_key(std::string& key) { std::replace(key.begin(), key.end(), '\0', '/'); }

// Sorts `items` by walk_order_less of `rel(item)`, a `std::string&` of each
// holding no NUL byte (as no name does), sorted as walk keys; the names are
// given back as they were.
template <class T, class Rel>
void sort_in_walk_order(std::vector<T>& items, Rel rel) {
  for (T& item : items) to_walk_key(rel(item));
  std::sort(items.begin(), items.end(), [&](T& a, T& b) { return rel(a) < rel(b); });
  for (T& item : items) from_walk_key(rel(item));
}

// Whether work on `items` reports is worth threads of its own: starting them
// costs about as much as sorting a few thousand.
inline bool spread_over_threads(std::size_t items) { return items >= 8192; }

// The items of `lists`, each already in byte order of `key(item)` (a
// `std::string&`), merged into that order, as pointers into the lists
// (which must outlive the result): two lists at a time, the merges of a
// round each on a thread of its own (up to `threads`).
template <class T, class Key>
std::vector<T*> merge_sorted_lists(std::vector<std::vector<T>>& lists, Key key, std::size_t threads) {
  std::vector<std::vector<T*>> runs;
  for (std::vector<T>& list : lists) {
    if (list.empty()) continue;
    std::vector<T*>& run = runs.emplace_back();
    run.reserve(list.size());
    for (T& item : list) run.push_back(&item);
  }
  const auto before = [&](T* a, T* b) { return key(*a) < key(*b); };
  while (runs.size() > 1) {
    std::vector<std::vector<T*>> merged((runs.size() + 1) / 2);
    platform::parallel_for(merged.size(), std::min(threads, merged.size()), [&](std::size_t i) {
      if (2 * i + 1 == runs.size()) {
        merged[i] = std::move(runs[2 * i]);
        return;
      }
      const std::vector<T*>& first = runs[2 * i];
      const std::vector<T*>& second = runs[2 * i + 1];
      merged[i].resize(first.size() + second.size());
      std::merge(first.begin(), first.end(), second.begin(), second.end(), merged[i].begin(), before);
    });
    runs = std::move(merged);
  }
  return runs.empty() ? std::vector<T*>() : std::move(runs.front());
}

// The items of all `lists` in walk order of `rel(item)` (as in
// sort_in_walk_order), as pointers into the lists (which are reordered, and
// must outlive the result): each list is sorted on a thread of its own and
// the sorted lists are merged.
template <class T, class Rel>
std::vector<T*> merge_in_walk_order(std::vector<std::vector<T>>& lists, Rel rel) {
  std::size_t total = 0;
  for (const std::vector<T>& list : lists) total += list.size();
  const std::size_t threads = spread_over_threads(total) ? platform::worker_count(lists.size()) : 1;
  platform::parallel_for(lists.size(), threads, [&](std::size_t i) {
    for (T& item : lists[i]) to_walk_key(rel(item));
    std::sort(lists[i].begin(), lists[i].end(), [&](T& a, T& b) { return rel(a) < rel(b); });
  });
  std::vector<T*> ordered = merge_sorted_lists(lists, rel, threads);
  platform::parallel_for(lists.size(), threads, [&](std::size_t i) {
    for (T& item : lists[i]) from_walk_key(rel(item));
  });
  return ordered;
}

}  // namespace tolvar::app::commands
