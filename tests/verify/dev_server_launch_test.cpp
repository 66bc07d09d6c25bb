/*
 * Follows a dev server from command text to its end: reading ports and readiness out of printed
 * lines, resolving and spawning the command, draining its pipes, and keeping the pid record that
 * lets a leftover server be ended later. The scanners and port helpers are checked on plain
 * strings, while the process tests run real `sh` and `sleep` children in temporary directories.
 * spawn_dev_server returns either an error text or a StartedDevServer, whose two pipes are moved
 * into a DevOutputLines. Several tests wait there for a printed line before acting, because that
 * line proves the script has reached a known state.
 */
#include "agent/proof/dev_server_launch.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "agent/proof/dev_signal.hpp"
#include "agent/proof/preview_record.hpp"
#include "platform/program_lookup.hpp"
#include "process_probe.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::proof {
namespace {

namespace fs = std::filesystem;
using test_support::process_alive;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

TEST(ScanDevLine, ReadsReadinessMovesAndConflictsFromCommonServerLines) {
  struct Case {
    std::string line;
    std::optional<DevSignal> signal;
  };
  const std::vector<Case> cases = {
      {"Port 3000 is in use, trying another one...", DevConflict{}},
      {"Port 3000 is in use by process 123, using available port 3002 instead.", DevPortFallback{3002}},
      {"Something is already running on port 3000.", DevPortFallback{3000}},
      {"Error: listen EADDRINUSE: address already in use :::3000", DevConflict{}},
      {"Error: port taken, see http://localhost:4000/ instead (EADDRINUSE)", DevConflict{4000}},
      {"  \xE2\x9E\x9C  Local:   http://localhost:5174/", DevReady{5174}},
      {"  VITE v5.0.0  ready in 320 ms", DevReady{}},
      {"Server listening on port 8080", DevReady{8080}},
      {"Listening on http://127.0.0.1:4321", DevReady{4321}},
      {"Server running on port 3000", DevReady{}},
      {"Server running at http://localhost:9000/", DevReady{9000}},
      {"started server on 0.0.0.0:3000, url: http://localhost:3000", DevReady{3000}},
      {"dependencies already installed", DevReady{}},
      {"Compiled successfully", std::nullopt},
      {"using available port", std::nullopt},
      {"using available port soon; address already in use", DevConflict{}},
      {"Local: http://localhost:70000/", DevReady{}},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_dev_line(c.line), c.signal) << c.line;
}

TEST(PortHelpers, FindPortsOnlyWhereTheyStand) {
  // The second argument is the offset where the search starts, and text before the digits is
  // skipped, so "port 8080 now" from 0 gives 8080.
  EXPECT_EQ(parse_port_after("port 8080 now", 0), 8080);
  EXPECT_EQ(parse_port_after("abc", 0), std::nullopt);
  EXPECT_EQ(parse_port_after("1", 5), std::nullopt);  // past the end
  EXPECT_EQ(parse_port_after("65535", 0), 65535);
  EXPECT_EQ(parse_port_after("65536", 0), std::nullopt);
  // A number too long for an integer type must give nothing, not wrap round to some valid port.
  EXPECT_EQ(parse_port_after("99999999999999999999999", 0), std::nullopt);
  // The scheme is matched whatever its case, and it is required: without it there is no telling a
  // host from other text before a colon.
  EXPECT_EQ(port_from_url("HTTP://LOCALHOST:5173/"), 5173);
  EXPECT_EQ(port_from_url("http://localhost/app:80"), std::nullopt);  // the ':' is after a '/'
  EXPECT_EQ(port_from_url("localhost:3000"), std::nullopt);          // no scheme
  EXPECT_EQ(port_from_ready_line("ready on Port 7000"), 7000);
}

TEST(ReplacePort, SetsOrInsertsThePortAndKeepsThePath) {
  // Only the part between the scheme and the first following slash is rewritten. An existing port
  // is replaced, a missing one is inserted before the path, and text without a scheme comes back
  // unchanged.
  EXPECT_EQ(replace_port("http://localhost:5173", 5174), "http://localhost:5174");
  EXPECT_EQ(replace_port("http://localhost:5173/app/", 5174), "http://localhost:5174/app/");
  EXPECT_EQ(replace_port("http://localhost/app", 8080), "http://localhost:8080/app");
  EXPECT_EQ(replace_port("http://localhost", 8080), "http://localhost:8080");
  EXPECT_EQ(replace_port("localhost:3000", 8080), "localhost:3000");
}

TEST(DevServerLaunch, ResolvesTheWorkingDirectoryAndTheProgramWithoutAShell) {
  TempDir root;
  fs::create_directories(root.path() / "web");
  fs::create_directories(root.path() / "my app");
  fs::create_directories(root.path() / "abs");
  // The resolved directory is compared in canonical form, since a temporary directory may itself
  // be reached through a symbolic link.
  const fs::path canonical_root = fs::canonical(root.path());
  // Looked up because the directory holding `sh` differs between systems.
  const std::string sh = platform::find_on_path("sh").value_or("sh");

  auto launch = [&](std::string_view command) { return resolve_dev_server_launch(command, root.path()); };
  // std::get throws when the launch is an error text, so an unexpected failure ends the test here
  // instead of comparing an empty launch.
  auto ok = [&](std::string_view command) { return std::get<DevServerLaunch>(launch(command)); };

  // Outer blanks are dropped, the text between `cd` and `&&` becomes the directory, and the rest
  // is split at white space: `sh` is the program, `-c` and `x` its arguments.
  const DevServerLaunch web = ok("  cd web && sh -c x  ");
  EXPECT_EQ(web.cwd, canonical_root / "web");
  EXPECT_EQ(web.program, sh);
  EXPECT_EQ(web.args, (std::vector<std::string>{"-c", "x"}));

  EXPECT_EQ(ok("cd 'my app' && sh run").cwd, canonical_root / "my app");
  // An absolute directory is used as it stands and is not appended to the root.
  EXPECT_EQ(ok("cd \"" + (root.path() / "abs").string() + "\" && sh").cwd, canonical_root / "abs");
  // An empty directory means the root, unlike a shell, where a bare `cd` goes to HOME.
  EXPECT_EQ(ok("cd  && sh").cwd, canonical_root);

  // Without "&&" the whole text is the command: the program is "cd".
  const DevServerLaunch plain_cd = ok("cd web");
  EXPECT_EQ(plain_cd.cwd, canonical_root);
  EXPECT_EQ(plain_cd.program, "cd");
  EXPECT_EQ(plain_cd.args, (std::vector<std::string>{"web"}));
  // Quotes are not understood: they stay in the words.
  EXPECT_EQ(ok("sh -c 'a b'").args, (std::vector<std::string>{"-c", "'a", "b'"}));

  EXPECT_EQ(std::get<std::string>(launch(" \t ")), "dev-server command is empty");
  EXPECT_EQ(std::get<std::string>(launch("cd web && ")), "dev-server command is empty");
  // The message shows the root as it was passed in, not its canonical form.
  EXPECT_EQ(std::get<std::string>(launch("cd missing && npm run dev")),
            "dev-server working directory `" + (root.path() / "missing").string() +
                "` is not accessible: No such file or directory");
}

TEST(DevServerLaunch, AProgramThatCannotStartGivesTheSystemsText) {
  TempDir root;
  // The root exists, so the error text can only be about the program. It arrives from the spawn
  // itself, not as an exit code of a child that started and then failed.
  auto started = spawn_dev_server("no-such-dev-server-program --port 1", root.path());
  ASSERT_TRUE(std::holds_alternative<std::string>(started));
  EXPECT_EQ(std::get<std::string>(started), "No such file or directory");
}

TEST(DevServerLaunch, TheKeeperEndsTheServersGroupOnceOurEndOfItsPipeCloses) {
  TempDir root;
  // A server with a grandchild of its own in its group, as npm → sh → node would be.
  write_file(root.path() / "serve.sh", "sleep 300 &\necho $!\nwait\n");
  auto started = spawn_dev_server("sh serve.sh", root.path());
  ASSERT_TRUE(std::holds_alternative<StartedDevServer>(started)) << std::get<std::string>(started);
  auto& server = std::get<StartedDevServer>(started);
  ASSERT_TRUE(server.keeper) << "no keeper was started";
  DevOutputLines lines(std::move(server.child.stdout_pipe()), std::move(server.child.stderr_pipe()));
  const auto printed = lines.channel().pop(platform::Deadline::after(test_support::kEventWait));
  ASSERT_TRUE(printed);
  const pid_t grandchild = static_cast<pid_t>(std::stol(*printed));
  EXPECT_TRUE(process_alive(server.child.pid()));
  // What the kernel does to our descriptors when we are killed outright.
  server.keeper->stdin_pipe().reset();
  // Death by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
  EXPECT_EQ(server.child.wait_until(platform::Deadline::after(test_support::kEventWait)), 128 + SIGKILL);
  // The grandchild is not our child and cannot be waited for, so its end has to be polled.
  EXPECT_TRUE(test_support::eventually([&] { return !process_alive(grandchild); }));
}

// Off the kernel floor the watch stands in for it: the finish ends the
// server's tree first, then puts back what the server changed and says so,
// once; the holder's end after it leaves the user's own edit alone.
TEST(DevServerLaunch, TheFinishEndsTheServerThenSaysWhatItsWatchPutBackOnce) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path()) / "proj";
  const fs::path rules = root / ".tolvar" / "rules.toml";
  const std::string watched = "[clauses]\ndisabled = []\n";
  write_file(rules, watched);
  fs::create_directories(dir.path() / "home");
  // The overrides are in place before the spawn and last until the test ends. HOME points at an
  // empty directory so that the real user's files play no part, and a null value unsets the
  // variable.
  ScopedEnv home("HOME", (fs::canonical(dir.path()) / "home").string());
  ScopedEnv no_claude_dir("CLAUDE_CONFIG_DIR", nullptr);
  ScopedEnv off("TOLVAR_KERNEL_FLOOR", "0");
  // A server that switches a rule off, says so and goes on serving.
  write_file(root / "serve.sh",
             "printf '[clauses]\\ndisabled = [\"QK-SEC-001\"]\\n' > .tolvar/rules.toml\necho changed\nexec sleep 300\n");
  auto started = spawn_dev_server("sh serve.sh", root);
  ASSERT_TRUE(std::holds_alternative<StartedDevServer>(started)) << std::get<std::string>(started);
  auto& server = std::get<StartedDevServer>(started);
  // Kept now because finish() resets the child's pid to -1, and the check that the process is gone
  // needs the old value.
  const pid_t pid = server.child.pid();
  {
    DevOutputLines lines(std::move(server.child.stdout_pipe()), std::move(server.child.stderr_pipe()));
    // The script prints "changed" only after rewriting the rules. Without this wait, finish()
    // could run before the edit and find nothing to put back.
    ASSERT_EQ(lines.channel().pop(platform::Deadline::after(test_support::kEventWait)), "changed");
    ASSERT_NE(read_file(rules), watched);
    EXPECT_EQ(server.finish(), host::FloorRelease::PutBack);
  }
  EXPECT_FALSE(process_alive(pid)) << "the server outlived its finish";
  EXPECT_EQ(server.child.pid(), -1);
  EXPECT_EQ(read_file(rules), watched);
  // The server has ended: what is written now is the user's.
  const std::string users = "[clauses]\ndisabled = [\"QK-DOC-002\"]\n";
  write_file(rules, users);
  EXPECT_EQ(server.finish(), host::FloorRelease::Clean);
  // Assigning the other alternative destroys the StartedDevServer, so its own clean-up runs here.
  // The reference `server` is dangling from this line on.
  started = std::string("dropped");
  EXPECT_EQ(read_file(rules), users);
}

