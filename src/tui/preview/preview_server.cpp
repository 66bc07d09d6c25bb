/*
 * Starts a dev server and follows it through two separate holders: the slot owns the process,
 * while the returned task only polls the URL. A start probes the port, turns the command into a
 * program or a shell line, spawns it and swaps it into the slot, so a failure before the swap
 * leaves the older server running. The task then connects repeatedly until the server answers, the
 * window passes or a stop is asked for. The slot's mutex covers just the exchange of its server.
 */
#include "tui/preview/preview_server.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/text.hpp"
#include "host/base_floor.hpp"
#include "host/child_run.hpp"
#include "i18n/catalog.hpp"
#include "platform/fd.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::tui {

namespace {

namespace events = agent::events;

void report(const events::EventSink& sink, std::string line) { sink.emit(events::HostOutput{std::move(line)}); }

// The authority split into what getaddrinfo takes. The port may be absent.
struct HostPort {
  std::string host;
  std::string port;
};

// "[::1]:5173" gives host ::1 and port 5173. "[::1]" leaves the port empty, and "[::1]x" is
// refused because only a colon may follow the bracket. Without brackets the last colon splits, so
// "localhost" alone also has an empty port, which resolve then rejects.
std::optional<HostPort> split_authority(std::string_view authority) {
  if (authority.empty()) return std::nullopt;
  if (authority.front() == '[') {  // [v6]:port
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    HostPort out{std::string(authority.substr(1, close - 1)), {}};
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      out.port = std::string(authority.substr(close + 2));
    }
    return out;
  }
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return HostPort{std::string(authority), {}};
  return HostPort{std::string(authority.substr(0, colon)), std::string(authority.substr(colon + 1))};
}

