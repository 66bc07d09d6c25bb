// The start of a child under a read-only floor: fork, set the floor up in the
// child, then exec. It gives the child what a posix_spawn start gives it (its
// own process group, default signal handling with nothing blocked, only the
// three standard streams open) and reports a refused step back through a
// close-on-exec pipe, so `spawn` returns only once the program runs.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/floor_setup.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "platform/spawn_support.hpp"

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

// Everything the child reads after the fork, made before it.
struct ChildPlan {
  const PreparedFloor* floor = nullptr;
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;
  StreamPlan streams[3];
  int report_fd = -1;
};

// The child's side: only system calls from here to exec.
[[noreturn]] void run_floored_child(const ChildPlan& plan) noexcept {
  int report_fd = plan.report_fd;
  // Keep the report pipe clear of the three standard descriptors.
  if (report_fd <= STDERR_FILENO) {
    const int moved = ::fcntl(report_fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) ::_exit(127);
    report_fd = moved;
  }
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);  // the C library's own signals refuse this, which is fine
  }
  if (::setpgid(0, 0) != 0) report_and_exit(report_fd, kStepProcessGroup, errno);

  int step = 0;
  if (const int error = plan.floor->apply(&step); error != 0) report_and_exit(report_fd, step, error);
  // Only now: a directory entered before the binds would still reach the
  // files beneath them, past the floor.
  if (::chdir(plan.cwd) != 0) report_and_exit(report_fd, kStepChdir, errno);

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

std::string step_failure(const ChildReport& report) {
  if (is_floor_step(report.step)) return floor_refusal_text(report.step, report.error);
  return floor_step_text(report.step) + ": " + std::strerror(report.error);
}

}  // namespace

Child Child::spawn_floored(const SpawnOptions& options, const ReadOnlyFloor& read_only_floor) {
  const PreparedFloor floor(read_only_floor);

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
  std::vector<std::string> env_texts = spawn_detail::child_environment(options.env);
  std::vector<char*> argv = spawn_detail::c_pointers(argv_texts);
  std::vector<char*> envp = spawn_detail::c_pointers(env_texts);

  Child child;
  UniqueFd child_in, child_out, child_err;
  ChildPlan plan;
  plan.floor = &floor;
  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.cwd = cwd_text.c_str();
  plan.streams[STDIN_FILENO] = plan_stream(options.stdin_mode, STDIN_FILENO, child_in, child.stdin_);
  plan.streams[STDOUT_FILENO] = plan_stream(options.stdout_mode, STDOUT_FILENO, child_out, child.stdout_);
  plan.streams[STDERR_FILENO] = plan_stream(options.stderr_mode, STDERR_FILENO, child_err, child.stderr_);
  Pipe report = make_pipe();
  plan.report_fd = report.write.get();

  pid_t pid;
  int fork_error = 0;
  {
    const SignalsBlocked blocked;
    pid = ::fork();
    if (pid == 0) run_floored_child(plan);
    fork_error = errno;
  }
  if (pid < 0) throw SpawnError(std::string("fork: ") + std::strerror(fork_error), fork_error);
  // Our copies of the child's ends go now: the report pipe reads its end once
  // the exec has closed the last writer.
  report.write.reset();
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
  return child;
}

}  // namespace tolvar::platform