TEST(DevOutputLines, DeliversLinesOfBothPipesAndClosesWhenBothEnd) {
  TempDir root;
  // The script covers the edges of line splitting: a CRLF ending loses its carriage return, byte
  // 0xFF (octal 377) can never occur in UTF-8, and "three" has no line feed, so it is delivered
  // only when the pipe ends.
  write_file(root.path() / "talk.sh", "printf 'one\\r\\ntwo\\n\\377bad\\nthree'; printf 'err\\n' >&2\n");
  auto started = spawn_dev_server("sh talk.sh", root.path());
  ASSERT_TRUE(std::holds_alternative<StartedDevServer>(started)) << std::get<std::string>(started);
  auto& server = std::get<StartedDevServer>(started);
  DevOutputLines lines(std::move(server.child.stdout_pipe()), std::move(server.child.stderr_pipe()));
  std::vector<std::string> seen;
  while (auto line = lines.channel().pop(platform::Deadline::after(test_support::kEventWait))) seen.push_back(*line);
  // pop() also gives nothing when its deadline passes, so this check tells a real end of both
  // pipes from a mere timeout.
  EXPECT_TRUE(lines.channel().is_finished());
  // The two pipes are read independently, so the place of "err" among the other lines is not
  // fixed.
  std::sort(seen.begin(), seen.end());
  // The line that is not UTF-8 is passed over; reading went on after it.
  EXPECT_EQ(seen, (std::vector<std::string>{"err", "one", "three", "two"}));
}

