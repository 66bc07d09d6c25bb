/*
 * Turns a dev-server command line into a running child process, and its output into lines on a
 * channel. `spawn_dev_server` resolves the command, puts the spawn options on the project floor,
 * starts the child, then a keeper for the child's group; `finish` takes these down in the reverse
 * order. `DevOutputLines` stands apart: it owns two pipe ends and runs a thread for each valid
 * one. Those threads share the channel, the discard flag and a count of open readers, by which the
 * last one out closes the channel.
 */
#include "agent/proof/dev_server_launch.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include "core/text.hpp"
#include "platform/capped_buffer.hpp"
#include "platform/program_lookup.hpp"
#include "platform/stop_waker.hpp"
#include "host/base_floor.hpp"

namespace tolvar::agent::proof {
namespace fs = std::filesystem;

namespace {

// Quotes are stripped from each end without being paired: `"'web"` becomes `web`, and a text of
// quotes alone becomes empty.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool curl_on_path() { return platform::find_on_path("curl").has_value(); }

std::variant<DevServerLaunch, std::string> resolve_dev_server_launch(std::string_view command, const fs::path& root) {
  const std::string_view trimmed = text::trim(command);
  fs::path dir = root;
  std::string_view proper = trimmed;
  // `cd "web" && npm run dev` gives the directory `root/web` and the command `npm run dev`.
  // Without an `&&` the text is left whole, so `cd` itself is then looked up as the program.
  if (trimmed.starts_with("cd ")) {
    const std::string_view after_cd = trimmed.substr(3);
    const std::size_t and_and = after_cd.find("&&");
    if (and_and != std::string_view::npos) {
      const fs::path named(std::string(strip_quotes(text::trim(after_cd.substr(0, and_and)))));
      dir = named.is_absolute() ? named : root / named;
      proper = text::trim(after_cd.substr(and_and + 2));
    }
  }

  std::error_code ec;
  // `canonical` fails for a path that does not exist, so a missing directory is reported here,
  // before anything is started. It also comes ahead of the empty-command check and wins when both
  // hold.
  fs::path cwd = fs::canonical(dir, ec);
  if (ec) return fmt::format("dev-server working directory `{}` is not accessible: {}", dir.string(), ec.message());

  platform::ProgramWords words = platform::split_program_args(proper);
  if (words.program.empty()) return std::string("dev-server command is empty");
  platform::LocatedProgram located = platform::locate_executable(words.program);
  DevServerLaunch launch;
  launch.cwd = std::move(cwd);
  launch.program = std::move(located.program);
  launch.args = std::move(located.leading_args);
  // The located program's leading arguments stay ahead of the command's own words.
  launch.args.insert(launch.args.end(), words.args.begin(), words.args.end());
  return launch;
}

StartedDevServer::StartedDevServer(host::ProjectToolWatch watch, platform::Child child, DevServerLaunch launch,
                                   std::optional<platform::Child> keeper) noexcept
    : watch(std::move(watch)), child(std::move(child)), launch(std::move(launch)), keeper(std::move(keeper)) {}

// Also runs after an explicit `finish` and on moved-from objects, so `finish` has to cope with
// members that hold nothing.
StartedDevServer::~StartedDevServer() { (void)finish(); }

host::FloorRelease StartedDevServer::finish() noexcept {
  keeper.reset();
  {
    // Dropping a `Child` ends its whole tree and reaps it; the member is
    // left empty, so a second finish ends nothing.
    const platform::Child ended = std::move(child);
  }
  return watch.finish();
}

std::variant<StartedDevServer, std::string> spawn_dev_server(std::string_view command, const fs::path& root,
                                                             const std::vector<std::pair<std::string, std::string>>& env) {
  auto resolved = resolve_dev_server_launch(command, root);
  if (auto* error = std::get_if<std::string>(&resolved)) return std::move(*error);
  DevServerLaunch launch = std::get<DevServerLaunch>(std::move(resolved));
  platform::SpawnOptions options;
  options.program = launch.program;
  options.args = launch.args;
  options.cwd = launch.cwd;
  options.env = env;
  // Has to come before the spawn: the child is started with the same options that are handed over
  // here.
  host::ProjectToolWatch watch = host::put_on_project_floor(options, root);
  try {
    platform::Child child = platform::Child::spawn(options);
    // The child leads its own process group, so its pid is also the group id. A missing keeper
    // does not fail the launch.
    std::optional<platform::Child> keeper = start_group_keeper(child.pid());
    return StartedDevServer{std::move(watch), std::move(child), std::move(launch), std::move(keeper)};
  } catch (const platform::SpawnError& e) {
    return std::string(e.message());
  }
}

std::optional<platform::Child> start_group_keeper(pid_t group) {
  platform::SpawnOptions options;
  options.program = std::string(kGroupKeeperShell);
  // After `-c` and the script, `sh` takes the next word as `$0` and the one after as `$1`, so the
  // name must stand before the group id.
  options.args = {"-c", std::string(kGroupKeeperScript), std::string(kGroupKeeperName), std::to_string(group)};
  // Only we hold the other end: it closes when we end, however we end.
  options.stdin_mode = platform::Stdio::Pipe;
  options.stdout_mode = platform::Stdio::Null;
  options.stderr_mode = platform::Stdio::Null;
  try {
    return platform::Child::spawn(options);
  } catch (const platform::SpawnError&) {
    // Without a keeper the group still ends with every orderly end of ours.
    return std::nullopt;
  }
}

DevOutputLines::DevOutputLines(platform::UniqueFd out, platform::UniqueFd err)
    : out_(std::move(out)), err_(std::move(err)) {
  const int readers = (out_.valid() ? 1 : 0) + (err_.valid() ? 1 : 0);
  // Set before any thread starts, since a reader may finish at once and count itself out.
  open_readers_.store(readers);
  // With no reader there is nobody to close the channel later, and a receiver would wait for ever.
  if (readers == 0) {
    lines_.close();
    return;
  }
  for (const platform::UniqueFd* fd : {&out_, &err_}) {
    // The pointer captured is to a member, not to the loop's temporary list, so it stays valid
    // until the destructor has joined the threads.
    if (fd->valid()) readers_.emplace_back([this, fd](std::stop_token stop) { read_pipe(*fd, std::move(stop)); });
  }
}

DevOutputLines::~DevOutputLines() {
  // Both are asked to stop before either is joined, so they wind down side by side.
  for (std::jthread& reader : readers_) reader.request_stop();
  readers_.clear();  // joins
}

void DevOutputLines::read_pipe(const platform::UniqueFd& fd, std::stop_token stop) {
  // Gives `poll` a descriptor to wait on, so that a stop request wakes a reader blocked on a
  // silent pipe.
  platform::StopWaker waker(std::move(stop));
  platform::LineSplitter splitter(kMaxLineBytes);
  auto deliver = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (discard_.load() || !text::is_valid_utf8(line)) return;
    lines_.push(std::move(line));
  };
  char buffer[8192];
  for (;;) {
    pollfd fds[2] = {{fd.get(), POLLIN, 0}, {waker.fd(), POLLIN, 0}};
    const nfds_t count = waker.fd() >= 0 ? 2 : 1;
    const int rc = ::poll(fds, count, -1);
    if (rc < 0 && errno == EINTR) continue;
    // Checked before the read: when only the waker ended the `poll`, the pipe may be empty and
    // `read` would block.
    if (rc < 0 || waker.stop_requested()) break;
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means every write end is closed; a read error other than the two above ends the loop
    // the same way.
    if (n <= 0) break;
    splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    while (auto line = splitter.next_line()) deliver(std::move(*line));
  }
  // Delivers a last line that had no line feed, and must come before the channel can close.
  if (auto last = splitter.finish()) deliver(std::move(*last));
  // `fetch_sub` returns the count before the subtraction: with two readers the first sees 2 and
  // the second sees 1, so exactly one closes the channel.
  if (open_readers_.fetch_sub(1) == 1) lines_.close();
}

}  // namespace tolvar::agent::proof
