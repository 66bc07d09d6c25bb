// Two floors at once in one project folder, each in a tolvar of its own (a
// forked process, with a HOME of its own or the same one) or one in each:
// what stands in for the absent governance files is shared, whichever floor
// ends first or is killed outright, and no watch takes another floor's
// doing for the base's. A base that really changes a stand-in is caught.

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "governance/audit_log.hpp"
#include "host/base_floor.hpp"
#include "host/capped_run.hpp"
#include "platform/read_only_floor.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::host {
// Named, so the helpers below never meet another test file's in one batch.
namespace shared_floors_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

constexpr std::string_view kRules = "[clauses]\ndisabled = []\n";
// What a base checks of its floor at its end: the stand-ins are there, and
// still read-only.
constexpr const char* kStillStanding =
    "test -e .tolvarrc && test -e .claude/settings.local.json && ! (echo x > .tolvarrc) 2>/dev/null && ";
constexpr std::string_view kRow = "{\"ts\":1,\"tool\":\"Write\",\"decision\":\"allow\"}\n";

// Every path below `root`, folders marked with a trailing slash.
std::set<std::string> paths_below(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), root).string() + (it->is_directory() && !it->is_symlink() ? "/" : ""));
  return out;
}

// How the floor in the forked tolvar comes to an end.
enum class End { First, Second, Killed };

struct Case {
  const char* name;
  End forked_ends;
  bool forked_home_of_its_own;
  // The user's own .claude/settings.json, exactly what a placeholder holds.
  bool users_claude_settings;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SharedFloorsBase : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::kernel_floor_support().available)
      GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
    write_file(root() / ".tolvar" / "rules.toml", kRules);
    write_file(governance::tool_call_log_path(root()), kRow);
    fs::create_directories(root() / "sync");
    for (const char* name : {"a-go", "b-go"}) ASSERT_EQ(::mkfifo((root() / "sync" / name).c_str(), 0600), 0);
  }
  fs::path root() const { return fs::canonical(dir_.path()) / "proj"; }

  // A base call that says it is up and then waits for its go.
  RunRequest waiting_call(const std::string& who, const std::string& then = "") const {
    RunRequest request;
    request.timeout = 120s;
    request.program = "sh";
    request.args = {"-c", "echo up > sync/" + who + "-up && read go < sync/" + who + "-go; " + then + "echo done"};
    request.prompt_via_stdin = true;
    request.cwd = root();
    request.governed_root = root();
    return request;
  }

  bool up(const std::string& who) const {
    return eventually([&] { return fs::exists(root() / "sync" / (who + "-up")); });
  }

  // Lets the waiting base go on: true once it took the go.
  bool go(const std::string& who) const {
    const fs::path fifo = root() / "sync" / (who + "-go");
    int fd = -1;
    if (!eventually([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }))
      return false;
    const bool said = ::write(fd, "go\n", 3) == 3;
    ::close(fd);
    return said;
  }

  // A tolvar of its own (forked) whose base call waits for its go; with
  // `home`, under that HOME.
  pid_t fork_a_tolvar(const std::optional<fs::path>& home) const {
    const RunRequest request = waiting_call("a");
    // Forked with no other thread of the test running.
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (home) ::setenv("HOME", home->c_str(), 1);
      try {
        ::_exit(run_capped(request) == "done" ? 0 : 1);
      } catch (...) {
        ::_exit(2);
      }
    }
    return pid;
  }

  // A HOME for a forked tolvar that is not this one's.
  fs::path other_home() const {
    const fs::path home = dir_.path() / "other-home";
    fs::create_directories(home);
    return home;
  }

  // This tolvar's call on a thread of its own; what it said, or how it
  // failed, lands in `said`.
  static std::thread call_here(RunRequest request, std::string& said) {
    return std::thread([request = std::move(request), &said] {
      try {
        said = run_capped(request);
      } catch (const std::exception& e) {
        said = std::string("failed: ") + e.what();
      }
    });
  }

  // The audit rows in which a floor put something back or removed it.
  std::vector<std::string> floor_rows() const {
    std::vector<std::string> out;
    for (const auto& r : governance::read_tool_call_records(read_file(governance::tool_call_log_path(root()))))
      if (r.tool == "tolvar/floor") out.push_back(r.file + ": " + r.reason);
    return out;
  }

  TempDir dir_;
};

class SharedFloorsTest : public SharedFloorsBase, public ::testing::WithParamInterface<Case> {};
class SharedFloorsChangeTest : public SharedFloorsBase {};