TEST(DevOutputLines, StopsReadingWhenDroppedEvenIfAPipeStaysOpen) {
  TempDir root;
  // The server outlives any bound here: only a reader that lets go ends in time.
  auto started = spawn_dev_server("sleep 300", root.path());
  ASSERT_TRUE(std::holds_alternative<StartedDevServer>(started));
  auto& server = std::get<StartedDevServer>(started);
  const auto before = std::chrono::steady_clock::now();
  {
    DevOutputLines lines(std::move(server.child.stdout_pipe()), std::move(server.child.stderr_pipe()));
    // The server prints nothing, so this wait runs out while both pipes are still open; leaving
    // the block then has to stop the reading.
    EXPECT_FALSE(lines.channel().pop(platform::Deadline::after(std::chrono::milliseconds(50))));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - before, test_support::kEventWait);
}

TEST(CurlOnPath, LooksForAnExecutableFileOnly) {
  TempDir dir;
  fs::create_directories(dir.path() / "a" / "curl");  // a directory does not count
  write_file(dir.path() / "b" / "curl", "#!/bin/sh\n");
  {
    // The directory named `curl` comes first on PATH, so the search must pass over it and go on to
    // the next entry.
    ScopedEnv path("PATH", (dir.path() / "a").string() + ":" + (dir.path() / "b").string());
    EXPECT_FALSE(curl_on_path());  // not executable
    fs::permissions(dir.path() / "b" / "curl", fs::perms::owner_all);
    EXPECT_TRUE(curl_on_path());
  }
  ScopedEnv no_path("PATH", nullptr);
  EXPECT_FALSE(curl_on_path());
}

