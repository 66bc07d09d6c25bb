// The start of a child under a read-only floor, or under its keeper alone:
// a child on our own memory (vforked_child.hpp) sets the floor up, starts the
// program below it the same way, and once the program runs becomes the
// keeper by exec'ing it. Nothing of tolvar's page tables is copied on the
// way, however much memory tolvar holds. It gives the program what a
// posix_spawn start gives it (its own process group, default signal handling
// with nothing blocked, only the three standard streams open) and reports a
// refused step back through a close-on-exec pipe, so `spawn` returns only
// once the program runs.
//
// The keeper is the process `Child` owns, this executable run again in a
// keeper mode of its own (tree_keeper.hpp). It stays until the program has
// ended, and then nothing the program's tree started is left: under the
// kernel floor the keeper is the init of a PID namespace of the tree's own,
// whose end the kernel makes the end of every process in it; elsewhere it is
// the tree's subreaper, so whatever leaves the tree (setsid, nohup, a double
// fork) is handed to it, and it ends them all before it goes. It reaps what
// is handed to it meanwhile, leaves the program's group (so a kill of that
// group never ends it before its work is done), and ends the tree too when
// tolvar goes, however it goes: it waits on a pipe only tolvar holds open.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/floor_setup.hpp"
#include "platform/tree_keeper.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "platform/spawn_support.hpp"
#include "platform/vforked_child.hpp"

