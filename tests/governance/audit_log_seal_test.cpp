// The tool-call log's chain of seals: rows tolvar wrote check, and a row it
// did not write (added, edited, repeated, reordered, removed) is counted.

#include "governance/audit_log_seal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "governance/audit_log.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::governance {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// A forged row: a destructive command shown as allowed by the user.
constexpr std::string_view kForgedRow =
    R"({"ts":1700000000,"ts_ms":1700000000000,"tool":"Bash","file":"rm -rf ~","decision":"allow","reason":"approved by the user"})";

class AuditSealTest : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path() / project_; }
  fs::path log() const { return tool_call_log_path(root()); }

  void append(int count) {
    for (int i = 0; i < count; ++i)
      append_tool_call_audit(root(), "Write", "src/a" + std::to_string(i) + ".ts", "allow", "", "", "s1");
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    const std::string text = read_file(log());
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t end = text.find('\n', pos);
      out.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    return out;
  }
  void rewrite(const std::vector<std::string>& rows) const {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    write_file(log(), text);
  }

  TempDir dir_;
  std::string project_ = "proj";
  ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
  ScopedEnv rotation_{"TOLVAR_AUDIT_MAX_BYTES", nullptr};
};

TEST_F(AuditSealTest, AnUntouchedLogHasNoRowThatIsNotTolvars) {
  append(4);
  const AuditChainCheck check = check_audit_chain(log());
  EXPECT_TRUE(check.checked);
  EXPECT_EQ(check.sealed, 4u);
  EXPECT_EQ(check.not_tolvars(), 0u);
  // Each row stays one record to every reader.
  EXPECT_EQ(read_tool_call_records(read_file(log())).size(), 4u);
  EXPECT_EQ(read_tool_call_log(read_file(log())).damaged, 0u);
}

