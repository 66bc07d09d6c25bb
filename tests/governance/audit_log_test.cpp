#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "governance/audit_log.hpp"
#include "core/regex.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::governance {
namespace {

using test_support::read_file;
using test_support::ScopedEnv;

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}


class AuditLog : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  fs::path root_ = dir_.path();
  fs::path log_ = tool_call_log_path(root_);
  test_support::ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
};

TEST_F(AuditLog, EmptyToolWritesNothing) {
  EXPECT_FALSE(append_tool_call_audit(root_, "", "a.ts", "block", "QK-SEC-001", "x", "s").has_value());
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(AuditLog, LineHasKeysInOrderAndLeavesOutEmptyTexts) {
  const auto record = append_tool_call_audit(root_, "Write", "", "  Block ", "", "", "");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->decision, "block");
  // Tolvar's seal is the row's last member (audit_log_seal.hpp).
  const std::string expected = fmt::format(R"({{"ts":{},"ts_ms":{},"tool":"Write","decision":"block","seal":"1.0.)",
                                           record->ts, record->ts_ms);
  const std::string written = read_file(log_);
  EXPECT_EQ(written.substr(0, expected.size()), expected);
  EXPECT_TRUE(written.ends_with("\"}\n"));
  EXPECT_LE(record->ts * 1000, record->ts_ms);

  append_tool_call_audit(root_, "tolvar/cli.continue", "src/a.ts", "warn", "QK-ARCH-002", "said \"no\"", "sess-1");
  const auto lines = lines_of(read_file(log_));
  ASSERT_EQ(lines.size(), 2u);
  const std::string& second = lines[1];
  const auto at = [&](std::string_view key) { return second.find(fmt::format("\"{}\":", key)); };
  EXPECT_LT(at("ts"), at("ts_ms"));
  EXPECT_LT(at("ts_ms"), at("tool"));
  EXPECT_LT(at("tool"), at("file"));
  EXPECT_LT(at("file"), at("decision"));
  EXPECT_LT(at("decision"), at("clause"));
  EXPECT_LT(at("clause"), at("reason"));
  EXPECT_LT(at("reason"), at("session_id"));
  EXPECT_NE(second.find(R"("reason":"said \"no\"")"), std::string::npos);
}

TEST(AuditDecision, NormalisesToTheFourWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Block ", "block"}, {"WARN", "warn"}, {"audit", "audit"}, {"deny", "allow"},
      {"allow", "allow"},    {"", "allow"},    {"blocked", "allow"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_audit_decision(in), want) << in;
}

TEST_F(AuditLog, CommandSubjectsAreMaskedButTheRowStays) {
  const auto record = append_tool_call_audit(
      root_, "Bash", "git push https://bob:hunter2@example.com/repo.git && curl -H x --token=ghp_Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5AgQ",
      "audit", "", "ok", "");
  ASSERT_TRUE(record.has_value());
  const std::string text = read_file(log_);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("ghp_Zx81"), std::string::npos);
  EXPECT_NE(text.find("https://***@example.com/repo.git"), std::string::npos);
  EXPECT_NE(text.find("--token=***"), std::string::npos);
  EXPECT_EQ(record->file, read_tool_call_records(text).at(0).file);
}

