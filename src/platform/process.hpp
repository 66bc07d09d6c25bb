#pragma once

// Child processes started from an argument vector (never through a shell),
// each in its own process group. A `Child` owns its process: dropping it kills
// the whole group and every descendant found under /proc, then reaps it. A
// `Child` is used by one thread at a time.

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/error.hpp"
#include "platform/deadline.hpp"
#include "platform/fd.hpp"
#include "platform/read_only_floor.hpp"

namespace tolvar::platform {

enum class Stdio { Null, Pipe, Inherit };

struct SpawnOptions {
  // A path, or a bare name searched on PATH by the system.
  std::string program;
  // The arguments after the program (argv[1] onwards).
  std::vector<std::string> args;
  // Working directory; the caller's own when absent.
  std::optional<std::filesystem::path> cwd;
  // Applied in order over our environment: a non-empty value sets the
  // variable, an empty value removes it.
  std::vector<std::pair<std::string, std::string>> env;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Pipe;
  Stdio stderr_mode = Stdio::Pipe;
  // The floor the child's whole process tree runs on (see
  // read_only_floor.hpp); none: the child starts with posix_spawn, unfloored.
  std::optional<ReadOnlyFloor> floor;
  // Nothing the child's tree starts outlives the child, even what leaves its
  // process group (setsid, nohup, a double fork): the program runs below a
  // keeper of ours, which is what the `Child` owns (see floored_spawn.cpp).
  // Always so on a floor; set for the work of a base or a project tool that
  // starts with no floor.
  bool contained = false;
};

// A start that the system refused; `code` is the errno value.
class SpawnError : public Error {
 public:
  SpawnError(std::string message, int code, bool program_missing = false, bool floor_refused = false)
      : Error(std::move(message)), code_(code), program_missing_(program_missing), floor_refused_(floor_refused) {}
  int code() const noexcept { return code_; }
  // The program itself was not found (a missing working directory is not this).
  bool not_found() const noexcept { return program_missing_; }
  // The kernel refused a step of the read-only floor; the same start without
  // a floor may succeed.
  bool floor_refused() const noexcept { return floor_refused_; }

 private:
  int code_;
  bool program_missing_;
  bool floor_refused_;
};

// Exit code of a wait status: the code of a normal exit, 128 + the signal
// number for a process ended by a signal (the shells' convention).
int exit_code_from_status(int wait_status) noexcept;

// What must outlive a child's whole process tree and no longer (what a
// floor set up for the tree, say): the `Child` holding it releases it once,
// right after the child has been ended and reaped, and then drops it.
class HeldUntilReaped {
 public:
  HeldUntilReaped() = default;
  HeldUntilReaped(const HeldUntilReaped&) = delete;
  HeldUntilReaped& operator=(const HeldUntilReaped&) = delete;
  virtual ~HeldUntilReaped() = default;

  // Gives back what is held, the tree having ended. Called once; never throws.
  virtual void release_after_reap() noexcept = 0;
};

class Child {
 public:
  // Starts the program, on `options.floor` when it has one; throws
  // SpawnError when the system refuses.
  static Child spawn(const SpawnOptions& options);
  // The same on a read-only floor: the paths of `floor` can be neither
  // written nor removed by the child's whole process tree. Started by fork
  // and exec, the floor set up in between (see read_only_floor.hpp); the
  // child otherwise gets what `spawn` gives it. A step of the floor the
  // kernel refuses throws a SpawnError whose `floor_refused()` is true.
  static Child spawn(const SpawnOptions& options, const ReadOnlyFloor& floor);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills the process group and descendants, then reaps the child.
  ~Child();


  pid_t pid() const noexcept { return pid_; }
  // The piped ends of the child's standard streams (invalid when not piped).
  UniqueFd& stdin_pipe() noexcept { return stdin_; }
  UniqueFd& stdout_pipe() noexcept { return stdout_; }
  UniqueFd& stderr_pipe() noexcept { return stderr_; }
  // A descriptor that becomes readable when the child exits (-1 if unsupported).
  int exit_fd() const noexcept { return pidfd_.get(); }

  // The exit code once the child has exited.
  std::optional<int> exit_code() const noexcept { return exit_code_; }
  // The exit code if the child has exited; never blocks. (The exited child is
  // reaped only when this object is dropped.)
  std::optional<int> try_wait();
  // Blocks until the child exits.
  int wait();
  // Waits until the child exits, `deadline` passes or `stop` is requested.
  std::optional<int> wait_until(Deadline deadline, std::stop_token stop = {});

  // Waits for the exit and reaps the child without touching what it left
  // running in its group: for a tool that forks a server of its own (a
  // clipboard owner) and exits. Returns the exit code; the object is then
  // empty.
  int wait_and_leave_group();

  // Kills the child's process group and its descendants (does not reap).
  void kill_tree() noexcept;

  // Holds `held` until the child has been ended and reaped, then releases it.
  void keep_until_reaped(std::unique_ptr<HeldUntilReaped> held) noexcept { kept_ = std::move(held); }
  // kill_tree, then waits for the exit; returns the exit code.
  int kill_and_wait() noexcept;

 private:
  Child() = default;
  // On `floor`, or under the keeper alone when it is null.
  static Child spawn_floored(const SpawnOptions& options, const ReadOnlyFloor* floor);
  // Takes the started child on: records its group, opens its process descriptor.
  void attach(pid_t pid) noexcept;
  void release() noexcept;
  // Reaps the exited child and lets go of it.
  void reap_and_forget() noexcept;

  pid_t pid_ = -1;
  UniqueFd stdin_, stdout_, stderr_, pidfd_;
  // Held open for the keeper of a floored or contained start: it ends the
  // child's tree once this closes, however tolvar ended.
  UniqueFd lifeline_;
  bool kept_tree_ = false;  // the process is such a keeper
  std::optional<int> exit_code_;
  std::unique_ptr<HeldUntilReaped> kept_;
};

// Ends `child`, its process group and its descendants; does not reap.
inline void kill_process_tree(Child& child) noexcept { child.kill_tree(); }

}  // namespace tolvar::platform
