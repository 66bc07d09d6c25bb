#include "platform/session_processes.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/log.hpp"
#include "platform/child_groups.hpp"
#include "platform/deadline.hpp"
#include "platform/process_tree.hpp"

namespace tolvar::platform {

namespace {

constexpr std::string_view kSessionProcessesLog = "tolvar::session_processes";

// Groups left running on purpose; 0 marks a free slot.
std::array<std::atomic<pid_t>, 64> g_spared{};

bool spared(pid_t pgid) noexcept {
  if (pgid <= 0) return false;
  for (const std::atomic<pid_t>& slot : g_spared)
    if (slot.load() == pgid) return true;
  return false;
}

// The process group from /proc/<pid>/stat ("pid (comm) state ppid pgrp ...").
struct ProcessState {
  char state = 0;
  pid_t group = 0;
};

std::optional<ProcessState> state_of_process(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  long ppid = -1;
  long pgrp = -1;
  if (!(rest >> state >> ppid >> pgrp)) return std::nullopt;
  return ProcessState{state, static_cast<pid_t>(pgrp)};
}

bool process_exists(pid_t pid) noexcept { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

void spare_group_at_session_end(pid_t pgid) noexcept {
  if (pgid <= 0 || spared(pgid)) return;
  for (std::atomic<pid_t>& slot : g_spared) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, pgid)) return;
  }
}

SessionProcesses::SessionProcesses() noexcept {
  int current = 0;
  if (::prctl(PR_GET_CHILD_SUBREAPER, &current, 0, 0, 0) == 0) previous_ = current;
  collecting_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

SessionProcesses::~SessionProcesses() {
  (void)end();
  if (collecting_ && previous_ == 0) ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

std::size_t SessionProcesses::end(std::chrono::milliseconds bound) noexcept {
  try {
    const pid_t self = ::getpid();
    const Deadline deadline = Deadline::after(bound);
    // Stop the whole tree first, until a pass finds nothing new, so nothing
    // can fork away between the look and the kill.
    std::set<pid_t> ended;
    std::set<pid_t> pending;  // orphans to reap
    for (int pass = 0; pass < 16; ++pass) {
      bool grew = false;
      for (pid_t pid : descendants_of(self)) {
        if (ended.count(pid) != 0) continue;
        const std::optional<ProcessState> found = state_of_process(pid);
        if (!found) continue;  // gone meanwhile
        if (spared(found->group)) continue;
        if (found->state == 'Z') {  // already ended; an orphan's is ours to reap
          if (!is_recorded_child_group(pid)) pending.insert(pid);
          continue;
        }
        ended.insert(pid);
        ::kill(pid, SIGSTOP);
        grew = true;
      }
      if (!grew) break;
    }
    for (pid_t pid : ended) ::kill(pid, SIGKILL);

    // Reap the orphans; a child a `Child` owns is reaped by it. A killed
    // grandchild may still be on its way to us (its parent dying too), so a
    // pid not ours yet is looked at again until it is gone or the bound passes.
    for (pid_t pid : ended)
      if (!is_recorded_child_group(pid)) pending.insert(pid);
    while (!pending.empty()) {
      for (auto it = pending.begin(); it != pending.end();) {
        int status = 0;
        const pid_t r = ::waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD && !process_exists(*it))) it = pending.erase(it);
        else ++it;
      }
      if (pending.empty() || deadline.expired()) break;
      const Deadline tick = deadline.earlier(Deadline::after(std::chrono::milliseconds(5)));
      (void)::poll(nullptr, 0, tick.poll_timeout_ms());
    }
    if (!ended.empty()) {
      std::string line = "ended " + std::to_string(ended.size()) + " process(es) left running at the session's end";
      if (!pending.empty()) line += "; " + std::to_string(pending.size()) + " not yet gone";
      log::info(kSessionProcessesLog, line);
    }
    return ended.size();
  } catch (...) {
    // Out of memory while listing /proc: what the groups hold still ends.
    end_child_groups();
    return 0;
  }
}

}  // namespace tolvar::platform
