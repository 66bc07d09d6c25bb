#include "platform/tree_keeper.hpp"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvar::platform::floor_detail {

namespace {

// The kernel's directory record for getdents64.
struct DirectoryRecord {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// "/proc/<pid>/stat" into `out` (at least 32 bytes).
void stat_path(const char* pid, char* out) noexcept {
  const char prefix[] = "/proc/";
  std::size_t n = 0;
  for (const char* p = prefix; *p != '\0'; ++p) out[n++] = *p;
  for (const char* p = pid; *p != '\0' && n < 20; ++p) out[n++] = *p;
  for (const char* p = "/stat"; *p != '\0'; ++p) out[n++] = *p;
  out[n] = '\0';
}

bool all_digits(const char* text) noexcept {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

pid_t to_pid(const char* text) noexcept {
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  return static_cast<pid_t>(value);
}

// Whether the process `pid` (its /proc name) is a living child of `self`:
// "pid (comm) state ppid ...", the command name possibly holding ")".
bool is_living_child(const char* pid, pid_t self) noexcept {
  char path[40];
  stat_path(pid, path);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char line[512];
  const ssize_t n = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (n <= 0) return false;
  line[n] = '\0';
  const char* close = nullptr;
  for (const char* p = line; *p != '\0'; ++p)
    if (*p == ')') close = p;
  if (close == nullptr || close[1] != ' ' || close[2] == '\0' || close[3] != ' ') return false;
  const char state = close[2];
  if (state == 'Z' || state == 'X') return false;
  return to_pid(close + 4) == self;
}

// Kills every pid listed in the open file `fd` (decimal numbers between
// blanks, as the kernel writes a thread's children); false when it cannot
// be read whole.
bool kill_listed(int fd) noexcept {
  char buffer[4096];
  long value = 0;
  bool digits = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c >= '0' && c <= '9') {
        if (value < 100000000L) value = value * 10 + (c - '0');
        digits = true;
        continue;
      }
      if (digits && value > 0) ::kill(static_cast<pid_t>(value), SIGKILL);
      value = 0;
      digits = false;
    }
  }
  if (digits && value > 0) ::kill(static_cast<pid_t>(value), SIGKILL);
  return true;
}

// Kills every child of this process from the kernel's own child links of
// each of its threads (/proc/self/task/<tid>/children), so the look costs
// what the keeper holds, not what the machine runs. An unreaped child's pid
// cannot be taken by another process, so each listed pid is still ours.
// False when the links cannot be read (a kernel that does not list them,
// no /proc): the caller then reads every process's parent instead.
bool kill_linked_children() noexcept {
  const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return false;
  bool read_all = true;
  alignas(8) char buffer[1024];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, tasks, buffer, sizeof buffer);
    if (got < 0) read_all = false;
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* record = reinterpret_cast<const DirectoryRecord*>(buffer + at);
      at += record->length;
      if (!all_digits(record->name)) continue;
      char path[48];
      std::size_t n = 0;
      for (const char* p = record->name; *p != '\0' && n < 20; ++p) path[n++] = *p;
      for (const char* p = "/children"; *p != '\0'; ++p) path[n++] = *p;
      path[n] = '\0';
      const int fd = ::openat(tasks, path, O_RDONLY | O_CLOEXEC);
      // A kernel without the links has no such file; a thread that ended
      // meanwhile has none either: both are left to the full look.
      if (fd < 0) {
        read_all = false;
        continue;
      }
      if (!kill_listed(fd)) read_all = false;
      ::close(fd);
    }
  }
  ::close(tasks);
  return read_all;
}

// Kills every living child of this process: from the kernel's links where
// it lists them, else found under /proc by each process's parent.
void kill_children() noexcept {
  if (kill_linked_children()) return;
  const pid_t self = ::getpid();
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char buffer[4096];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* record = reinterpret_cast<const DirectoryRecord*>(buffer + at);
      at += record->length;
      if (!all_digits(record->name)) continue;
      if (is_living_child(record->name, self)) ::kill(to_pid(record->name), SIGKILL);
    }
  }
  ::close(dir);
}

void drain(int fd) noexcept {
  signalfd_siginfo infos[8];
  const ssize_t n = ::read(fd, infos, sizeof infos);
  (void)n;
}

