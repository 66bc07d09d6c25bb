#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fcntl.h>

#include "platform/child_groups.hpp"
#include "platform/process_tree.hpp"
#include "platform/spawn_support.hpp"
#include "platform/stop_waker.hpp"

namespace tolvar::platform {

namespace fs = std::filesystem;
using spawn_detail::c_pointers;
using spawn_detail::child_environment;

int exit_code_from_status(int wait_status) noexcept {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

namespace {

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnAttr {
  posix_spawnattr_t value;
  SpawnAttr() { posix_spawnattr_init(&value); }
  ~SpawnAttr() { posix_spawnattr_destroy(&value); }
};
struct FileActions {
  posix_spawn_file_actions_t value;
  FileActions() { posix_spawn_file_actions_init(&value); }
  ~FileActions() { posix_spawn_file_actions_destroy(&value); }
};

void check(int rc, const char* what) {
  if (rc != 0) throw SpawnError(std::string("cannot prepare the child (") + what + "): " + std::strerror(rc), rc);
}

// Connects one standard stream of the child; returns our end of its pipe.
UniqueFd wire_stream(FileActions& actions, Stdio mode, int target, UniqueFd& child_end) {
  switch (mode) {
    case Stdio::Inherit:
      return {};
    case Stdio::Null:
      check(posix_spawn_file_actions_addopen(&actions.value, target, "/dev/null",
                                             target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0),
            "null stream");
      return {};
    case Stdio::Pipe: {
      Pipe pipe = make_pipe();
      const bool child_reads = target == STDIN_FILENO;
      child_end = child_reads ? std::move(pipe.read) : std::move(pipe.write);
      check(posix_spawn_file_actions_adddup2(&actions.value, child_end.get(), target), "pipe");
      return child_reads ? std::move(pipe.write) : std::move(pipe.read);
    }
  }
  return {};
}

}  // namespace

namespace {

void check_working_directory(const SpawnOptions& options) {
  if (!options.cwd) return;
  std::error_code ec;
  if (!fs::is_directory(*options.cwd, ec)) {
    const int code = ec ? ec.value() : ENOTDIR;
    throw SpawnError("working directory `" + options.cwd->string() + "` is not accessible: " + std::strerror(code),
                     code);
  }
}

}  // namespace

Child Child::spawn(const SpawnOptions& options, const ReadOnlyFloor& floor) {
  check_working_directory(options);
  return spawn_floored(options, &floor);
}

Child Child::spawn(const SpawnOptions& options) {
  check_working_directory(options);
  if (options.floor) return spawn_floored(options, &*options.floor);
  if (options.contained) return spawn_floored(options, nullptr);

  FileActions actions;
  UniqueFd child_in, child_out, child_err;
  Child child;
  child.stdin_ = wire_stream(actions, options.stdin_mode, STDIN_FILENO, child_in);
  child.stdout_ = wire_stream(actions, options.stdout_mode, STDOUT_FILENO, child_out);
  child.stderr_ = wire_stream(actions, options.stderr_mode, STDERR_FILENO, child_err);
  if (options.cwd) check(posix_spawn_file_actions_addchdir_np(&actions.value, options.cwd->c_str()), "chdir");
  // Nothing of ours beyond the three streams leaks into the child, even a
  // descriptor some library opened without close-on-exec.
  check(posix_spawn_file_actions_addclosefrom_np(&actions.value, 3), "closefrom");

  SpawnAttr attr;
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  check(posix_spawnattr_setflags(&attr.value, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
        "flags");
  check(posix_spawnattr_setpgroup(&attr.value, 0), "process group");
  check(posix_spawnattr_setsigmask(&attr.value, &no_signals), "signal mask");
  check(posix_spawnattr_setsigdefault(&attr.value, &all_signals), "signal defaults");

  std::vector<std::string> argv_texts;
  argv_texts.push_back(options.program);
  argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
  std::error_code ec;
  const std::string cwd_text = options.cwd ? fs::absolute(*options.cwd, ec).string() : std::string();
  std::vector<std::string> env_texts = child_environment(options.env, ec ? std::string() : cwd_text);
  std::vector<char*> argv = c_pointers(argv_texts);
  std::vector<char*> envp = c_pointers(env_texts);

  const bool has_slash = options.program.find('/') != std::string::npos;
  pid_t pid = -1;
  const int rc = has_slash
                     ? posix_spawn(&pid, options.program.c_str(), &actions.value, &attr.value, argv.data(), envp.data())
                     : posix_spawnp(&pid, options.program.c_str(), &actions.value, &attr.value, argv.data(), envp.data());
  if (rc != 0) throw SpawnError(std::strerror(rc), rc, rc == ENOENT);
  child.attach(pid);
  return child;
}

void Child::attach(pid_t pid) noexcept {
  pid_ = pid;
  register_child_group(pid);
#ifdef SYS_pidfd_open
  const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  if (pidfd >= 0) {
    pidfd_.reset(static_cast<int>(pidfd));
    ::fcntl(pidfd_.get(), F_SETFD, FD_CLOEXEC);
  }
#endif
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      pidfd_(std::move(other.pidfd_)),
      lifeline_(std::move(other.lifeline_)),
      kept_tree_(std::exchange(other.kept_tree_, false)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)),
      kept_(std::move(other.kept_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    pidfd_ = std::move(other.pidfd_);
    lifeline_ = std::move(other.lifeline_);
    kept_tree_ = std::exchange(other.kept_tree_, false);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
    kept_ = std::move(other.kept_);
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() noexcept {
  if (pid_ <= 0) return;
  kill_tree();
  // Only now is the exited child (kept as a zombie so far) reaped: until
  // this point its pid and process-group id could not be reused, so the
  // kill above can never reach an unrelated process.
  reap_and_forget();
}

namespace {

// The exit code from a waitid(2) report.
int exit_code_from_info(const siginfo_t& info) noexcept {
  if (info.si_code == CLD_EXITED) return info.si_status;
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return 128 + info.si_status;
  return 1;
}

}  // namespace

// Exits are observed with WNOWAIT: the child stays a zombie, holding its pid
// and process group, until `release` reaps it.
std::optional<int> Child::try_wait() {
  if (exit_code_ || pid_ <= 0) return exit_code_;
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r == 0 && info.si_pid == pid_) exit_code_ = exit_code_from_info(info);
  else if (r < 0 && errno == ECHILD) exit_code_ = 1;  // reaped elsewhere; nothing left to wait for
  return exit_code_;
}

void Child::reap_and_forget() noexcept {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  unregister_child_group(pid_);
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  pidfd_.reset();
  lifeline_.reset();
  kept_tree_ = false;
  pid_ = -1;
  // The tree has ended: what it needed kept is given back now, once.
  if (kept_) std::exchange(kept_, nullptr)->release_after_reap();
}

int Child::wait_and_leave_group() {
  const int code = wait();
  if (pid_ > 0) reap_and_forget();
  return code;
}

int Child::wait() {
  if (exit_code_ || pid_ <= 0) return exit_code_.value_or(1);
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  exit_code_ = r == 0 ? exit_code_from_info(info) : 1;
  return *exit_code_;
}

std::optional<int> Child::wait_until(Deadline deadline, std::stop_token stop) {
  if (auto code = try_wait()) return code;
  StopWaker waker(std::move(stop));
  for (;;) {
    if (waker.stop_requested()) return std::nullopt;
    pollfd fds[2];
    nfds_t count = 0;
    if (waker.fd() >= 0) fds[count++] = pollfd{waker.fd(), POLLIN, 0};
    if (pidfd_) {
      fds[count++] = pollfd{pidfd_.get(), POLLIN, 0};
      const int rc = ::poll(fds, count, deadline.poll_timeout_ms());
      if (rc < 0 && errno != EINTR) return std::nullopt;
    } else {
      // Without process descriptors, look again every 10 ms.
      const Deadline tick = deadline.earlier(Deadline::after(std::chrono::milliseconds(10)));
      (void)::poll(fds, count, tick.poll_timeout_ms());
    }
    if (auto code = try_wait()) return code;
    if (deadline.expired()) return std::nullopt;
  }
}

void Child::kill_tree() noexcept {
  if (pid_ <= 0) return;
  // A keeper whose program has already ended is only finishing: ending what
  // was left, reaping it. It is let finish (bounded), so the exit seen is
  // the program's own rather than the kill's.
  try {
    if (kept_tree_ && !exit_code_ && !has_living_descendant(pid_))
      (void)wait_until(Deadline::after(std::chrono::seconds(1)));
  } catch (...) {
    // Cannot wait: the kill below ends it as it stands.
  }
  // The child is never reaped before `release`, so its pid is still ours.
  // Once it has exited, its children were handed to another parent at its
  // exit, so /proc has no descendant left to find under it: only its group
  // is ended, which spares a scan of every process on the machine after
  // each finished child.
  kill_process_tree(pid_, pid_, exit_code_.has_value());
}

int Child::kill_and_wait() noexcept {
  kill_tree();
  return wait();
}

}  // namespace tolvar::platform
