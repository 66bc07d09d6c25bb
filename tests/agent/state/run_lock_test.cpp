#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/state/errors.hpp"
#include "agent/state/run_lock.hpp"
#include "i18n/catalog.hpp"
#include "state_test_support.hpp"

namespace tolvar::agent::state {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

std::uint64_t now_secs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// A pipe whose ends close with the object.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  void close_write() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  void send(char c) { ASSERT_EQ(::write(fds[1], &c, 1), 1); }
  char receive() {
    char c = 0;
    return ::read(fds[0], &c, 1) == 1 ? c : '\0';
  }
};

// Runs `body` in a forked child that ends with _exit (no destructors, as a
// crash would leave things).
pid_t spawn(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expect_locked(const fs::path& root) {
  try {
    RunLock lock = acquire_run_lock(root);
    ADD_FAILURE() << "lock taken, owned=" << lock.owned();
  } catch (const AlreadyExistsError& e) {
    // The message, then the holder the file names when it names one.
    const std::string message = e.what();
    const std::string base = locked_message(run_lock_path(root));
    EXPECT_EQ(message.substr(0, base.size()), base);
    const auto record = parse_lock_record(read_file(run_lock_path(root)));
    if (record) {
      EXPECT_NE(message.find(std::to_string(record->pid), base.size()), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, base);
    }
  }
}

std::string line(std::string_view pid, std::string_view host, std::uint64_t ts, std::string_view boot) {
  return fmt::format("pid={} host={} ts={} boot={}\n", pid, host, ts, boot);
}

void age_file(const fs::path& path, std::chrono::seconds age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// The holder's time as the file records it; a time the clock cannot hold
// (past about 2262, or no number) reads as unknown, like a missing one.
TEST(RunLock, LockedMessageGivesTheHoldersTimeWhenTheClockHoldsIt) {
  struct Case {
    std::string ts;
    std::string since;
  };
  const std::vector<Case> cases{{"5", "1970-01-01T00:00:05Z"},
                                {"9223372036", "2262-04-11T23:47:16Z"},
                                {"0", "?"},
                                {"9223372037", "?"},
                                {"9999999999", "?"},
                                {"18446744073709551615", "?"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ts);
    ScratchDir dir;
    const fs::path path = run_lock_path(dir.path());
    // Held by pid 1, alive on this host and boot, so the lock is not taken over.
    write_file(path, fmt::format("pid=1 host={} ts={} boot={}\n", current_host_name(), c.ts, boot_id()));
    try {
      RunLock lock = acquire_run_lock(dir.path());
      ADD_FAILURE() << "lock taken, owned=" << lock.owned();
    } catch (const AlreadyExistsError& e) {
      EXPECT_EQ(std::string(e.what()), locked_message(path) + "\n" +
                                           i18n::t_args("run.locked_holder", {"1", current_host_name(), c.since}));
    }
  }
}

TEST(RunLock, LockedMessageIsExact) {
  EXPECT_EQ(locked_message("/w/.tolvar/run.lock"),
            "另一个 tolvar 运行正在占用该工作区（锁文件 /w/.tolvar/run.lock）.\n"
            "请等它结束。如果确定没有其他运行（上次异常退出残留），删除该文件后重试：\n"
            "  rm /w/.tolvar/run.lock");
}

TEST(RunLock, ParseRecord) {
  EXPECT_EQ(parse_lock_record("pid=12 host=h ts=5 boot=b\nignored"), (LockRecord{"h", "b", 5, 12}));
  EXPECT_EQ(parse_lock_record("pid=+7 host= boot= ts=x other\r\n"), (LockRecord{"", "", 0, 7}));
  EXPECT_EQ(parse_lock_record("pid=1 pid=x host=h"), std::nullopt);  // the last pid token decides
  EXPECT_EQ(parse_lock_record("pid=4294967296"), std::nullopt);
  EXPECT_EQ(parse_lock_record(""), std::nullopt);
  EXPECT_EQ(parse_lock_record("host=a host=b pid=3")->host, "b");
}

TEST(RunLock, FreeWorkspace) {
  ScratchDir dir;
  const fs::path path = run_lock_path(dir.path());
  {
    RunLock lock = acquire_run_lock(dir.path());
    EXPECT_TRUE(lock.owned());
    EXPECT_EQ(lock.path(), path);
    const std::string text = read_file(path);
    EXPECT_TRUE(text.ends_with("\n"));
    const auto record = parse_lock_record(text);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(record->host, current_host_name());
    EXPECT_EQ(record->boot, boot_id());
    EXPECT_FALSE(record->boot.empty());
    EXPECT_LE(now_secs() - record->ts, 5u);
    EXPECT_EQ(text, fmt::format("pid={} host={} ts={} boot={}\n", ::getpid(), record->host, record->ts, record->boot));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(RunLock, HostName) {
  const char* saved = std::getenv("HOSTNAME");
  const std::string keep = saved ? saved : "";
  ::setenv("HOSTNAME", "  box-1 ", 1);
  EXPECT_EQ(current_host_name(), "box-1");
  ::setenv("HOSTNAME", "  ", 1);
  ::setenv("COMPUTERNAME", "win", 1);
  EXPECT_EQ(current_host_name(), "win");
  ::unsetenv("COMPUTERNAME");
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  EXPECT_EQ(current_host_name(), std::string(buf));
  if (saved) ::setenv("HOSTNAME", keep.c_str(), 1);
  else ::unsetenv("HOSTNAME");
}

TEST(RunLock, TakenOverFromACrashedProcess) {
  ScratchDir dir;
  const pid_t child = spawn([&] {
    RunLock lock = acquire_run_lock(dir.path());
    if (!lock.owned()) return 3;
    ::_exit(0);  // crash-like: the guard is never released
  });
  ASSERT_EQ(wait_exit(child), 0);
  const auto left = parse_lock_record(read_file(run_lock_path(dir.path())));
  ASSERT_TRUE(left);
  EXPECT_EQ(left->pid, static_cast<std::uint32_t>(child));

  RunLock lock = acquire_run_lock(dir.path());
  EXPECT_TRUE(lock.owned());
  EXPECT_EQ(parse_lock_record(read_file(lock.path()))->pid, static_cast<std::uint32_t>(::getpid()));
}

TEST(RunLock, SecondProcessIsRefusedAndChangesNothing) {
  ScratchDir dir;
  Pipe ready;
  Pipe finish;
  const pid_t child = spawn([&] {
    RunLock lock = acquire_run_lock(dir.path());
    ready.send(lock.owned() ? 'o' : 'u');
    finish.close_write();
    finish.receive();  // until the parent closes its end
    lock.release();
    return 0;
  });
  finish.close_read();
  ASSERT_EQ(ready.receive(), 'o');
  const fs::path path = run_lock_path(dir.path());
  const std::string before = read_file(path);
  struct stat st_before {};
  ASSERT_EQ(::stat(path.c_str(), &st_before), 0);

  expect_locked(dir.path());

  struct stat st_after {};
  ASSERT_EQ(::stat(path.c_str(), &st_after), 0);
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(st_after.st_ino, st_before.st_ino);
  EXPECT_EQ(st_after.st_mtim.tv_sec, st_before.st_mtim.tv_sec);
  EXPECT_EQ(st_after.st_mtim.tv_nsec, st_before.st_mtim.tv_nsec);
  const std::vector<fs::path> entries{fs::directory_iterator(dir.path() / ".tolvar"), fs::directory_iterator()};
  EXPECT_EQ(entries, std::vector<fs::path>{path});

  finish.close_write();
  EXPECT_EQ(wait_exit(child), 0);
  EXPECT_FALSE(fs::exists(path));  // the holder's release removed it
}

TEST(RunLock, LiveHolderWithoutFlockIsRecognisedByItsPid) {
  ScratchDir dir;
  Pipe finish;
  const pid_t child = spawn([&] {
    finish.close_write();
    finish.receive();
    return 0;
  });
  finish.close_read();
  const fs::path path = run_lock_path(dir.path());
  const std::string text = line(std::to_string(child), current_host_name(), now_secs() - 30000, boot_id());
  write_file(path, text);
  expect_locked(dir.path());
  EXPECT_EQ(read_file(path), text);
  finish.close_write();
  wait_exit(child);
  // The holder is gone now: taken over.
  EXPECT_TRUE(acquire_run_lock(dir.path()).owned());
}

TEST(RunLock, JudgingByBootHostAndAge) {
  const std::string host = current_host_name();
  const std::string boot = boot_id();
  const std::uint64_t now = now_secs();
  struct Case {
    const char* name;
    std::string content;
    std::chrono::seconds file_age;
    bool taken;
  };
  const std::vector<Case> cases{
      {"other boot, live pid 1", line("1", host, now, "another-boot"), std::chrono::seconds(0), true},
      {"other host, 1h", line("1", "elsewhere", now - 3600, boot), std::chrono::seconds(0), false},
      {"other host, 7h", line("1", "elsewhere", now - 7 * 3600, boot), std::chrono::seconds(0), true},
      {"no pid, just written", "garbage\n", std::chrono::seconds(0), false},
      {"no pid, 5 min", "garbage\n", std::chrono::seconds(300), true},
      {"empty file, 1 min (a full disk when it was made)", "", std::chrono::seconds(60), true},
      {"no pid, 7h", "garbage\n", std::chrono::seconds(7 * 3600), true},
      {"empty file, 7h", "", std::chrono::seconds(7 * 3600), true},
      {"not utf-8", "pid=1 \xff\xfe\n", std::chrono::seconds(0), true},
      {"ts=0 falls back to file age, fresh", line("1", "elsewhere", 0, boot), std::chrono::seconds(60), false},
      {"ts=0 falls back to file age, old", line("1", "elsewhere", 0, boot), std::chrono::seconds(7 * 3600), true},
      {"ts in the future", line("1", "elsewhere", now + 100000, boot), std::chrono::seconds(7 * 3600), false},
      {"pid 0 on this host, 7h", line("0", host, now - 7 * 3600, boot), std::chrono::seconds(0), true},
      {"pid 0 on this host, fresh", line("0", host, now, boot), std::chrono::seconds(0), false},
      {"no host, live pid, 7h", line("1", "", now - 7 * 3600, boot), std::chrono::seconds(0), true},
      {"no host, live pid, fresh", line("1", "", now, boot), std::chrono::seconds(0), false},
      {"this very process", line(std::to_string(::getpid()), host, now, boot), std::chrono::seconds(0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path path = run_lock_path(dir.path());
    write_file(path, c.content);
    if (c.file_age.count() > 0) age_file(path, c.file_age);
    if (c.taken) {
      RunLock lock = acquire_run_lock(dir.path());
      EXPECT_TRUE(lock.owned());
      EXPECT_EQ(parse_lock_record(read_file(path))->pid, static_cast<std::uint32_t>(::getpid()));
    } else {
      expect_locked(dir.path());
      EXPECT_EQ(read_file(path), c.content);
    }
  }
}

// A lock whose line cannot be written (a full disk, here a file-size limit
// of nothing) is not left behind to refuse the next run.
TEST(RunLock, ALockThatCouldNotBeWrittenIsNotLeftBehind) {
  ScratchDir dir;
  const pid_t child = spawn([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
    RunLock lock = acquire_run_lock(dir.path());
    return lock.owned() ? 3 : 0;
  });
  EXPECT_EQ(wait_exit(child), 0);
  EXPECT_FALSE(fs::exists(run_lock_path(dir.path())));
  EXPECT_TRUE(acquire_run_lock(dir.path()).owned());
}

TEST(RunLock, UnwritableWorkspaceRunsUnlocked) {
  ScratchDir dir;
  write_file(dir.path() / ".tolvar", "not a directory");
  {
    RunLock lock = acquire_run_lock(dir.path());
    EXPECT_FALSE(lock.owned());
  }
  EXPECT_EQ(read_file(dir.path() / ".tolvar"), "not a directory");
}

TEST(RunLock, ReleaseLeavesAFileThatNamesAnotherProcess) {
  ScratchDir dir;
  RunLock lock = acquire_run_lock(dir.path());
  ASSERT_TRUE(lock.owned());
  const std::string other = line("1", "elsewhere", now_secs(), "b");
  write_file(lock.path(), other);
  lock.release();
  EXPECT_EQ(read_file(run_lock_path(dir.path())), other);
}

TEST(RunLock, ConcurrentTakeoverOfOneStaleLockHasOneWinner) {
  for (int round = 0; round < 3; ++round) {
    ScratchDir dir;
    const pid_t dead = spawn([] { return 0; });
    wait_exit(dead);
    write_file(run_lock_path(dir.path()), line(std::to_string(dead), current_host_name(), now_secs(), boot_id()));

    constexpr int kRacers = 6;
    Pipe results;
    Pipe finish;
    Pipe go;
    std::vector<pid_t> racers;
    for (int i = 0; i < kRacers; ++i) {
      racers.push_back(spawn([&] {
        results.close_read();
        finish.close_write();
        go.close_write();
        go.receive();  // start together
        char outcome = 'e';
        try {
          RunLock lock = acquire_run_lock(dir.path());
          outcome = lock.owned() ? 'o' : 'u';
          results.send(outcome);
          finish.receive();
          lock.release();
        } catch (const AlreadyExistsError&) {
          results.send('l');
        }
        return 0;
      }));
    }
    results.close_write();
    finish.close_read();
    go.close_read();
    go.close_write();  // releases every racer at once
    std::string outcomes;
    for (int i = 0; i < kRacers; ++i) outcomes.push_back(results.receive());
    finish.close_write();
    for (pid_t p : racers) wait_exit(p);
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, std::string(kRacers - 1, 'l') + "o") << "round " << round;
  }
}

}  // namespace
}  // namespace tolvar::agent::state