// Frees the whole chain from its head, so the loops over ai_next only borrow nodes and must not
// outlive the list.
struct AddrInfoDeleter {
  void operator()(addrinfo* info) const noexcept { freeaddrinfo(info); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// Addresses of a URL's authority; none when it names no port or does not
// resolve (no default port is assumed, so the preview never guesses).
std::optional<AddrInfoList> resolve(std::string_view url, int flags) {
  const auto authority = dev_server_host_port(url);
  if (!authority) return std::nullopt;
  const auto parts = split_authority(*authority);
  if (!parts || parts->port.empty()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  if (getaddrinfo(parts->host.c_str(), parts->port.c_str(), &hints, &found) != 0) return std::nullopt;
  return AddrInfoList(found);
}

bool can_listen(const addrinfo& address) {
  // The probe socket closes on return, which leaves the port for the real server to bind.
  // Close-on-exec keeps it out of a child that another thread starts meanwhile.
  platform::UniqueFd socket_fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
  if (!socket_fd) return false;
  const int on = 1;
  // The address-reuse option lets a port in TIME_WAIT count as free, as a dev
  // server binding it right after would see it.
  (void)setsockopt(socket_fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return ::bind(socket_fd.get(), address.ai_addr, address.ai_addrlen) == 0 && ::listen(socket_fd.get(), 128) == 0;
}

bool answers(std::string_view url) {
  const auto addresses = resolve(url, 0);
  if (!addresses) return false;
  for (const addrinfo* address = addresses->get(); address != nullptr; address = address->ai_next) {
    platform::UniqueFd socket_fd(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
    if (socket_fd && ::connect(socket_fd.get(), address->ai_addr, address->ai_addrlen) == 0) return true;
  }
  return false;
}

void wait_for_dev_server(const events::EventSink& sink, const PreviewOptions& options, const UrlOpener& opener,
                         const platform::Clock& clock, std::stop_token stop) {
  // The URL is tried before the deadline is looked at, so even a zero window gets one attempt.
  // With the default options, and failures that come back at once, that makes about 75 tries in 15
  // seconds.
  const auto deadline = clock.later(options.ready_window);
  for (;;) {
    if (answers(options.url)) {
      if (options.open_browser && opener) (void)opener(options.url);
      report(sink, i18n::t_args("preview.dev_ready", {options.url}));
      return;
    }
    if (clock.now() >= deadline) break;
    if (!clock.sleep_for(options.retry_every, stop)) return;  // the UI is going away
  }
  // The window bounds only the waiting: the process stays in its slot and may still come up later.
  report(sink, i18n::t_args("preview.dev_not_ready", {options.url}));
}

}  // namespace

std::optional<std::string> dev_server_host_port(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else {
    return std::nullopt;
  }
  return std::string(rest.substr(0, rest.find('/')));
}

PreviewLaunchPlan preview_launch_plan(std::string_view command, const std::filesystem::path& project_root) {
  const std::string_view trimmed = text::trim(command);
  if (trimmed.starts_with("cd ")) {
    // "cd 'my app' && npm run dev" gives the directory my app and the words npm, run and dev.
    // Without "&&", or with nothing after it, the command falls through to the shell below.
    const std::string_view after_cd = trimmed.substr(3);
    if (const std::size_t split = after_cd.find("&&"); split != std::string_view::npos) {
      std::string_view directory = text::trim(after_cd.substr(0, split));
      while (!directory.empty() && (directory.front() == '\'' || directory.front() == '"')) directory.remove_prefix(1);
      while (!directory.empty() && (directory.back() == '\'' || directory.back() == '"')) directory.remove_suffix(1);
      const platform::ProgramWords words = platform::split_program_args(after_cd.substr(split + 2));
      if (!words.program.empty()) {
        const std::filesystem::path dir(directory);
        const host::SpawnParts parts = host::spawn_parts(words.program);
        PreviewLaunchPlan plan{parts.program, parts.leading_args, dir.is_absolute() ? dir : project_root / dir};
        // spawn_parts can supply leading arguments of its own, so the command's words have to come
        // after them.
        plan.args.insert(plan.args.end(), words.args.begin(), words.args.end());
        return plan;
      }
    }
  }
  // Running the user's own dev-server command line is the job: it goes to the
  // shell as one argument, in the project root.
  return PreviewLaunchPlan{"/bin/sh", {"-c", std::string(command)}, project_root};
}

bool preview_port_free(std::string_view url) {
  // False also covers a URL that names no port or does not resolve, so start_preview_server takes
  // its busy path for those too.
  const auto addresses = resolve(url, AI_PASSIVE);
  if (!addresses) return false;
  for (const addrinfo* address = addresses->get(); address != nullptr; address = address->ai_next) {
    if (can_listen(*address)) return true;
  }
  return false;
}

BackgroundTask start_preview_server(PreviewSlot& slot, const events::EventSink& sink, const PreviewOptions& options,
                                    UrlOpener opener, const platform::Clock& clock) {
  if (!preview_port_free(options.url)) {
    if (options.open_browser && opener) (void)opener(options.url);
    report(sink, i18n::t_args("preview.port_busy", {options.url}));
    return {};
  }
  const PreviewLaunchPlan plan = preview_launch_plan(options.command, options.project_root);
  platform::SpawnOptions spawn;
  spawn.program = plan.program;
  spawn.args = plan.args;
  spawn.cwd = plan.cwd;
  spawn.stdin_mode = platform::Stdio::Null;
  spawn.stdout_mode = platform::Stdio::Null;
  spawn.stderr_mode = platform::Stdio::Null;
  // Comes after the fields above are set and before the spawn, because it works on the same
  // options the child starts from.
  host::ProjectToolWatch watch = host::put_on_project_floor(spawn, options.project_root);
  std::optional<PreviewRun> child;
  try {
    // The watch moves in first. If the spawn then throws, the watch is destroyed with the
    // unfinished PreviewRun, and the slot has not been touched.
    child.emplace(PreviewRun{std::move(watch), platform::Child::spawn(spawn)});
  } catch (const std::exception& error) {
    report(sink, i18n::t_args("preview.dev_spawn_failed", {options.command, error.what(), options.url}));
    return {};
  }
  {
    // The older server (if any) is dropped outside the lock: ending a process
    // tree takes a moment, and /stop-preview must not wait on it.
    std::optional<PreviewRun> older;
    {
      std::lock_guard lock(slot.mutex);
      older = std::exchange(slot.server, std::move(child));
    }
  }
  report(sink, std::string(i18n::t("preview.dev_starting")));
  // The task outlives this call, so it holds its own sink, options and opener; the clock is held
  // by reference and must outlive the task. It knows nothing of the slot, so stopping the server
  // does not end the polling.
  return BackgroundTask::start([sink, options, opener = std::move(opener), &clock](std::stop_token stop) {
    wait_for_dev_server(sink, options, opener, clock, stop);
  });
}

bool stop_preview_server(PreviewSlot& slot) {
  std::optional<PreviewRun> server;
  {
    std::lock_guard lock(slot.mutex);
    // Taking the server out under the lock means that of two callers at once only one gets it and
    // returns true.
    server = std::exchange(slot.server, std::nullopt);
  }
  // Dropping the child ends its whole group and every descendant.
  const bool stopped = server.has_value();
  server.reset();
  return stopped;
}

}  // namespace tolvar::tui