int exit_code_of(int status) noexcept {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Closes every descriptor but `a` and `b`.
void close_all_but(int a, int b) noexcept {
  const int low = a < b ? a : b;
  const int high = a < b ? b : a;
  if (low > 0) ::close_range(0, static_cast<unsigned>(low) - 1, 0);
  if (high > low + 1) ::close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
  ::close_range(static_cast<unsigned>(high) + 1, ~0u, 0);
}

[[noreturn]] void end_and_exit(const KeptTree& tree, int code) noexcept {
  // The init of a PID namespace takes every process in it along when it
  // goes; a subreaper ends them itself.
  if (!tree.init) end_every_descendant(tree.ended_fd);
  ::_exit(code);
}

// The first argument of the keeper's own start; with it, argv holds
// exactly: the mode, the program's pid, 1 for a namespace's init (else 0),
// the signalfd, the lifeline and tolvar's process group.
constexpr char kKeeperMode[] = "--tolvar-tree-keeper";
constexpr int kKeeperArgs = 7;

bool same_text(const char* a, const char* b) noexcept {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// `value` in decimal into `out` (at least 24 bytes); negative values too.
void decimal(long value, char* out) noexcept {
  char digits[24];
  std::size_t n = 0;
  const bool negative = value < 0;
  unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0 && n < sizeof digits);
  std::size_t at = 0;
  if (negative) out[at++] = '-';
  while (n > 0) out[at++] = digits[--n];
  out[at] = '\0';
}

bool parse_number(const char* text, long& out) noexcept {
  const bool negative = *text == '-';
  if (negative) ++text;
  if (!all_digits(text)) return false;
  long value = 0;
  for (; *text != '\0'; ++text) {
    if (value > 100000000L) return false;
    value = value * 10 + (*text - '0');
  }
  out = negative ? -value : value;
  return true;
}

bool is_open(int fd) noexcept { return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0; }

// The keeper's start in the re-executed program: before main, before the
// program's own static objects are made (the lowest priority an
// application may take), so nothing else of the program runs in it. Any
// other start of the program, however its arguments read, goes on as usual
// unless it was handed a keeper's descriptors and child.
[[gnu::constructor(101)]] void keeper_entry(int argc, char** argv, char**) noexcept {
  if (argc != kKeeperArgs || argv == nullptr || argv[1] == nullptr || !same_text(argv[1], kKeeperMode)) return;
  long values[kKeeperArgs - 2] = {};
  for (int i = 2; i < kKeeperArgs; ++i)
    if (!parse_number(argv[i], values[i - 2])) return;
  KeptTree tree;
  tree.program = static_cast<pid_t>(values[0]);
  tree.init = values[1] == 1;
  tree.ended_fd = static_cast<int>(values[2]);
  tree.lifeline_fd = static_cast<int>(values[3]);
  tree.tolvar_group = static_cast<pid_t>(values[4]);
  if (tree.program <= 0 || !is_open(tree.ended_fd) || !is_open(tree.lifeline_fd)) return;
  // Only a keeper's own child: a start by hand with made-up numbers goes on
  // as the program it is.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(tree.program), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
  keep_tree(tree);
}

// Out of the program's group, so a kill of that group leaves the keeper to
// end what left it. Inside a PID namespace tolvar's group is not there to
// join: the keeper stays, and its end is the tree's end anyway. Deaf to
// every signal that could end it before its work is done. Done before the
// keeper's exec too (the group and ignored signals stay across it), so no
// kill of the group in the middle of its start can reach it; the start's
// report pipe, closed by that exec, tells tolvar it is done.
void stand_apart(const KeptTree& tree) noexcept {
  if (!tree.init && tree.tolvar_group > 0) (void)::setpgid(0, tree.tolvar_group);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP || sig == SIGCHLD) continue;
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace

int exec_keeper(const KeptTree& tree, int program_fd) noexcept {
  stand_apart(tree);
  if (program_fd < 0) return EBADF;
  if (::fcntl(tree.ended_fd, F_SETFD, 0) != 0 || ::fcntl(tree.lifeline_fd, F_SETFD, 0) != 0) return errno;
  char numbers[kKeeperArgs - 2][24];
  decimal(tree.program, numbers[0]);
  decimal(tree.init ? 1 : 0, numbers[1]);
  decimal(tree.ended_fd, numbers[2]);
  decimal(tree.lifeline_fd, numbers[3]);
  decimal(tree.tolvar_group, numbers[4]);
  char name[] = "tolvar-keeper";
  char mode[sizeof kKeeperMode];
  for (std::size_t i = 0; i < sizeof kKeeperMode; ++i) mode[i] = kKeeperMode[i];
  char* argv[kKeeperArgs + 1] = {name, mode, numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], nullptr};
  char* envp[] = {nullptr};
  ::syscall(SYS_execveat, program_fd, "", argv, envp, AT_EMPTY_PATH);
  return errno;
}

void end_every_descendant(int ended_fd) noexcept {
  // Each round ends the children there are now; the children of those are
  // handed to us as they go and ended in the next round. The bound only
  // keeps a tree that forks without end from holding us for ever.
  for (int round = 0; round < 100000; ++round) {
    kill_children();
    bool reaped = false;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(-1, &status, WNOHANG);
      if (r > 0) {
        reaped = true;
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno == ECHILD) return;
      break;
    }
    if (reaped) continue;
    // A child killed but not yet gone: wait for an end (bounded, in case
    // one was handed to us after the look).
    if (ended_fd >= 0) {
      pollfd wake{ended_fd, POLLIN, 0};
      if (::poll(&wake, 1, 100) > 0) drain(ended_fd);
    }
  }
}

void keep_tree(const KeptTree& tree) noexcept {
  stand_apart(tree);
  close_all_but(tree.ended_fd, tree.lifeline_fd);
  for (;;) {
    pollfd fds[2] = {{tree.ended_fd, POLLIN, 0}, {tree.lifeline_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // Cannot wait any more: end the tree rather than leave it unkept.
      ::kill(tree.program, SIGKILL);
      end_and_exit(tree, 1);
    }
    if (fds[0].revents != 0) {
      drain(tree.ended_fd);
      for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(-1, &status, WNOHANG);
        if (r == tree.program) end_and_exit(tree, exit_code_of(status));
        if (r > 0 || (r < 0 && errno == EINTR)) continue;  // an orphan handed to us, reaped
        break;
      }
    }
    if (fds[1].revents != 0) {
      // tolvar has gone, however it went: nothing it started stays.
      ::kill(tree.program, SIGKILL);
      end_and_exit(tree, 128 + SIGKILL);
    }
  }
}

}  // namespace tolvar::platform::floor_detail
