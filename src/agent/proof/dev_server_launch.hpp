#pragma once

// Starting a project's dev server for a runtime proof and hearing what it
// says: the detected command becomes a launch (working directory, program,
// arguments, never a shell), the child runs in its own process group with its
// output on two pipes, and two reader threads turn that output into lines on
// one channel.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "host/base_floor.hpp"
#include "platform/channel.hpp"
#include "platform/fd.hpp"
#include "platform/process.hpp"

namespace tolvar::agent::proof {

struct DevServerLaunch {
  std::filesystem::path cwd;  // canonical
  std::string program;        // as found on PATH
  std::vector<std::string> args;
  bool operator==(const DevServerLaunch&) const = default;
};

struct StartedDevServer {
  StartedDevServer(host::ProjectToolWatch watch, platform::Child child, DevServerLaunch launch,
                   std::optional<platform::Child> keeper) noexcept;
  StartedDevServer(StartedDevServer&&) noexcept = default;
  StartedDevServer& operator=(StartedDevServer&&) = delete;
  // A backstop for a server whose proof never finished it (an exception on the way).
  ~StartedDevServer();

  // Once the proof is done with the server: ends the keeper, then the
  // server's whole tree (reaped; `child` is then empty), then finishes the
  // watch, which puts back what the server changed where the kernel floor
  // is off; says how that went. Once: a second call holds nothing. Never
  // throws.
  host::FloorRelease finish() noexcept;

  // Finished after the server: what it changed is put back where the kernel
  // floor is off.
  host::ProjectToolWatch watch;
  platform::Child child;
  DevServerLaunch launch;
  // Ended before `child`: an orderly end never leaves the keeper acting.
  std::optional<platform::Child> keeper;
};

// A dev server must not outlive us even when we are killed outright
// (SIGKILL leaves no handler to run). A small keeper waits on a pipe only we
// write to; when that pipe closes, however we ended, it kills the server's
// whole process group. The group id reaches the shell as a positional
// parameter, never as shell text.
inline constexpr std::string_view kGroupKeeperShell = "/bin/sh";
inline constexpr std::string_view kGroupKeeperName = "tolvar-dev-keeper";
inline constexpr std::string_view kGroupKeeperScript =
    "while read -r _; do :; done; kill -s KILL -- -\"$1\"";

// Starts the keeper of process group `group`; none when it cannot start.
std::optional<platform::Child> start_group_keeper(pid_t group);

// True when an executable `curl` is on PATH.
bool curl_on_path();

// The launch of a dev-server command in `root`: "cd <dir> && <command>" runs
// <command> in <dir> (under the root unless absolute, quotes around it
// dropped); words are cut at white space with no quoting understood. An error
// text when the command is empty or the directory is not accessible.
std::variant<DevServerLaunch, std::string> resolve_dev_server_launch(std::string_view command,
                                                                     const std::filesystem::path& root);

// Resolves and starts the dev server: standard input from /dev/null, output
// on pipes, inherited environment with `env` applied over it. An error text
// (the system's, for a program that cannot be started) otherwise. The
// server's group is kept by a keeper for as long as the result lives.
std::variant<StartedDevServer, std::string> spawn_dev_server(
    std::string_view command, const std::filesystem::path& root,
    const std::vector<std::pair<std::string, std::string>>& env = {});

// The output lines of a child, read by one thread per pipe into one channel
// that closes once both pipes have ended. A line is cut at "\n" (a "\r"
// before it dropped); a line that is not UTF-8 is passed over and reading
// goes on, so the child never stalls or dies on a pipe nobody reads. Very
// long lines keep their first `kMaxLineBytes`.
class DevOutputLines {
 public:
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

  // Takes the two pipe ends over (either may be invalid).
  DevOutputLines(platform::UniqueFd out, platform::UniqueFd err);
  DevOutputLines(const DevOutputLines&) = delete;
  DevOutputLines& operator=(const DevOutputLines&) = delete;
  // Stops the readers (even if a pipe is still open) and joins them.
  ~DevOutputLines();

  platform::Channel<std::string>& channel() noexcept { return lines_; }
  // From now on lines are read and dropped: nobody waits for them any more.
  void discard() noexcept { discard_.store(true); }

 private:
  void read_pipe(const platform::UniqueFd& fd, std::stop_token stop);

  platform::Channel<std::string> lines_;
  std::atomic<bool> discard_{false};
  std::atomic<int> open_readers_{0};
  platform::UniqueFd out_, err_;
  std::vector<std::jthread> readers_;
};

}  // namespace tolvar::agent::proof