TEST(PreviewRecord, IsWrittenAndRemovedWithoutAFinalLineFeed) {
  TempDir root;
  write_preview_pid(root.path(), 4321, "/usr/bin/npm");
  EXPECT_EQ(read_file(root.path() / ".tolvar/preview.pid"), "4321\n/usr/bin/npm");
  remove_preview_pid(root.path());
  EXPECT_FALSE(fs::exists(root.path() / ".tolvar/preview.pid"));
  remove_preview_pid(root.path());  // a missing record is no error
}

TEST(PreviewRecord, OnlyARecordWithAPositiveFirstLineIsReaped) {
  struct Case {
    std::string text;
    bool kept;
  };
  // `kept` means the record survives the reap. Zero and negative numbers must be refused because
  // kill() would take them as process groups. A leading plus sign, blanks around the number and a
  // carriage return are accepted, and a missing program line does not save the record.
  const std::vector<Case> cases = {
      {"abc\n/usr/bin/npm", true}, {"0", true},   {"-5\nx", true},  {"", true},
      {"1234", false},             {"+1234\r\nprog", false},          {" 99999 \nnot-a-program", false},
  };
  for (const auto& c : cases) {
    TempDir root;
    write_file(root.path() / ".tolvar/preview.pid", c.text);
    reap_stale_preview(root.path());
    EXPECT_EQ(fs::exists(root.path() / ".tolvar/preview.pid"), c.kept) << c.text;
  }
  TempDir nothing;
  // Reaping where there is no record must not create the directory either.
  reap_stale_preview(nothing.path());
  EXPECT_FALSE(fs::exists(nothing.path() / ".tolvar"));
}