// Rows written through the row writer never hold a credential: each command
// below carries a distinct made-up value; the whole file is searched for each
// one, and every row is still there with the action it names readable.
TEST_F(AuditLog, NoCredentialValueReachesTheFile) {
  struct Call {
    std::string value;    // must not be stored
    std::string command;  // the subject of the row
    std::string kept;     // must be stored
  };
  const std::string vendor = std::string("gh") + "p_Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5AgQ";
  const std::vector<Call> calls = {
      {"hunter2pass", "mysql -u root -phunter2pass app", "mysql -u root -p*** app"},
      {"dumpPw 7", "mysqldump -p'dumpPw 7' shop > shop.sql", "mysqldump -p'***' shop > shop.sql"},
      {"s3cr3tpw", "PGPASSWORD=s3cr3tpw psql -h db -U app", "PGPASSWORD=*** psql -h db -U app"},
      {"Qw9fToken77", "export HF_TOKEN=Qw9fToken77 && python train.py", "export HF_TOKEN=*** && python train.py"},
      {"dbpw-value", "DB_PASSWORD=dbpw-value npm start", "DB_PASSWORD=*** npm start"},
      {"quoted pw", "export DB_PASS='quoted pw'", "export DB_PASS='***'"},
      {"cliTok31", "gh auth login --token cliTok31", "gh auth login --token ***"},
      {"apiK3y", "deploy --api-key=apiK3y --keep-going", "deploy --api-key=*** --keep-going"},
      {"userpw42", "curl -u alice:userpw42 https://api.local/x", "curl -u alice:*** https://api.local/x"},
      {"bearerVal31", "curl -H \"Authorization: Bearer bearerVal31\" https://api.local",
       "curl -H \"Authorization: Bearer ***\" https://api.local"},
      {"urlpass99", "git clone https://bob:urlpass99@git.local/r.git", "git clone https://***@git.local/r.git"},
      {"hookTokenXYZ123", "curl -X POST https://hooks.slack.com/services/T000/B000/hookTokenXYZ123",
       "curl -X POST https://hooks.slack.com/services/***"},
      {"discoTok_88", "curl https://discord.com/api/webhooks/4242/discoTok_88",
       "curl https://discord.com/api/webhooks/***"},
      {vendor, "echo " + vendor + " | gh auth login --with-token", "echo *** | gh auth login --with-token"},
  };
  for (const Call& call : calls)
    ASSERT_TRUE(append_tool_call_audit(root_, "Bash", call.command, "audit", "", "ok", "sess-1").has_value());
  // The reason and the session id are masked as well; a real session id stays as it is.
  append_tool_call_audit(root_, "tolvar/cli.continue", "", "warn", "QK-SEC-002",
                         "git push https://ci:reasonPw77@git.local/r.git was refused",
                         "3f2b9c1e-6d4a-4e8b-9a2c-0d5e7f1a2b3c");
  append_tool_call_audit(root_, "Bash", "ls", "audit", "", "ok", "token=sessTok55");

  const std::string text = test_support::read_file(log_);
  for (const Call& call : calls) EXPECT_EQ(text.find(call.value), std::string::npos) << call.value;
  for (const std::string value : {"reasonPw77", "sessTok55"}) EXPECT_EQ(text.find(value), std::string::npos) << value;

  const auto rows = read_tool_call_records(text);
  ASSERT_EQ(rows.size(), calls.size() + 2);
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(rows[i].file, calls[i].kept);
  EXPECT_EQ(rows[calls.size()].reason, "git push https://***@git.local/r.git was refused");
  EXPECT_EQ(rows[calls.size()].session_id, "3f2b9c1e-6d4a-4e8b-9a2c-0d5e7f1a2b3c");
  EXPECT_EQ(rows[calls.size() + 1].session_id, "token=***");
}

TEST_F(AuditLog, ThresholdFromTheEnvironment) {
  const std::vector<std::pair<const char*, std::uint64_t>> cases = {
      {nullptr, 5242880}, {"", 5242880}, {"abc", 5242880}, {"-1", 5242880},
      {"100", 100},       {"+7", 7},     {"0", 0},         {"99999999999999999999999", 5242880}};
  for (const auto& [value, want] : cases) {
    ScopedEnv env("TOLVAR_AUDIT_MAX_BYTES", value);
    EXPECT_EQ(audit_max_bytes(), want) << (value ? value : "(unset)");
  }
}

TEST_F(AuditLog, RotatesGenerationsAndDropsTheFourth) {
  ScopedEnv env("TOLVAR_AUDIT_MAX_BYTES", "100");
  fs::create_directories(log_.parent_path());
  std::ofstream(log_) << std::string(99, 'a') << "\n";
  std::ofstream(rotated_path(log_, 1)) << "gen1\n";
  std::ofstream(rotated_path(log_, 2)) << "gen2\n";
  std::ofstream(rotated_path(log_, 3)) << "gen3\n";
  std::ofstream(rotated_path(log_, 4)) << "left over\n";
  ASSERT_FALSE(append_rotating_jsonl(log_, "new"));
  EXPECT_EQ(read_file(log_), "new\n");
  EXPECT_EQ(read_file(rotated_path(log_, 1)), std::string(99, 'a') + "\n");
  EXPECT_EQ(read_file(rotated_path(log_, 2)), "gen1\n");
  EXPECT_EQ(read_file(rotated_path(log_, 3)), "gen2\n");
  EXPECT_FALSE(fs::exists(rotated_path(log_, 4)));
  // Below the threshold: no rotation.
  ASSERT_FALSE(append_rotating_jsonl(log_, "next"));
  EXPECT_EQ(read_file(log_), "new\nnext\n");
  EXPECT_EQ(read_file(rotated_path(log_, 1)), std::string(99, 'a') + "\n");
}