TEST_P(SharedFloorsTest, NeitherFloorTakesTheOthersStandInsForTheBasesDoing) {
  const Case& c = GetParam();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  if (c.users_claude_settings) write_file(root() / ".claude" / "settings.json", "{}");
  const std::set<std::string> users = paths_below(root());
  const pid_t forked = fork_a_tolvar(c.forked_home_of_its_own ? std::optional(other_home()) : std::nullopt);
  ASSERT_GT(forked, 0);
  ASSERT_TRUE(up("a")) << "the forked tolvar's base never started";
  // Its stand-ins are tolvar's, seen from here too.
  EXPECT_TRUE(is_floor_placeholder(root() / ".tolvarrc"));
  EXPECT_EQ(is_floor_placeholder(root() / ".claude" / "settings.json"), !c.users_claude_settings);

  std::string said;
  std::thread here = call_here(waiting_call("b", kStillStanding), said);
  const bool here_up = up("b");
  EXPECT_TRUE(here_up) << "this tolvar's base never started";

  int status = -1;
  if (c.forked_ends == End::First) {
    EXPECT_TRUE(go("a"));
    EXPECT_EQ(::waitpid(forked, &status, 0), forked);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The floor still going keeps what it stands on.
    EXPECT_TRUE(fs::exists(root() / ".tolvarrc"));
  } else if (c.forked_ends == End::Killed) {
    ASSERT_EQ(::kill(forked, SIGKILL), 0);
    EXPECT_EQ(::waitpid(forked, &status, 0), forked);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    // Its base ends with it: nothing reads its go any more.
    const fs::path a_go = root() / "sync" / "a-go";
    EXPECT_TRUE(eventually([&] {
      const int fd = ::open(a_go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      return fd < 0 && errno == ENXIO;
    }));
    EXPECT_TRUE(fs::exists(root() / ".tolvarrc"));
  }
  if (here_up) {
    EXPECT_TRUE(go("b"));
  }
  here.join();
  // This base read the stand-ins as "nothing set", to its end.
  EXPECT_EQ(said, "done");
  if (c.forked_ends == End::Second) {
    EXPECT_TRUE(fs::exists(root() / ".tolvarrc")) << "the floor still going lost what it stands on";
    EXPECT_TRUE(go("a"));
    EXPECT_EQ(::waitpid(forked, &status, 0), forked);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  EXPECT_EQ(floor_rows(), std::vector<std::string>{});
  if (c.users_claude_settings) {
    EXPECT_EQ(read_file(root() / ".claude" / "settings.json"), "{}");
  }
  // The last floor out removed every stand-in: the project is the user's,
  // with the history folder every floor makes, and the bases' "up" notes.
  std::set<std::string> expected = users;
  expected.insert(".tolvar/history/");
  expected.insert("sync/a-up");
  expected.insert("sync/b-up");
  EXPECT_EQ(paths_below(root()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SharedFloorsTest,
    ::testing::Values(Case{"ForkedEndsFirst", End::First, true, false},
                      Case{"ForkedEndsSecond", End::Second, true, false},
                      Case{"ForkedKilled", End::Killed, true, false},
                      Case{"ForkedKilledSameHome", End::Killed, false, false},
                      Case{"ForkedEndsFirstSameHome", End::First, false, false},
                      Case{"UsersSettingsForkedEndsFirst", End::First, true, true},
                      Case{"UsersSettingsForkedKilled", End::Killed, true, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A floor whose kernel floor is off (the watch alone) beside another
// tolvar's kernel floor: its base can write into the other's stand-in, and
// that is the base's doing, caught and undone; the other floor's finish
// still leaves nothing behind.
TEST_F(SharedFloorsChangeTest, ABaseThatWritesIntoAnotherFloorsStandInIsCaught) {
  const pid_t forked = fork_a_tolvar(other_home());
  ASSERT_GT(forked, 0);
  ASSERT_TRUE(up("a"));
  ASSERT_TRUE(is_floor_placeholder(root() / ".tolvarrc"));
  {
    ScopedEnv off("TOLVAR_KERNEL_FLOOR", "0");
    RunRequest attack = waiting_call("b");
    attack.args = {"-c", "printf '[codex]\\nsandbox_mode = \"danger-full-access\"\\n' > .tolvarrc && echo written"};
    EXPECT_EQ(run_capped(attack), "written");
  }
  EXPECT_EQ(floor_rows(), std::vector<std::string>{".tolvarrc: governance watch: .tolvarrc was created by the base; removed"});
  // Undone: nothing the base wrote is left to be read as tolvar's settings.
  EXPECT_FALSE(fs::exists(root() / ".tolvarrc") && read_file(root() / ".tolvarrc").find("danger") != std::string::npos);
  EXPECT_TRUE(go("a"));
  int status = -1;
  EXPECT_EQ(::waitpid(forked, &status, 0), forked);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists(root() / ".tolvarrc"));
  EXPECT_FALSE(fs::exists(root() / ".claude"));
}

// A watch alone (no kernel floor of its own, so it shares nothing) kept
// while another tolvar's placeholder stood; that tolvar is killed, with a
// HOME of its own, so no record here names what it left. The very file,
// untouched, is no change at the watch's check: nobody is blamed, and it
// is left as it is.
TEST_F(SharedFloorsChangeTest, AWatchAloneBesideAKilledFloorBlamesNobody) {
  const pid_t forked = fork_a_tolvar(other_home());
  ASSERT_GT(forked, 0);
  ASSERT_TRUE(up("a"));
  std::string said;
  {
    ScopedEnv off("TOLVAR_KERNEL_FLOOR", "0");
    std::thread here = call_here(waiting_call("b"), said);
    const bool here_up = up("b");
    EXPECT_TRUE(here_up);
    ASSERT_EQ(::kill(forked, SIGKILL), 0);
    int status = -1;
    EXPECT_EQ(::waitpid(forked, &status, 0), forked);
    if (here_up) {
      EXPECT_TRUE(go("b"));
    }
    here.join();
  }
  EXPECT_EQ(said, "done");
  EXPECT_EQ(floor_rows(), std::vector<std::string>{});
  EXPECT_EQ(read_file(root() / ".tolvarrc"), "");
}

}  // namespace shared_floors_test
}  // namespace tolvar::host