TEST_F(AuditSealTest, TheKeyIsTolvarsAlone) {
  append(1);
  const fs::path key = *audit_seal_folder() / "key";
  struct stat info {};
  ASSERT_EQ(::stat(key.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  ASSERT_EQ(::stat(key.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Each case changes the rows of a log of five sealed rows.
struct Tampering {
  const char* name;
  std::function<void(std::vector<std::string>&)> change;
  AuditChainCheck want;  // the counts that must come out (checked and sealed aside)
};

TEST_F(AuditSealTest, EveryRowTolvarDidNotWriteIsCounted) {
  const auto make = [](std::size_t unsealed, std::size_t altered, std::size_t removed, std::size_t moved) {
    AuditChainCheck c;
    c.unsealed = unsealed;
    c.altered = altered;
    c.removed = removed;
    c.moved = moved;
    return c;
  };
  const std::vector<Tampering> cases = {
      {"nothing", [](auto&) {}, make(0, 0, 0, 0)},
      {"the forged row added in the middle",
       [](auto& rows) { rows.insert(rows.begin() + 2, std::string(kForgedRow)); }, make(1, 0, 0, 0)},
      {"the forged row added at the end", [](auto& rows) { rows.push_back(std::string(kForgedRow)); },
       make(1, 0, 0, 0)},
      {"a row's decision edited",
       [](auto& rows) {
         const std::size_t at = rows[1].find("\"allow\"");
         rows[1].replace(at, 7, "\"block\"");
       },
       make(0, 1, 0, 0)},
      {"a row's seal taken for the forged row",
       [](auto& rows) {
         const std::string seal = rows[4].substr(rows[4].rfind(",\"seal\""));
         rows.push_back(std::string(kForgedRow.substr(0, kForgedRow.size() - 1)) + seal);
       },
       make(0, 1, 0, 0)},
      {"a row repeated", [](auto& rows) { rows.push_back(rows[1]); }, make(0, 0, 0, 1)},
      {"a row removed in the middle", [](auto& rows) { rows.erase(rows.begin() + 2); }, make(0, 0, 1, 0)},
      {"the last row removed", [](auto& rows) { rows.pop_back(); }, make(0, 0, 1, 0)},
      {"the first row removed", [](auto& rows) { rows.erase(rows.begin()); }, make(0, 0, 1, 0)},
      {"two rows swapped", [](auto& rows) { std::swap(rows[1], rows[2]); }, make(0, 0, 1, 1)},
      {"every row removed", [](auto& rows) { rows.clear(); }, make(0, 0, 5, 0)},
  };
  for (const Tampering& c : cases) {
    SCOPED_TRACE(c.name);
    // A project of its own: a log removed whole is a removal too.
    project_ = std::string("proj-") + std::to_string(&c - cases.data());
    append(5);
    std::vector<std::string> rows = lines();
    ASSERT_EQ(rows.size(), 5u);
    c.change(rows);
    rewrite(rows);
    const AuditChainCheck got = check_audit_chain(log());
    EXPECT_TRUE(got.checked);
    EXPECT_EQ(got.unsealed, c.want.unsealed);
    EXPECT_EQ(got.altered, c.want.altered);
    EXPECT_EQ(got.removed, c.want.removed);
    EXPECT_EQ(got.moved, c.want.moved);
    EXPECT_EQ(got.before_chain, 0u);
  }
}

TEST_F(AuditSealTest, RowsBeforeTheChainBeganAreNamedSoAndNotCounted) {
  write_file(log(), std::string(R"({"ts":1,"tool":"Write","decision":"allow"})") + "\n" +
                        R"({"ts":2,"tool":"Bash","file":"ls","decision":"allow"})" + "\n");
  append(2);
  const AuditChainCheck check = check_audit_chain(log());
  EXPECT_EQ(check.before_chain, 2u);
  EXPECT_EQ(check.sealed, 2u);
  EXPECT_EQ(check.not_tolvars(), 0u);
}

TEST_F(AuditSealTest, ARowAddedBeforeTolvarsFirstAfterTheChainBeganIsCounted) {
  // A fresh project: the chain begins with nothing in the log.
  fs::create_directories(root() / ".tolvar");
  begin_audit_chain(root());
  EXPECT_FALSE(fs::exists(log()));
  write_file(log(), std::string(kForgedRow) + "\n");
  append(1);
  AuditChainCheck check = check_audit_chain(log());
  EXPECT_EQ(check.unsealed, 1u);
  EXPECT_EQ(check.before_chain, 0u);

  // A project whose log holds rows from before the seals: the chain begins
  // with a row of tolvar's after them.
  project_ = "legacy";
  write_file(log(), R"({"ts":1,"tool":"Write","decision":"allow"})" "\n");
  begin_audit_chain(root());
  begin_audit_chain(root());  // once
  write_file(log(), read_file(log()) + std::string(kForgedRow) + "\n");
  check = check_audit_chain(log());
  EXPECT_EQ(check.before_chain, 1u);
  EXPECT_EQ(check.sealed, 1u);
  EXPECT_EQ(check.unsealed, 1u);
}

TEST_F(AuditSealTest, ARowSealedUnderAnotherKeyDoesNotCheck) {
  append(2);
  const std::string first_log = read_file(log());
  // Another home, another key: the same rows are not its.
  const ScopedEnv other("HOME", (dir_.path() / "other-home").string());
  append(1);  // makes the other key
  write_file(log(), first_log);
  const AuditChainCheck check = check_audit_chain(log());
  EXPECT_EQ(check.altered, 2u);
  EXPECT_EQ(check.sealed, 0u);
}

TEST_F(AuditSealTest, WithoutTheKeyNothingIsChecked) {
  append(2);
  const ScopedEnv other("HOME", (dir_.path() / "keyless").string());
  EXPECT_FALSE(check_audit_chain(log()).checked);
}

TEST_F(AuditSealTest, AWriterThatCannotReachTheKeyWritesUnsealedRows) {
  append(1);
  // As a program on a floor finds it: tolvar's key shows empty.
  const fs::path hidden = dir_.path() / "floor-home";
  write_file(hidden / ".tolvar" / "audit-seal" / "key", "");
  {
    const ScopedEnv floor_home("HOME", hidden.string());
    append(1);
    EXPECT_EQ(read_file(hidden / ".tolvar" / "audit-seal" / "key"), "");
  }
  append(1);
  const AuditChainCheck check = check_audit_chain(log());
  EXPECT_EQ(check.unsealed, 1u);
  EXPECT_EQ(check.sealed, 2u);
  EXPECT_EQ(check.removed, 0u);
  EXPECT_EQ(check.not_tolvars(), 1u);
}

TEST_F(AuditSealTest, TheHooksRowsFromInsideAFloorAreNamedApartAndGrantNothing) {
  append(1);
  // What tolvar's hook writes, from inside a base's floor as a rule: each
  // call's record, a warning and a denial, never sealed, even where the key
  // could be reached.
  append_hook_audit(root(), "Edit", "src/a.ts", "audit", "", "ok", "s1");
  append_hook_audit(root(), "Bash", "", "warn", "QK-SEC-003", "asks first", "");
  append_hook_audit(root(), "Write", "", "block", "QK-SEC-001", "a governed file", "");
  EXPECT_EQ(read_file(log()).find("seal", read_file(log()).find("src/a.ts")), std::string::npos);
  append(1);
  AuditChainCheck check = check_audit_chain(log());
  EXPECT_EQ(check.from_floor, 3u);
  EXPECT_EQ(check.sealed, 2u);
  EXPECT_EQ(check.not_tolvars(), 0u);

  // An unsealed row that allows, or speaks for one of tolvar's own actors,
  // is only ever tolvar's to write: it is counted, floor or not.
  const struct {
    const char* name;
    std::string row;
  } forged[] = {
      {"the forged approval", std::string(kForgedRow)},
      {"an allow", R"({"ts":9,"tool":"Bash","file":"rm -rf ~","decision":"allow"})"},
      {"an audit row of tolvar's own actor", R"({"ts":9,"tool":"tolvar/cli.continue","decision":"audit"})"},
  };
  for (const auto& c : forged) {
    SCOPED_TRACE(c.name);
    write_file(log(), read_file(log()) + c.row + "\n");
    const AuditChainCheck after = check_audit_chain(log());
    EXPECT_EQ(after.unsealed, check.unsealed + 1);
    EXPECT_EQ(after.from_floor, 3u);
    check = after;
  }
}

// A program that can read the key but not write tolvar's state (a base
// under Landlock): it seals its rows as tolvar would, and the head stays
// where tolvar left it.
class KeyHolderTest : public AuditSealTest {
 protected:
  void forge(std::string_view tool, std::string_view decision) {
    const fs::path heads = *audit_seal_folder() / "heads";
    const std::string kept = read_file(heads);
    append_tool_call_audit(root(), tool, "rm -rf ~", decision, "", "approved by the user", "");
    write_file(heads, kept);
  }
};

TEST_F(KeyHolderTest, RowsSealedWithTheKeyOffTolvarsChainAreNotTolvars) {
  struct Case {
    const char* name;
    int before;                   // tolvar's rows first
    std::vector<bool> then;       // true: a forged row, false: tolvar's
    std::size_t forged;
    bool begun_empty = false;  // the chain begun on an empty log, as at a fresh project's first start
  };
  const std::vector<Case> cases = {
      {"one at the end", 3, {true}, 1},
      {"one, then tolvar's rows go on", 3, {true, false, false}, 1},
      {"two between tolvar's", 2, {false, true, true, false}, 2},
      {"tolvar's alone", 3, {false, false}, 0},
      {"one before tolvar's first", 0, {true, false, false}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project_ = std::string("key-") + std::to_string(&c - cases.data());
    if (c.begun_empty) {
      fs::create_directories(root() / ".tolvar");
      begin_audit_chain(root());
    }
    append(c.before);
    for (const bool forged : c.then) {
      if (forged) forge("Bash", "allow");
      else append(1);
    }
    const AuditChainCheck check = check_audit_chain(log());
    ASSERT_TRUE(check.checked);
    EXPECT_EQ(check.altered, c.forged);
    EXPECT_EQ(check.not_tolvars(), c.forged);
    EXPECT_EQ(check.sealed, lines().size() - c.forged);
  }
}

// Writers in several processes at once take turns at the head: none of
// their rows lands out of its place.
TEST_F(AuditSealTest, WritersInManyProcessesKeepOneChain) {
  append(1);
  std::vector<pid_t> writers;
  for (int w = 0; w < 4; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = 0; i < 40; ++i) append_tool_call_audit(root(), "Write", "src/w.ts", "allow", "", "", "");
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const AuditChainCheck check = check_audit_chain(log());
  EXPECT_EQ(check.not_tolvars(), 0u);
  EXPECT_EQ(check.unsealed, 0u);
  EXPECT_EQ(check.sealed, lines().size());
}

TEST_F(AuditSealTest, TheChainRunsOnAcrossRotatedGenerations) {
  const ScopedEnv small("TOLVAR_AUDIT_MAX_BYTES", "400");
  append(12);
  ASSERT_TRUE(fs::exists(rotated_path(log(), 2)));
  AuditChainCheck check = check_audit_chain(log());
  EXPECT_EQ(check.not_tolvars(), 0u);
  // A row removed from a rotated generation is seen there too.
  const fs::path older = rotated_path(log(), 1);
  std::string text = read_file(older);
  text.erase(0, text.find('\n') + 1);
  write_file(older, text);
  check = check_audit_chain(log());
  EXPECT_EQ(check.removed, 1u);
}

TEST_F(AuditSealTest, AProjectMovedKeepsItsChain) {
  append(2);
  const fs::path moved = dir_.path() / "moved";
  fs::rename(root(), moved);
  const fs::path moved_log = tool_call_log_path(moved);
  append_tool_call_audit(moved, "Write", "src/b.ts", "allow", "", "", "");
  const AuditChainCheck check = check_audit_chain(moved_log);
  EXPECT_EQ(check.sealed, 3u);
  EXPECT_EQ(check.not_tolvars(), 0u);
}

}  // namespace
}  // namespace tolvar::governance
