#include "platform/process_tree.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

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

// A small /proc file whole, or nothing when it cannot be read.
std::optional<std::string> read_proc_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return text;
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// Whether this kernel lists each thread's children (/proc/<pid>/task/<tid>/children).
bool kernel_lists_children() {
  static const bool listed =
      ::access(("/proc/self/task/" + std::to_string(::getpid()) + "/children").c_str(), R_OK) == 0;
  return listed;
}

// The children of every thread of `pid`, from the kernel's own links, so only
// the tree is read rather than every process of the machine. None when the
// thread list cannot be read (the process is gone, or its /proc is hidden).
std::optional<std::vector<pid_t>> linked_children(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::vector<pid_t> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(tasks, ec);
  if (ec) return std::nullopt;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    const std::optional<std::string> text = read_proc_file(it->path().string() + "/children");
    if (!text) continue;  // the thread ended while it was listed
    std::size_t at = 0;
    while (at < text->size()) {
      const std::size_t space = std::min(text->find(' ', at), text->size());
      long value = 0;
      const auto [last, error] = std::from_chars(text->data() + at, text->data() + space, value);
      if (error == std::errc() && last == text->data() + space && value > 0) found.push_back(static_cast<pid_t>(value));
      at = space + 1;
    }
  }
  if (ec) return std::nullopt;
  return found;
}

// Breadth-first from `root` over `children_of`, each process once.
template <class ChildrenOf>
std::vector<pid_t> walk_down(pid_t root, const ChildrenOf& children_of) {
  std::vector<pid_t> found;
  std::vector<pid_t> frontier{root};
  while (!frontier.empty()) {
    std::vector<pid_t> next;
    for (pid_t parent : frontier) {
      for (pid_t child : children_of(parent)) {
        if (child == root || std::find(found.begin(), found.end(), child) != found.end()) continue;
        found.push_back(child);
        next.push_back(child);
      }
    }
    frontier = std::move(next);
  }
  return found;
}

}  // namespace

std::vector<pid_t> descendants_by_full_scan(pid_t root) {
  const std::multimap<pid_t, pid_t> children = children_by_parent();
  return walk_down(root, [&](pid_t parent) {
    std::vector<pid_t> below;
    const auto [lo, hi] = children.equal_range(parent);
    for (auto it = lo; it != hi; ++it) below.push_back(it->second);
    return below;
  });
}

std::vector<pid_t> descendants_of(pid_t root) {
  // Without the kernel's links, or when the root's threads cannot be listed,
  // the tree is found the slow way: from every process's parent.
  if (!kernel_lists_children() || !linked_children(root)) return descendants_by_full_scan(root);
  return walk_down(root, [](pid_t parent) { return linked_children(parent).value_or(std::vector<pid_t>{}); });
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