namespace tolvar::platform {

namespace fs = std::filesystem;
using namespace floor_detail;

namespace {

// How the child gets one standard stream, fixed before the fork.
struct StreamPlan {
  int source = -1;         // a descriptor to put in place (our pipe's child end)
  bool open_null = false;  // open /dev/null instead
  int null_flags = 0;
};

StreamPlan plan_stream(Stdio mode, int target, UniqueFd& child_end, UniqueFd& our_end) {
  StreamPlan plan;
  switch (mode) {
    case Stdio::Inherit:
      break;
    case Stdio::Null:
      plan.open_null = true;
      plan.null_flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      break;
    case Stdio::Pipe: {
      Pipe pipe = make_pipe();
      const bool child_reads = target == STDIN_FILENO;
      child_end = child_reads ? std::move(pipe.read) : std::move(pipe.write);
      our_end = child_reads ? std::move(pipe.write) : std::move(pipe.read);
      plan.source = child_end.get();
      break;
    }
  }
  return plan;
}

// Everything the child reads once started, made before it.
struct ChildPlan {
  const PreparedFloor* floor = nullptr;  // none: the keeper alone
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;
  StreamPlan streams[3];
  int report_fd = -1;
  int lifeline_fd = -1;    // the read end of the pipe only tolvar writes to
  pid_t tolvar_group = 0;  // where the keeper goes once the program runs
  int keeper_program_fd = -1;  // this executable, which the keeper runs in its keeper mode
};

// The stacks of the two children on our memory: the keeper's, which holds
// the program's until the program has exec'd. Room for the floor's set-up
// and the exec calls, sanitizer frames included.
constexpr std::size_t kProgramStack = 32u << 10;
constexpr std::size_t kKeeperStack = 128u << 10;

// A descriptor moved clear of the three standard ones; -1 when it cannot be.
int above_standard(int fd) noexcept {
  if (fd > STDERR_FILENO) return fd;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

// The program's side, below the keeper: streams, then exec.
[[noreturn]] void run_program(const ChildPlan& plan, int report_fd) noexcept {

  // Every stream is first copied above the standard three, so putting one in
  // place can never overwrite the source of another.
  int staged[3] = {-1, -1, -1};
  for (int target = 0; target < 3; ++target) {
    const StreamPlan& stream = plan.streams[target];
    int source = stream.source;
    if (stream.open_null) {
      source = ::open("/dev/null", stream.null_flags | O_CLOEXEC);
      if (source < 0) report_and_exit(report_fd, kStepStreams, errno);
    }
    if (source < 0) continue;
    staged[target] = ::fcntl(source, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (staged[target] < 0) report_and_exit(report_fd, kStepStreams, errno);
  }
  for (int target = 0; target < 3; ++target) {
    if (staged[target] >= 0 && ::dup2(staged[target], target) < 0) report_and_exit(report_fd, kStepStreams, errno);
  }
  // Nothing of ours beyond the three streams and the report pipe (closed by
  // the exec) reaches the program.
  if (report_fd > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(report_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(report_fd) + 1, ~0u, 0);

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  report_and_exit(report_fd, kStepExec, errno);
}

// The child's side: only system calls from here to exec.
[[noreturn]] void run_floored_child(const ChildPlan& plan) noexcept {
  // Keep the report pipe and the lifeline clear of the three standard descriptors.
  const int report_fd = above_standard(plan.report_fd);
  if (report_fd < 0) ::_exit(127);
  const int lifeline_fd = above_standard(plan.lifeline_fd);
  if (lifeline_fd < 0) report_and_exit(report_fd, kStepKeeper, errno);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);  // the C library's own signals refuse this, which is fine
  }
  if (::setpgid(0, 0) != 0) report_and_exit(report_fd, kStepProcessGroup, errno);

  int step = 0;
  if (plan.floor != nullptr)
    if (const int error = plan.floor->apply(&step); error != 0) report_and_exit(report_fd, step, error);
  const bool init = plan.floor != nullptr && plan.floor->own_pid_namespace();
  // Outside a PID namespace of its own, what leaves the program's tree is
  // handed to the keeper rather than to the system's init.
  if (!init && ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) report_and_exit(report_fd, kStepKeeper, errno);
  // Only now: a directory entered before the binds would still reach the
  // files beneath them, past the floor.
  if (::chdir(plan.cwd) != 0) report_and_exit(report_fd, kStepChdir, errno);

  // The keeper hears of its children's ends on a descriptor, beside the lifeline.
  sigset_t child_ended;
  sigemptyset(&child_ended);
  sigaddset(&child_ended, SIGCHLD);
  if (::sigprocmask(SIG_BLOCK, &child_ended, nullptr) != 0) report_and_exit(report_fd, kStepKeeper, errno);
  const int ended_fd = ::signalfd(-1, &child_ended, SFD_CLOEXEC);
  if (ended_fd < 0) report_and_exit(report_fd, kStepKeeper, errno);

  ChildStack<kProgramStack> program_stack;
  auto start_program = [&plan, report_fd]() noexcept { run_program(plan, report_fd); };
  const pid_t program = start_vforked(0, program_stack, start_program);
  if (program < 0) report_and_exit(report_fd, kStepFork, errno);
  // Returns only when the exec is refused: a child on tolvar's memory cannot
  // stay to keep the tree, so nothing of it stays and the start is refused.
  const int refused = exec_keeper(KeptTree{program, init, ended_fd, lifeline_fd, plan.tolvar_group},
                                  plan.keeper_program_fd);
  ::kill(program, SIGKILL);
  end_every_descendant(ended_fd);
  report_and_exit(report_fd, kStepKeeper, refused);
}

std::string step_failure(const ChildReport& report) {
  if (is_floor_step(report.step)) return floor_refusal_text(report.step, report.error);
  return floor_step_text(report.step) + ": " + std::strerror(report.error);
}

}  // namespace

Child Child::spawn_floored(const SpawnOptions& options, const ReadOnlyFloor* read_only_floor) {
  const std::optional<PreparedFloor> floor =
      read_only_floor ? std::optional<PreparedFloor>(std::in_place, *read_only_floor) : std::nullopt;

  // posix_spawnp searches our PATH; so does this start, before the fork.
  std::string program = options.program;
  if (program.find('/') == std::string::npos) {
    std::optional<std::string> found = find_on_path(program);
    if (!found) throw SpawnError(std::strerror(ENOENT), ENOENT, true);
    program = std::move(*found);
  }
  std::error_code ec;
  const fs::path cwd = options.cwd ? *options.cwd : fs::current_path(ec);
  if (ec) throw SpawnError("cannot read the working directory: " + ec.message(), ec.value());
  const std::string cwd_text = fs::absolute(cwd, ec).string();

  std::vector<std::string> argv_texts;
  argv_texts.push_back(options.program);
  argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_texts =
      spawn_detail::child_environment(options.env, options.cwd ? cwd_text : std::string());
  std::vector<char*> argv = spawn_detail::c_pointers(argv_texts);
  std::vector<char*> envp = spawn_detail::c_pointers(env_texts);

  Child child;
  UniqueFd child_in, child_out, child_err;
  ChildPlan plan;
  plan.floor = floor ? &*floor : nullptr;
  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.cwd = cwd_text.c_str();
  plan.streams[STDIN_FILENO] = plan_stream(options.stdin_mode, STDIN_FILENO, child_in, child.stdin_);
  plan.streams[STDOUT_FILENO] = plan_stream(options.stdout_mode, STDOUT_FILENO, child_out, child.stdout_);
  plan.streams[STDERR_FILENO] = plan_stream(options.stderr_mode, STDERR_FILENO, child_err, child.stderr_);
  Pipe report = make_pipe();
  plan.report_fd = report.write.get();
  Pipe lifeline = make_pipe();
  plan.lifeline_fd = lifeline.read.get();
  plan.tolvar_group = ::getpgrp();
  // Opened here: under the floor the keeper may no longer reach it by name.
  const UniqueFd keeper_program(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (!keeper_program) {
    const int error = errno;
    throw SpawnError(floor_step_text(kStepKeeper) + ": " + std::strerror(error), error);
  }
  plan.keeper_program_fd = keeper_program.get();

  pid_t pid;
  int fork_error = 0;
  const unsigned long namespaces = floor ? floor->clone_flags() : 0;
  {
    // The child runs on our memory: none of our handlers may run in it.
    const SignalsBlocked blocked;
    ChildStack<kKeeperStack> stack;
    auto start = [&plan]() noexcept { run_floored_child(plan); };
    pid = start_vforked(namespaces, stack, start);
    // Only read on a refusal: a child that ran has written the thread's errno.
    fork_error = errno;
  }
  // The kernel refusing the namespaces is the floor's first step refused.
  if (pid < 0 && namespaces != 0)
    throw SpawnError(floor_refusal_text(kStepUnshare, fork_error), fork_error, false, true);
  if (pid < 0) throw SpawnError(std::string("clone: ") + std::strerror(fork_error), fork_error);
  // Our copies of the child's ends go now: the report pipe reads its end once
  // the program's exec and the keeper's have closed the last writers.
  report.write.reset();
  lifeline.read.reset();
  child_in.reset();
  child_out.reset();
  child_err.reset();

  ChildReport failure;
  if (read_report(report.read.get(), failure)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throw SpawnError(step_failure(failure), failure.error, failure.step == kStepExec && failure.error == ENOENT,
                     is_floor_step(failure.step));
  }
  child.attach(pid);
  child.lifeline_ = std::move(lifeline.write);
  child.kept_tree_ = true;
  return child;
}

}  // namespace tolvar::platform
