#include "platform/process_tree.hpp"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace tolvar::platform {

namespace {

// The parent id from /proc/<pid>/stat ("pid (comm) state ppid ..."; the
// command name may itself hold spaces and parentheses).
std::optional<pid_t> parent_of(const std::filesystem::path& stat_file) {
  std::ifstream in(stat_file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  long ppid = -1;
  if (!(rest >> state >> ppid)) return std::nullopt;
  return static_cast<pid_t>(ppid);
}

std::multimap<pid_t, pid_t> children_by_parent() {
  std::multimap<pid_t, pid_t> children;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (const auto ppid = parent_of(it->path() / "stat"))
      children.emplace(*ppid, static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

}  // namespace

std::vector<pid_t> descendants_of(pid_t root) {
  const auto children = children_by_parent();
  std::vector<pid_t> found;
  std::vector<pid_t> frontier{root};
  while (!frontier.empty()) {
    std::vector<pid_t> next;
    for (pid_t parent : frontier) {
      auto [lo, hi] = children.equal_range(parent);
      for (auto it = lo; it != hi; ++it) {
        if (std::find(found.begin(), found.end(), it->second) != found.end()) continue;
        found.push_back(it->second);
        next.push_back(it->second);
      }
    }
    frontier = std::move(next);
  }
  return found;
}

bool has_living_descendant(pid_t root) {
  try {
    for (pid_t pid : descendants_of(root)) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (!std::getline(in, line)) continue;
      const auto close = line.rfind(')');
      if (close == std::string::npos || close + 2 >= line.size()) continue;
      if (line[close + 2] != 'Z' && line[close + 2] != 'X') return true;
    }
    return false;
  } catch (...) {
    return true;  // cannot tell: as if it ran
  }
}

void kill_process_tree(pid_t pid, pid_t pgid, bool leader_reaped) noexcept {
  try {
    std::set<pid_t> stopped;
    if (pgid > 0) ::kill(-pgid, SIGSTOP);
    if (!leader_reaped && pid > 0) {
      ::kill(pid, SIGSTOP);
      // Stop whatever the tree spawned until a pass finds nothing new, so a
      // process cannot fork away between the look and the kill.
      for (int pass = 0; pass < 16; ++pass) {
        bool grew = false;
        for (pid_t d : descendants_of(pid)) {
          if (stopped.insert(d).second) {
            ::kill(d, SIGSTOP);
            grew = true;
          }
        }
        if (!grew) break;
      }
    }
    if (pgid > 0) ::kill(-pgid, SIGKILL);
    if (!leader_reaped && pid > 0) ::kill(pid, SIGKILL);
    for (pid_t d : stopped) ::kill(d, SIGKILL);
  } catch (...) {
    // Memory exhaustion while listing /proc: the group kill below still runs.
    if (pgid > 0) ::kill(-pgid, SIGKILL);
    if (!leader_reaped && pid > 0) ::kill(pid, SIGKILL);
  }
}

}  // namespace tolvar::platform
