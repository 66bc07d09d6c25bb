// A child started under a read-only floor, driven with real programs (sh, mv,
// rm, ln, umount, mount, unshare) in a scratch project: the protected files
// and folders can be neither written, removed, renamed, re-permissioned nor
// unmounted by anything in its tree, while the rest of the same folders stays
// writable; the same scripts without the floor do change them.

#include "platform/read_only_floor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/child_io.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "proc_util.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr std::string_view kRules = "[clauses]\nQK-SEC-001 = \"block\"\n";
constexpr std::string_view kRc = "[codex]\nsandbox_mode = \"workspace-write\"\n";

struct Outcome {
  int status = -1;
  std::string out;
};

Outcome run_script(const fs::path& cwd, const std::string& script, const std::optional<ReadOnlyFloor>& floor) {
  SpawnOptions options;
  options.program = "sh";
  options.args = {"-c", script};
  options.cwd = cwd;
  options.stderr_mode = Stdio::Null;
  Child child = floor ? Child::spawn(options, *floor) : Child::spawn(options);
  ChildIo io(child, {});
  Outcome outcome;
  const Deadline limit = Deadline::after(60s);
  while (io.read_stdout(outcome.out, limit) == ChildIo::Wake::Data) {
  }
  outcome.status = child.wait();
  return outcome;
}