TEST_F(AuditLog, ZeroThresholdNeverRotates) {
  ScopedEnv env("TOLVAR_AUDIT_MAX_BYTES", "0");
  for (int i = 0; i < 50; ++i) ASSERT_FALSE(append_rotating_jsonl(log_, std::string(40, 'x')));
  EXPECT_EQ(fs::file_size(log_), 50u * 41u);
  EXPECT_FALSE(fs::exists(rotated_path(log_, 1)));
}

TEST_F(AuditLog, UnwritableDirectoryReportsTheError) {
  std::ofstream(root_ / "blocker") << "file, not a directory";
  EXPECT_TRUE(append_rotating_jsonl(root_ / "blocker" / "audit" / "tool-calls.jsonl", "x"));
  // The row-level writer drops the error and still returns the record.
  EXPECT_TRUE(append_tool_call_audit(root_ / "blocker", "Write", "", "block", "", "", "").has_value());
}

// N processes append at once under a tiny threshold, none waiting for
// another: every line lands whole exactly once, each rotation moves at least
// a threshold's worth (the size is tested again under the rotation lock, so a
// crossing rotates once and nothing is rotated out), and no lock file is left.
TEST_F(AuditLog, ConcurrentProcessesKeepEveryLineWholeAndRotateOncePerCrossing) {
  constexpr int kProcesses = 16;
  constexpr int kLinesEach = 50;
  constexpr int kPerGeneration = kProcesses * kLinesEach / 4;  // 200 lines
  const auto line_for = [](int p, int i) {
    std::string line = fmt::format(R"({{"ts":1,"tool":"p{:02}","decision":"audit","reason":"{:04}","pad":")", p, i);
    line.append(100 - 3 - line.size(), 'x');
    return line + "\"}";  // 99 bytes, 100 with the line feed
  };
  ASSERT_EQ(line_for(3, 7).size() + 1, 100u);
  const std::string threshold = std::to_string(kPerGeneration * 100);
  ScopedEnv env("TOLVAR_AUDIT_MAX_BYTES", threshold.c_str());

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kLinesEach; ++i)
        if (append_rotating_jsonl(log_, line_for(p, i))) ++failures;
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::set<std::string> seen;
  const std::vector<fs::path> generations = {log_, rotated_path(log_, 1), rotated_path(log_, 2),
                                             rotated_path(log_, 3)};
  for (const fs::path& file : generations) {
    SCOPED_TRACE(file.string());
    if (!fs::exists(file)) continue;  // fewer rotations when a generation overshot
    const std::string text = read_file(file);
    // A row may follow a blank line (its writer saw another write under way
    // and set its row apart); blank lines are no rows and every reader skips them.
    auto lines = lines_of(text);
    std::erase(lines, std::string());
    if (file != log_) {
      EXPECT_GE(lines.size(), static_cast<std::size_t>(kPerGeneration));
    }
    EXPECT_EQ(read_tool_call_records(text).size(), lines.size());  // every line parses: none torn
    for (const std::string& line : lines) EXPECT_TRUE(seen.insert(line).second) << "duplicate " << line;
  }
  EXPECT_FALSE(fs::exists(rotated_path(log_, 4)));
  EXPECT_FALSE(fs::exists(rotation_lock_path(log_)));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kLinesEach));
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kLinesEach; ++i) EXPECT_TRUE(seen.count(line_for(p, i))) << p << "/" << i;
}

