/*
 * Checks how a preview command is turned into a process and how that process is started, watched,
 * replaced and stopped. The tests use real loopback sockets and child processes: a start probes
 * the port, puts the child into the slot and returns a background task that reports progress lines
 * to an event sink. Lines gathers those reports across threads, so a test waits for the expected
 * number and then for the task itself before its locals go away. The slot's mutex guards the
 * server while a test looks into it.
 */
#include "tui/preview/preview_server.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "host/child_run.hpp"
#include "platform/fd.hpp"
#include "support/scoped_lang.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "i18n/catalog.hpp"
#include <thread>

namespace tolvar::tui {
namespace {

namespace events = agent::events;
using namespace std::chrono_literals;
using test_support::ScopedLang;
using test_support::TempDir;

// Collects the host-output lines a preview reports.
class Lines {
 public:
  // The sink keeps a pointer to this object, so the object must outlive every task that was given
  // the sink. Events other than host output are dropped.
  events::EventSink sink() {
    return events::EventSink([this](events::EngineEvent event) {
      if (auto* line = std::get_if<events::HostOutput>(&event)) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line->line);
        arrived_.notify_all();
      }
    });
  }
  // Returns a copy of all the lines so far, even when the time runs out with fewer than `count`.
  // Callers therefore check the size before they index.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, test_support::kEventWait, [&] { return lines_.size() >= count; });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

// A listening socket on a port the system picked.
struct Listener {
  platform::UniqueFd fd;
  int port = 0;
};

// Leaves the port at zero in the bind, which makes the system choose a free one, and reads the
// choice back with getsockname. The returned Listener owns the socket, so the port stays taken for
// as long as the caller keeps it.
Listener listen_on_loopback() {
  Listener out{platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The checks here are EXPECT because a gtest ASSERT returns without a value and cannot be used
  // in a function that returns one.
  EXPECT_EQ(::bind(out.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Without listen a connection to the bound port would be refused, and the port would not look
  // busy to a probe that connects.
  EXPECT_EQ(::listen(out.fd.get(), 8), 0);
  socklen_t size = sizeof address;
  ::getsockname(out.fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
  out.port = ntohs(address.sin_port);
  return out;
}

int free_port() { return listen_on_loopback().port; }  // closed again on return

std::string url_for(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// Keeps two outcomes apart: no value for a scheme that is not accepted, which includes upper-case
// HTTP, and an empty string for an accepted scheme with nothing behind it. A path is cut off and a
// missing port is not filled in.
TEST(PreviewServer, HostAndPortOfAUrl) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"http://localhost:5173", "localhost:5173"},
      {"https://example.test:8443/app/x", "example.test:8443"},
      {"http://localhost", "localhost"},
      {"http://", ""},
      {"HTTP://localhost:1", std::nullopt},
      {"file:///tmp/index.html", std::nullopt},
      {"ftp://x", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(dev_server_host_port(url), expected) << url;
}

TEST(PreviewServer, LaunchPlans) {
  const std::filesystem::path root = "/p";
  const host::SpawnParts npm = host::spawn_parts("npm");
  const host::SpawnParts pnpm = host::spawn_parts("pnpm");
  // Puts the arguments a program needs for its own launch before those from the command, so the
  // expected plans hold wherever spawn_parts finds npm and pnpm.
  const auto with = [](const host::SpawnParts& parts, std::vector<std::string> args) {
    std::vector<std::string> all = parts.leading_args;
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };
  const auto shell = [&](std::string command) { return PreviewLaunchPlan{"/bin/sh", {"-c", std::move(command)}, root}; };
  struct Case {
    std::string command;
    PreviewLaunchPlan plan;
  };
  // A leading "cd DIR && COMMAND" becomes a direct launch in DIR, with blanks around the whole
  // trimmed and quotes around DIR removed. An absolute DIR replaces the root. Only the first "&&"
  // splits: a later one is passed on as a plain argument, as in the npm install case. An empty
  // command, an upper-case CD, a tab after cd or no cd at all leaves the text unchanged for the
  // shell, in the root.
  const std::vector<Case> cases = {
      {"cd web && npm run dev", {npm.program, with(npm, {"run", "dev"}), root / "web"}},
      {"  cd 'my app' && pnpm dev ", {pnpm.program, with(pnpm, {"dev"}), root / "my app"}},
      {"cd \"my app\" && pnpm dev", {pnpm.program, with(pnpm, {"dev"}), root / "my app"}},
      {"cd /srv/site && npm start", {npm.program, with(npm, {"start"}), "/srv/site"}},
      {"cd web && npm install && npm run dev", {npm.program, with(npm, {"install", "&&", "npm", "run", "dev"}), root / "web"}},
      {"cd web && ", shell("cd web && ")},
      {"cd web", shell("cd web")},
      {"CD web && npm run dev", shell("CD web && npm run dev")},
      {"cd\tweb && npm run dev", shell("cd\tweb && npm run dev")},
      {"npm run dev", shell("npm run dev")},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_launch_plan(c.command, root), c.plan) << c.command;
}

TEST(PreviewServer, ATakenPortStartsNothingAndOpensTheAddressWhenAsked) {
  ScopedLang english(i18n::Lang::En);
  // Held until the end of the test, so the port is busy in both rounds.
  const Listener busy = listen_on_loopback();
  for (const bool open_browser : {false, true}) {
    PreviewSlot slot;
    Lines lines;
    std::vector<std::string> opened;
    PreviewOptions options{url_for(busy.port), "touch started", ::testing::TempDir(), open_browser};
    const BackgroundTask watch = start_preview_server(slot, lines.sink(), options, [&](std::string_view url) {
      opened.emplace_back(url);
      return true;
    });
    // No task and no server: the command was not launched, and the address is opened only when the
    // options ask for it.
    EXPECT_FALSE(watch.valid());
    EXPECT_FALSE(slot.server.has_value());
    EXPECT_EQ(lines.wait_for(1), std::vector<std::string>{i18n::t_args("preview.port_busy", {options.url})});
    EXPECT_EQ(opened, open_browser ? std::vector<std::string>{options.url} : std::vector<std::string>{});
  }
}

// Without a host and port to probe, the start takes the same path as for a busy port. The opener
// may be null here because open_browser is false.
TEST(PreviewServer, AUrlWithoutAPortOrNotHttpCountsAsTaken) {
  ScopedLang english(i18n::Lang::En);
  for (const std::string url : {"http://localhost", "file:///tmp/x.html"}) {
    PreviewSlot slot;
    Lines lines;
    const BackgroundTask watch =
        start_preview_server(slot, lines.sink(), PreviewOptions{url, "true", "/", false}, nullptr);
    EXPECT_FALSE(watch.valid());
    EXPECT_FALSE(slot.server.has_value());
    EXPECT_EQ(lines.wait_for(1), std::vector<std::string>{i18n::t_args("preview.port_busy", {url})}) << url;
  }
}

TEST(PreviewServer, AServerThatStartsListeningIsReportedReadyAndStopsWithItsGroup) {
  ScopedLang english(i18n::Lang::En);
  TempDir project;
  std::filesystem::create_directories(project.path() / "web");
  const int port = free_port();
  PreviewSlot slot;
  Lines lines;
  std::vector<std::string> opened;
  // The script starts the server as its own child, as `npm run dev` does;
  // the words after "&&" are split at blanks, with no quoting.
  {
    // The inner block closes the stream, which flushes the script to disk before the shell reads
    // it.
    std::ofstream script(project.path() / "web" / "serve.sh");
    // The pause keeps the port free through the first probe and for a while after the launch, so
    // the watch has to try again before it can report the server ready.
    script << "sleep 0.3\npython3 -m http.server " << port << " --bind 127.0.0.1 >/dev/null 2>&1\n";
  }
  PreviewOptions options{url_for(port), "cd web && sh serve.sh", project.path(), true};
  BackgroundTask watch = start_preview_server(slot, lines.sink(), options, [&](std::string_view url) {
    opened.emplace_back(url);
    return true;
  });
  ASSERT_TRUE(watch.valid());
  const std::vector<std::string> seen = lines.wait_for(2);
  EXPECT_TRUE(watch.wait_for(test_support::kEventWait));  // it reports into `lines`: let it end first
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], i18n::t("preview.dev_starting"));
  EXPECT_EQ(seen[1], i18n::t_args("preview.dev_ready", {options.url}));
  EXPECT_EQ(opened, std::vector<std::string>{options.url});
  EXPECT_FALSE(preview_port_free(options.url));

  // The first stop reports that it ended a server and empties the slot; a second one finds nothing
  // and returns false.
  EXPECT_TRUE(stop_preview_server(slot));
  EXPECT_FALSE(slot.server.has_value());
  // The grandchild that held the port went with the group.
  EXPECT_TRUE(test_support::eventually([&] { return preview_port_free(options.url); }));
  EXPECT_FALSE(stop_preview_server(slot)) << "nothing left to stop";
}

TEST(PreviewServer, AServerThatNeverListensIsReportedNotReadyAndKeepsRunning) {
  ScopedLang english(i18n::Lang::En);
  PreviewSlot slot;
  Lines lines;
  PreviewOptions options{url_for(free_port()), "sleep 30", ::testing::TempDir(), false};
  // Shortened so the watch gives up quickly: 300 ms at one try every 50 ms leaves room for about
  // six tries.
  options.ready_window = 300ms;
  options.retry_every = 50ms;
  BackgroundTask watch = start_preview_server(slot, lines.sink(), options, nullptr);
  const std::vector<std::string> seen = lines.wait_for(2);
  EXPECT_TRUE(watch.wait_for(test_support::kEventWait));  // it reports into `lines`: let it end first
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], i18n::t_args("preview.dev_not_ready", {options.url}));
  std::lock_guard lock(slot.mutex);
  ASSERT_TRUE(slot.server.has_value());
  // No exit status yet means that the child still runs, although the watch has given up on it.
  EXPECT_FALSE(slot.server->child.try_wait().has_value());
}

TEST(PreviewServer, ASecondStartReplacesAndEndsTheFirstServer) {
  ScopedLang english(i18n::Lang::En);
  PreviewSlot slot;
  Lines lines;
  PreviewOptions options{url_for(free_port()), "sleep 30", ::testing::TempDir(), false};
  // With no time to wait for readiness, both watches can end soon although nothing ever listens.
  options.ready_window = 0ms;
  BackgroundTask first = start_preview_server(slot, lines.sink(), options, nullptr);
  pid_t first_pid = 0;
  {
    std::lock_guard lock(slot.mutex);
    ASSERT_TRUE(slot.server.has_value());
    // Noted now because the second start replaces the server in the slot. The inner block also
    // releases the mutex before that start works on the same slot.
    first_pid = slot.server->child.pid();
  }
  BackgroundTask second = start_preview_server(slot, lines.sink(), options, nullptr);
  // The watches report into `lines`: let them end before it goes.
  EXPECT_TRUE(first.wait_for(test_support::kEventWait));
  EXPECT_TRUE(second.wait_for(test_support::kEventWait));
  std::lock_guard lock(slot.mutex);
  ASSERT_TRUE(slot.server.has_value());
  EXPECT_NE(slot.server->child.pid(), first_pid);
  // Signal 0 delivers nothing and only asks whether the process exists. A child that had ended but
  // was not yet waited for would still count as existing, so a failure here shows both.
  EXPECT_NE(::kill(first_pid, 0), 0);  // ended and reaped
}

TEST(PreviewServer, AStartThatFailsReportsTheCommandAndLeavesTheSlot) {
  ScopedLang english(i18n::Lang::En);
  TempDir project;
  PreviewSlot slot;
  Lines lines;
  const std::string command = "cd missing-dir && npm run dev";
  const BackgroundTask watch =
      start_preview_server(slot, lines.sink(), PreviewOptions{url_for(free_port()), command, project.path(), false}, nullptr);
  EXPECT_FALSE(watch.valid());
  EXPECT_FALSE(slot.server.has_value());
  const std::vector<std::string> seen = lines.wait_for(1);
  ASSERT_EQ(seen.size(), 1u);
  // Only the fixed part is compared, since the reason after it comes from the failed launch. The
  // text is literal English, which is why the test sets the language.
  const std::string prefix = "[warn] Could not start the dev server (" + command + "): ";
  EXPECT_EQ(seen[0].substr(0, prefix.size()), prefix);
}

}  // namespace
}  // namespace tolvar::tui