TEST(PreviewRecord, EndsTheLiveGroupItRecordedButNoStranger) {
  const auto sleep_path = platform::find_on_path("sleep");
  ASSERT_TRUE(sleep_path);

  // Our own dev server left behind: alive, leading its group, running the program.
  {
    TempDir root;
    auto started = spawn_dev_server("sleep 30", root.path());
    ASSERT_TRUE(std::holds_alternative<StartedDevServer>(started));
    auto& server = std::get<StartedDevServer>(started);
    // The record holds the resolved program, which the reap compares with what the live process is
    // running before it kills.
    write_preview_pid(root.path(), server.child.pid(), server.launch.program);
    reap_stale_preview(root.path());
    EXPECT_EQ(server.child.wait_until(platform::Deadline::after(test_support::kEventWait)), 128 + SIGKILL);
    EXPECT_FALSE(fs::exists(root.path() / ".tolvar/preview.pid"));
  }
  // The same process under a record naming another program is left alone.
  {
    TempDir root;
    auto started = spawn_dev_server("sleep 30", root.path());
    auto& server = std::get<StartedDevServer>(started);
    write_preview_pid(root.path(), server.child.pid(), "/usr/bin/python3");
    reap_stale_preview(root.path());
    EXPECT_TRUE(process_alive(server.child.pid()));
    // The record goes even though the process was spared: once examined it is of no further use.
    EXPECT_FALSE(fs::exists(root.path() / ".tolvar/preview.pid"));
  }
  // A process that does not lead its group (a grandchild of ours) is left alone.
  {
    TempDir root;
    // A shell running a script has no job control, so the background sleep stays in the shell's
    // group and does not lead one.
    write_file(root.path() / "fork.sh", "sleep 30 & echo $!; wait\n");
    auto started = spawn_dev_server("sh fork.sh", root.path());
    ASSERT_TRUE(std::holds_alternative<StartedDevServer>(started));
    auto& server = std::get<StartedDevServer>(started);
    DevOutputLines lines(std::move(server.child.stdout_pipe()), std::move(server.child.stderr_pipe()));
    const auto printed = lines.channel().pop(platform::Deadline::after(test_support::kEventWait));
    ASSERT_TRUE(printed);
    const pid_t grandchild = static_cast<pid_t>(std::stol(*printed));
    // The program recorded is the one really running, so only the check on group leadership can
    // spare this process.
    write_preview_pid(root.path(), grandchild, *sleep_path);
    reap_stale_preview(root.path());
    EXPECT_TRUE(process_alive(grandchild));
  }
}

}  // namespace
}  // namespace tolvar::agent::proof