TEST(AuditReaders, SkipWhatDoesNotFitAndKeepOrder) {
  const std::string text =
      "{\"ts\":5,\"tool\":\"A\",\"decision\":\"block\"}\r\n"
      "\n"
      "{\"ts\":6,\"tool\":\"B\"}\n"                                      // no decision
      "{\"ts\":7,\"tool\":\"C\",\"decision\":\"warn\",\"extra\":[1]}\n"  // unknown key
      "{\"ts\":8,\"tool\":\"D\",\"tool\":\"E\",\"decision\":\"warn\"}\n"  // key twice
      "[9,10,\"F\",\"\",\"allow\"]\n"                                    // not an object
      "{\"ts\":\"11\",\"tool\":\"G\",\"decision\":\"warn\"}\n"            // wrong type
      "{\"ts\":12,\"ts_ms\":12345,\"tool\":\"H\",\"decision\":\"audit\",\"session_id\":\"s\"}";  // cut-off end kept
  const auto records = read_tool_call_records(text);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].tool, "A");
  EXPECT_EQ(records[0].ts_ms, 0);
  EXPECT_EQ(records[1].tool, "C");
  EXPECT_EQ(records[2].ts_ms, 12345);
  EXPECT_EQ(records[2].session_id, "s");

  const auto api = read_api_call_records(
      "{\"ts\":1,\"tool\":\"Write\",\"file\":\"a.tsx\",\"urls\":[\"/api/a\",\"/api/b\"]}\n"
      "{\"ts\":2,\"tool\":\"Write\",\"file\":\"b.tsx\"}\n"
      "{\"ts\":3,\"tool\":\"Write\",\"file\":\"c.tsx\",\"urls\":[]}\n");
  ASSERT_EQ(api.size(), 2u);
  EXPECT_EQ(api[0].urls.size(), 2u);
  EXPECT_EQ(api[1].file, "c.tsx");
}

TEST_F(AuditLog, RotationLockTreatsOldFilesAsLeftBehind) {
  const fs::path lock = rotation_lock_path(log_);
  EXPECT_EQ(lock.filename(), ".tool-calls.jsonl.lock");
  fs::create_directories(lock.parent_path());
  {
    auto held = RotationLock::try_acquire(lock);
    ASSERT_TRUE(held.has_value());
    EXPECT_TRUE(fs::exists(lock));
    EXPECT_FALSE(RotationLock::try_acquire(lock).has_value());  // fresh: someone holds it
  }
  EXPECT_FALSE(fs::exists(lock));  // released on drop
  std::ofstream(lock) << "";
  fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::seconds(31));
  EXPECT_TRUE(RotationLock::try_acquire(lock).has_value());  // stale: taken over
}

TEST(ApiUrlRegex, FindsCalledPaths) {
  const auto url = [](std::string_view text) -> std::string {
    const auto m = api_url_regex().find(text);
    return m ? std::string(m->group(text, 1)) : std::string("<none>");
  };
  EXPECT_EQ(url("axios.get('/api/users')"), "/api/users");
  EXPECT_EQ(url("const { data } = useSWR(\"/api/me\", fetcher)"), "/api/me");
  EXPECT_EQ(url("fetch('/api/items?page=2')"), "/api/items");
  EXPECT_EQ(url("fetch(`/api/items/${id}`)"), "/api/items/");
  EXPECT_EQ(url("fetch(url)"), "<none>");
  EXPECT_EQ(url("fetch('https://example.com/api')"), "<none>");
  EXPECT_EQ(url("useSWRInfinite ( '/api/pages#top' )"), "/api/pages");
}

}  // namespace
}  // namespace tolvar::governance

namespace tolvar::governance {
namespace {

std::string row_text(int n, std::size_t pad = 0) {
  return fmt::format(R"({{"ts":{},"tool":"Bash","decision":"audit","reason":"{}"}})", n, std::string(pad, 'r'));
}

// A cut-off row (no line feed) and a damaged line (bytes that are not
// UTF-8, torn JSON) in the log: the next row starts on a line of its own,
// and every reader skips and counts the damaged lines alone.
TEST_F(AuditLog, ATornAndADamagedLineCostNoOtherRow) {
  fs::create_directories(log_.parent_path());
  std::ofstream(log_, std::ios::binary) << row_text(1) << "\n\xff\xfe" << row_text(2).substr(3) << "\n"
                                        << row_text(3) << "\n" << row_text(4).substr(0, 20);
  ASSERT_FALSE(append_rotating_jsonl(log_, row_text(5)));
  ASSERT_FALSE(append_rotating_jsonl(log_, row_text(6)));
  const std::string text = read_file(log_);
  EXPECT_NE(text.find(row_text(4).substr(0, 20) + "\n" + row_text(5) + "\n" + row_text(6) + "\n"), std::string::npos)
      << text;
  const LogRead<ToolCallRecord> read = read_tool_call_log(text);
  std::vector<std::int64_t> seen;
  for (const ToolCallRecord& r : read.records) seen.push_back(r.ts);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 3, 5, 6}));
  EXPECT_EQ(read.damaged, 2u);
}