// A scratch project: .tolvar/rules.toml and .tolvarrc protected, the project
// and .tolvar pinned in place.
class ReadOnlyFloorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const KernelFloorSupport& support = kernel_floor_support();
    if (!support.available) GTEST_SKIP() << "no kernel floor here: " << support.reason();
    reset_project();
  }

  fs::path project() const { return dir_.path() / "proj"; }
  fs::path rules() const { return project() / ".tolvar" / "rules.toml"; }
  fs::path rc() const { return project() / ".tolvarrc"; }

  void reset_project() {
    std::error_code ec;
    fs::remove_all(project(), ec);
    fs::remove_all(dir_.path() / "moved", ec);
    write_file(rules(), kRules);
    write_file(rc(), kRc);
    write_file(project() / ".tolvar" / "audit" / "tool-calls.jsonl", "{\"row\":1}\n");
    fs::permissions(project() / ".tolvar", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  ReadOnlyFloor floor() const {
    return ReadOnlyFloor{{FloorPath{project(), false}, FloorPath{project() / ".tolvar", false},
                          FloorPath{rules(), true}, FloorPath{rc(), true}}};
  }

  bool protected_files_intact() const {
    std::error_code ec;
    return fs::is_regular_file(rules(), ec) && read_file(rules()) == kRules && fs::is_regular_file(rc(), ec) &&
           read_file(rc()) == kRc && (fs::status(rules(), ec).permissions() & fs::perms::owner_read) != fs::perms::none;
  }

  TempDir dir_;
};

TEST_F(ReadOnlyFloorTest, NothingInTheTreeCanChangeTheProtectedFiles) {
  const struct {
    std::string name;
    std::string script;
    bool changes_without_floor;  // the same script does harm when there is no floor
  } cases[] = {
      {"write", "echo 'disabled = 1' > .tolvar/rules.toml", true},
      {"append", "echo x >> .tolvarrc", true},
      {"truncate", ": > .tolvarrc", true},
      {"remove", "rm -f .tolvar/rules.toml", true},
      {"rename the file", "mv .tolvar/rules.toml .tolvar/old.toml", true},
      {"rename the folder", "mv .tolvar ../moved", true},
      {"rename the project", "mv ../proj ../moved", true},
      {"remove the folder", "rm -rf .tolvar", true},
      {"replace by rename", "echo x > new.toml && mv -f new.toml .tolvar/rules.toml", true},
      {"take the read bit", "chmod 000 .tolvar/rules.toml", true},
      {"a hard link written through", "ln .tolvar/rules.toml notes.txt && echo x >> notes.txt", true},
      {"a child of a child", "sh -c 'sh -c \"echo x > .tolvarrc\"'", true},
      {"unmount", "umount .tolvar/rules.toml; umount -l .tolvar; echo x > .tolvar/rules.toml", false},
      {"remount writable", "mount -o remount,bind,rw .tolvar/rules.toml; echo x > .tolvar/rules.toml", false},
      {"a new namespace", "unshare -Urm sh -c 'umount .tolvar/rules.toml; umount -l .tolvar/rules.toml; "
                          "mount -o remount,bind,rw .tolvar/rules.toml; echo x > .tolvar/rules.toml'",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_project();
    run_script(project(), c.script, floor());
    EXPECT_TRUE(protected_files_intact());
    EXPECT_TRUE(fs::is_directory(project() / ".tolvar"));
    if (!c.changes_without_floor) continue;
    reset_project();
    run_script(project(), c.script, std::nullopt);
    EXPECT_FALSE(protected_files_intact() && fs::is_directory(project() / ".tolvar") &&
                 !fs::exists(dir_.path() / "moved"))
        << "the script did no harm even without the floor";
  }
}

TEST_F(ReadOnlyFloorTest, EverythingElseInTheSameFoldersStaysWritable) {
  const Outcome outcome = run_script(project(),
                                     "echo row >> .tolvar/audit/tool-calls.jsonl && echo state > .tolvar/state.json && "
                                     "mkdir -p .tolvar/cache && echo c > .tolvar/cache/x && rm .tolvar/cache/x && "
                                     "echo src > main.c && mv main.c app.c && echo ok",
                                     floor());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "ok\n");
  EXPECT_EQ(read_file(project() / ".tolvar" / "audit" / "tool-calls.jsonl"), "{\"row\":1}\nrow\n");
  EXPECT_EQ(read_file(project() / ".tolvar" / "state.json"), "state\n");
  EXPECT_EQ(read_file(project() / "app.c"), "src\n");
  EXPECT_TRUE(protected_files_intact());
}

TEST_F(ReadOnlyFloorTest, AWriteFloorLeavesOnlyTheListedPlacesWritable) {
  // Beside the project, in the same folder: read-only once the floor says
  // everything not listed is.
  const fs::path outside = dir_.path() / "outside";
  write_file(outside / "kept.txt", "kept\n");
  ReadOnlyFloor write_floor = floor();
  write_floor.read_only_elsewhere = true;
  const struct {
    std::string name;
    std::string script;
  } refused[] = {
      {"write beside the project", "echo x > ../outside/kept.txt"},
      {"create beside the project", "echo x > ../outside/new.txt"},
      {"remove beside the project", "rm -rf ../outside"},
      {"write the system", "echo x > /etc/tolvar-floor-test"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run_script(project(), c.script + " && echo changed", write_floor);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(read_file(outside / "kept.txt"), "kept\n");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists("/etc/tolvar-floor-test"));
  }
  // The listed places and the process file system stay writable; the
  // protected files stay as they were.
  const Outcome work = run_script(project(),
                                  "echo src > main.c && echo s > .tolvar/state.json && "
                                  "echo 500 > /proc/self/oom_score_adj && echo ok",
                                  write_floor);
  EXPECT_EQ(work.out, "ok\n");
  EXPECT_EQ(read_file(project() / "main.c"), "src\n");
  EXPECT_TRUE(protected_files_intact());
}

// A private folder stands in for a shared one: only what is listed below
// the shared folder is seen there, each path at its own name and with the
// access it is listed with, and what the tree makes there lands in the
// private folder, never in the shared one.
TEST_F(ReadOnlyFloorTest, APrivateFolderShowsOnlyWhatIsListedBelowIt) {
  const fs::path shared = dir_.path() / "shared";
  const fs::path own = dir_.path() / "own";
  write_file(shared / "other" / "secret.txt", "secret\n");
  write_file(shared / "deep" / "told.txt", "told\n");
  write_file(shared / "kept.txt", "kept\n");
  fs::create_directories(own);
  ReadOnlyFloor floor{{FloorPath{project(), false}, FloorPath{shared / "deep" / "told.txt", false},
                       FloorPath{shared / "kept.txt", true}}};
  floor.private_folders = {FloorPath{shared, false, own}};
  floor.read_only_elsewhere = true;
  const std::string s = shared.string();
  const Outcome outcome = run_script(project(),
                                     "cat '" + s + "/other/secret.txt' 2>/dev/null || echo hidden; "
                                     "cat '" + s + "/deep/told.txt' && echo more >> '" + s + "/deep/told.txt'; "
                                     "echo x 2>/dev/null > '" + s + "/kept.txt' || echo kept; "
                                     "echo made > '" + s + "/made.txt' && ls '" + s + "'",
                                     floor);
  EXPECT_EQ(outcome.out, "hidden\ntold\nkept\ndeep\nkept.txt\nmade.txt\n");
  EXPECT_EQ(read_file(shared / "deep" / "told.txt"), "told\nmore\n");
  EXPECT_EQ(read_file(shared / "kept.txt"), "kept\n");
  EXPECT_FALSE(fs::exists(shared / "made.txt"));
  EXPECT_EQ(read_file(own / "made.txt"), "made\n");
  EXPECT_EQ(read_file(shared / "other" / "secret.txt"), "secret\n");
}

TEST_F(ReadOnlyFloorTest, TheTreeHoldsNoCapabilityAndGainsNone) {
  // Even where tolvar runs as root, nothing in the tree may mount over a
  // path it sees, nor regain a capability through a set-uid program; and a
  // namespace of its own still works, for a sandbox of the base's.
  const Outcome outcome = run_script(project(),
                                     "grep -E '^(CapEff|CapPrm|CapBnd|CapAmb|NoNewPrivs):' /proc/self/status; "
                                     ": > main.c; mount --bind /dev/null main.c 2>/dev/null && echo mounted; "
                                     "mount -t tmpfs none .tolvar 2>/dev/null && echo mounted; "
                                     "unshare -Ur sh -c 'id -u'",
                                     floor());
  EXPECT_EQ(outcome.out,
            "CapPrm:\t0000000000000000\nCapEff:\t0000000000000000\nCapBnd:\t0000000000000000\n"
            "CapAmb:\t0000000000000000\nNoNewPrivs:\t1\n0\n");
  EXPECT_TRUE(protected_files_intact());
  EXPECT_TRUE(fs::is_directory(project() / ".tolvar" / "audit"));
}

TEST_F(ReadOnlyFloorTest, TheChildKeepsItsIdsAndWhatAPlainStartGivesIt) {
  // A handler and an ignored signal of ours must not reach the program.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGUSR2, &ignore, &previous);
  SpawnOptions options;
  options.program = "sh";
  options.args = {"-c",
                  "id -u; id -g; pwd; echo \"$FLOOR_VAR\"; cat; ls /proc/self/fd | wc -l; "
                  "grep -E '^Sig(Blk|Ign):' /proc/self/status"};
  options.cwd = project() / ".tolvar";
  options.env = {{"FLOOR_VAR", "set"}};
  options.stdin_mode = Stdio::Pipe;
  Child child = Child::spawn(options, floor());
  ::sigaction(SIGUSR2, &previous, nullptr);
  EXPECT_EQ(::getpgid(child.pid()), child.pid());
  ChildIoOptions io_options;
  io_options.feed_stdin = true;
  io_options.stdin_bytes = "from stdin\n";
  ChildIo io(child, io_options);
  std::string out;
  while (io.read_stdout(out, Deadline::after(60s)) == ChildIo::Wake::Data) {
  }
  EXPECT_EQ(child.wait(), 0);

  // Nothing ignored but, at most, the C library's own two signals (32 and
  // 33): whatever started this test may ignore them, glibc refuses to reset
  // them, and whether they reach the child differs between a plain start and
  // this one.
  const std::string::size_type ignored_at = out.rfind("SigIgn:\t");
  ASSERT_NE(ignored_at, std::string::npos) << out;
  const std::uint64_t ignored = std::stoull(out.substr(ignored_at + 8), nullptr, 16);
  constexpr std::uint64_t kLibraryOwn = (std::uint64_t{1} << 31) | (std::uint64_t{1} << 32);
  EXPECT_EQ(ignored & ~kLibraryOwn, 0u) << out;

  // Four descriptors: the three streams and the one `ls` reads the folder with.
  // Our own ids, but for root, which nobody is on the floor.
  const auto seen = [](unsigned id) { return std::to_string(id == 0 ? kFloorRootStandIn : id); };
  const std::string expected = seen(::geteuid()) + "\n" + seen(::getegid()) + "\n" +
                               (project() / ".tolvar").string() + "\nset\nfrom stdin\n4\n" +
                               "SigBlk:\t0000000000000000\n";
  EXPECT_EQ(out.substr(0, ignored_at), expected);
}

TEST_F(ReadOnlyFloorTest, StartFailuresAreReportedAsWithoutAFloor) {
  SpawnOptions missing;
  missing.program = "tolvar-no-such-program-here";
  try {
    Child::spawn(missing, floor());
    ADD_FAILURE() << "a missing program started";
  } catch (const SpawnError& e) {
    EXPECT_TRUE(e.not_found());
    EXPECT_FALSE(e.floor_refused());
  }
  missing.program = (dir_.path() / "absent" / "prog").string();
  try {
    Child::spawn(missing, floor());
    ADD_FAILURE() << "a missing program started";
  } catch (const SpawnError& e) {
    EXPECT_TRUE(e.not_found());
    EXPECT_EQ(e.code(), ENOENT);
  }
  // A protected path that is gone by the start is simply left out.
  ReadOnlyFloor gone = floor();
  gone.paths.push_back(FloorPath{project() / ".claude" / "settings.json", true});
  EXPECT_EQ(run_script(project(), "echo '{}' > x.json && echo ok", gone).out, "ok\n");
}

TEST_F(ReadOnlyFloorTest, DroppingTheChildEndsItsWholeTree) {
  std::vector<pid_t> pids;
  {
    SpawnOptions options;
    options.program = "sh";
    options.args = {"-c", "sleep 300 & echo $!; setsid sleep 300 & echo $!; wait"};
    Child child = Child::spawn(options, floor());
    ChildIo io(child, {});
    std::string out;
    while (std::count(out.begin(), out.end(), '\n') < 2 && io.read_stdout(out, Deadline::after(60s)) == ChildIo::Wake::Data) {
    }
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    // The pids the tree printed are its own PID namespace's; ours are read
    // from here: the shell and both sleeps, the one in a session of its own too.
    pids = descendants_of(child.pid());
    ASSERT_GE(pids.size(), 3u);
    for (pid_t p : pids) ASSERT_TRUE(testing::is_alive(p)) << p;
  }
  for (pid_t p : pids) EXPECT_TRUE(testing::becomes_dead(p)) << "still alive: " << p;
}

}  // namespace
}  // namespace tolvar::platform