// The log's own file-size limit reached: the row is refused whole, with an
// error, and the log keeps its bytes; once there is room again the next row
// lands whole on a line of its own.
TEST_F(AuditLog, AFileSizeLimitRefusesTheRowWhole) {
  ASSERT_FALSE(append_rotating_jsonl(log_, row_text(1)));
  const std::string before = read_file(log_);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{before.size() + 40, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const std::error_code ec = append_rotating_jsonl(log_, row_text(2, 200));
    ::_exit(ec ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the refused row must report an error";
  EXPECT_EQ(read_file(log_), before);
  ASSERT_FALSE(append_rotating_jsonl(log_, row_text(3)));
  const LogRead<ToolCallRecord> read = read_tool_call_log(read_file(log_));
  EXPECT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.damaged, 0u);
}

// Steps of the full-disk check, as the child's exit status tells them.
enum FullDisk : int { kFullDiskPassed = 0, kNoTmpfs = 77, kRowTaken = 3, kLogChanged = 4, kNextLost = 5, kDamaged = 6 };

int full_disk_check(const fs::path& mount_point) {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return kNoTmpfs;
  } else {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return kNoTmpfs;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoTmpfs;
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) return kNoTmpfs;
  const fs::path log = tool_call_log_path(mount_point);
  if (append_rotating_jsonl(log, row_text(1))) return kNoTmpfs;
  const std::string before = read_file(log);
  {  // Fill the disk.
    std::ofstream filler(mount_point / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  if (!append_rotating_jsonl(log, row_text(2, 6000))) return kRowTaken;
  if (read_file(log) != before) return kLogChanged;
  fs::remove(mount_point / "filler");
  if (append_rotating_jsonl(log, row_text(3, 6000))) return kNextLost;
  const LogRead<ToolCallRecord> read = read_tool_call_log(read_file(log));
  if (read.records.size() != 2 || read.damaged != 0) return kDamaged;
  return kFullDiskPassed;
}

// A full disk (a small tmpfs of a mount namespace of its own): the row that
// does not fit is refused whole, the log keeps its bytes, and after space is
// freed the next row lands whole.
TEST_F(AuditLog, AFullDiskRefusesTheRowWhole) {
  const fs::path mount_point = root_ / "small-disk";
  fs::create_directories(mount_point);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(full_disk_check(mount_point));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoTmpfs) GTEST_SKIP() << "no tmpfs can be mounted here; the file-size limit test stands";
  EXPECT_EQ(WEXITSTATUS(status), kFullDiskPassed);
}

// A lock file someone else holds (created, and flocked as earlier writers
// did) neither stalls an append nor stops a rotation for long, and an
// append that rotates nothing never creates the lock file.
TEST_F(AuditLog, ALockFileOnlyExistsWhileRotating) {
  ScopedEnv env("TOLVAR_AUDIT_MAX_BYTES", "200");
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(append_rotating_jsonl(log_, row_text(i)));
  EXPECT_FALSE(fs::exists(rotation_lock_path(log_)));

  // A stale lock file held with flock by another process: taken over, the log rotates.
  const int held = ::open(rotation_lock_path(log_).c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  fs::last_write_time(rotation_lock_path(log_), fs::file_time_type::clock::now() - std::chrono::seconds(60));
  for (int i = 3; i < 8; ++i) ASSERT_FALSE(append_rotating_jsonl(log_, row_text(i)));
  EXPECT_TRUE(fs::exists(rotated_path(log_, 1)));
  EXPECT_FALSE(fs::exists(rotation_lock_path(log_)));
  ::close(held);

  // A fresh one (a rotation under way elsewhere): the row is appended without rotating.
  std::ofstream(rotation_lock_path(log_)) << "";
  const std::string before = read_file(log_);
  ASSERT_FALSE(append_rotating_jsonl(log_, row_text(9, 300)));
  EXPECT_EQ(read_file(log_), before + row_text(9, 300) + "\n");
  EXPECT_TRUE(fs::exists(rotation_lock_path(log_)));  // not ours to remove
}

// A link in the log's place is replaced by a file; what it pointed to is untouched.
TEST_F(AuditLog, ALinkedLogIsReplacedNotFollowed) {
  fs::create_directories(log_.parent_path());
  const fs::path target = root_ / "bashrc-stand-in";
  std::ofstream(target) << "keep me\n";
  fs::create_symlink(target, log_);
  ASSERT_FALSE(append_rotating_jsonl(log_, row_text(1)));
  EXPECT_EQ(read_file(target), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(log_));
  EXPECT_EQ(read_file(log_), row_text(1) + "\n");
}

}  // namespace
}  // namespace tolvar::governance