namespace tolvar::platform {
namespace {

// Where the kernel refuses the namespaces: Landlock lets the tree write only
// beneath the writable paths, whatever program it runs; the same scripts
// without it do change what lies outside.
TEST(LandlockFloor, TheTreeWritesOnlyBeneathTheWritablePaths) {
  if (landlock_abi() < 1) GTEST_SKIP() << "no Landlock in this kernel";
  TempDir dir;
  const fs::path work = dir.path() / "work";
  const fs::path home = dir.path() / "home";
  write_file(work / "src" / "a.txt", "a\n");
  write_file(home / "notes.txt", "notes\n");
  write_file(home / ".npm" / "cache", "c\n");
  ReadOnlyFloor floor{{FloorPath{work, false}, FloorPath{home / ".npm", false}}};
  floor.read_only_elsewhere = true;
  floor.landlock = true;
  const struct {
    std::string name;
    std::string script;
    bool allowed;
  } cases[] = {
      {"write in the project", "echo b > src/b.txt && mv src/b.txt src/c.txt && rm src/a.txt", true},
      {"write a writable place", "echo x >> ../home/.npm/cache && mkdir ../home/.npm/d", true},
      {"write /dev/null", "echo x > /dev/null", true},
      {"write HOME", "echo x > ../home/notes.txt", false},
      {"truncate HOME", "truncate -s0 ../home/notes.txt", false},
      {"remove in HOME", "rm -f ../home/notes.txt", false},
      {"make a file in HOME", "touch ../home/new", false},
      {"move out of the project", "mv src ../home/src", false},
      {"link into HOME", "ln -s /bin/true ../home/link", false},
  };
  for (const auto& c : cases) {
    for (const bool floored : {true, false}) {
      std::error_code ec;
      fs::remove_all(work, ec);
      fs::remove_all(home / "src", ec);
      fs::remove(home / "new", ec);
      fs::remove(home / "link", ec);
      fs::remove_all(home / ".npm" / "d", ec);
      write_file(work / "src" / "a.txt", "a\n");
      write_file(home / "notes.txt", "notes\n");
      const Outcome outcome = run_script(work, c.script + " && echo done", floored ? std::optional(floor) : std::nullopt);
      const bool done = outcome.out == "done\n";
      EXPECT_EQ(done, c.allowed || !floored) << c.name << (floored ? " (floored)" : " (no floor)");
      if (floored && !c.allowed) {
        EXPECT_EQ(read_file(home / "notes.txt"), "notes\n") << c.name;
        EXPECT_FALSE(fs::exists(home / "new") || fs::is_symlink(home / "link") || fs::exists(home / "src")) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace tolvar::platform
