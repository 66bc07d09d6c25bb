/*
 * Writes verification outcomes to the log below a temporary project root and checks what comes
 * back, either as raw JSON lines or through the log's own readers. The first tests fix the text of
 * a row and the one status each row yields, for new and old rows alike. The next ones cover how
 * rows are grouped into runs, by id or by timestamp, and which run is the latest. The last ones
 * cover an append that cannot be done: the append functions throw, while the real-source check
 * swallows the error. Most outcomes start from one shared failed lint step and change a field or
 * two.
 */
#include "agent/quality/verify_log.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/time.hpp"
#include "i18n/catalog.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// std::getline drops the newline and adds no empty item after a final one, so "a\nb\n" gives two
// lines. A blank line between rows would still count, and the size checks would catch it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A step that ran and failed. Its output holds a newline, quotes and a non-ASCII letter, so that
// the exact-row test covers escaping; a value changed here must be changed in that expected row
// too.
VerifyOutcome lint_failure() {
  VerifyOutcome o;
  o.project_kind = ProjectKind::Node;
  o.step = "lint";
  o.command = "npm run lint";
  o.stdout_text = "caf\xC3\xA9";
  o.stderr_text = "err\n\"x\"";
  o.duration_ms = 12;
  o.exit_code = 3;
  o.passed = false;
  o.skipped = false;
  return o;
}

TEST(VerifyLog, ARowIsOneCompactLineWithItsKeysInByteOrder) {
  TempDir root;
  append_verify_record(root.path(), "quality", lint_failure(), "2024-05-01T10:20:30Z");
  // The whole file is compared, so spacing, key order and the single final newline all count. The
  // newline inside stderr must appear escaped, or one row would spread over two lines. A row
  // appended by itself has no `run` key.
  EXPECT_EQ(read_file(root.path() / ".tolvar" / "audit" / "verify.jsonl"),
            "{\"command\":\"npm run lint\",\"duration_ms\":12,\"exit_code\":3,\"passed\":false,\"phase\":\"quality\","
            "\"project_kind\":\"node\",\"skipped\":false,\"status\":\"failed\",\"stderr\":\"err\\n\\\"x\\\"\",\"stdout\":\"caf\xC3\xA9\","
            "\"step\":\"lint\",\"timestamp\":\"2024-05-01T10:20:30Z\"}\n");
}

TEST(VerifyLog, TheFirstAppendCreatesTheLogAndLaterOnesAddALineEach) {
  TempDir root;
  VerifyOutcome skipped = skipped_step_output(ProjectKind::Rust, "fmt", "cargo fmt --check --quiet", "why");
  append_verify_record(root.path(), "verify", lint_failure(), "2024-05-01T10:20:30Z");
  append_verify_record(root.path(), "verify", skipped, "2024-05-01T10:20:31Z");
  const auto lines = lines_of(read_file(verify_log_path(root.path())));
  ASSERT_EQ(lines.size(), 2U);
  const auto second = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(second["step"], "fmt");
  EXPECT_EQ(second["project_kind"], "rust");
  EXPECT_EQ(second["exit_code"], -1);
  // A step that did not run is never written as a pass.
  EXPECT_EQ(second["passed"], false);
  EXPECT_EQ(second["skipped"], true);
  EXPECT_EQ(second["status"], "not_checked");
  EXPECT_EQ(second["stderr"], "skipped: why");
  EXPECT_EQ(second["timestamp"], "2024-05-01T10:20:31Z");
}

// One decision, whether the row was just written or read back from a log an
// older tolvar wrote (flags only, where a skip said `passed: true` as well).
TEST(VerifyLog, EveryRowGivesOneStatusWrittenOrReadBack) {
  // Both fields change together, so the copy is a consistent pass: exit code 0 with `passed` set.
  VerifyOutcome ran_passed = lint_failure();
  ran_passed.passed = true;
  ran_passed.exit_code = 0;
  struct Case {
    const char* name;
    std::string line;
    StepStatus status;
  };
  // Builds the row text without touching the disk, so fresh rows and the handwritten old ones go
  // through the same parser below.
  const auto written = [](const VerifyOutcome& o) { return verify_row("verify", o, "2024-05-01T10:20:30Z"); };
  const std::vector<Case> cases{
      {"tool missing", written(from_spawn_error(ProjectKind::Node, "typecheck", "tsc --noEmit", "tsc not found on PATH",
                                                0, true)),
       StepStatus::NotChecked},
      {"not run after a failed install",
       written(skipped_step_output(ProjectKind::Node, "test", "npm test", "dependency install failed")),
       StepStatus::NotChecked},
      {"ran and passed", written(ran_passed), StepStatus::Passed},
      {"ran and failed", written(lint_failure()), StepStatus::Failed},
      {"old row, skipped and passed", R"({"step":"typecheck","passed":true,"skipped":true,"timestamp":"t"})",
       StepStatus::NotChecked},
      {"old row, passed", R"({"step":"test","passed":true,"skipped":false,"timestamp":"t"})", StepStatus::Passed},
      {"old row, failed", R"({"step":"test","passed":false,"skipped":false,"timestamp":"t"})", StepStatus::Failed},
      // The word decides over flags that say otherwise.
      {"status word over flags", R"({"step":"test","passed":true,"skipped":false,"status":"not_checked"})",
       StepStatus::NotChecked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<VerifyRecord> rows = parse_verify_log(c.line);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].status(), c.status);
    // An unchecked step counts neither as a pass nor as a failure: failed() is true for Failed
    // alone.
    EXPECT_EQ(rows[0].failed(), c.status == StepStatus::Failed);
    // Two cases carry `passed: true` in their text and still end as NotChecked. The parser has to
    // clear the flag, so that code reading only `passed` does not count them.
    if (c.status == StepStatus::NotChecked) {
      EXPECT_FALSE(rows[0].passed);
    }
  }
  // A status word this build does not know spoils the row rather than guess.
  EXPECT_TRUE(parse_verify_log(R"({"step":"test","passed":true,"status":"maybe"})").empty());
}

TEST(VerifyLog, AllRowsOfARunShareOneTimestampTakenWhenItWasAppended) {
  TempDir root;
  // Timestamps hold whole seconds, so the lower bound is floored. A run appended at 10:20:30.7 is
  // stamped 10:20:30, which would lie before an unfloored start.
  const auto before = std::chrono::floor<std::chrono::seconds>(timefmt::Clock::now());
  VerifyOutcome install = lint_failure();
  install.step = "install";
  VerifyOutcome build = lint_failure();
  build.step = "build";
  append_verify_run(root.path(), "verify", {install, lint_failure(), build});
  const auto after = timefmt::Clock::now();

  const auto lines = lines_of(read_file(verify_log_path(root.path())));
  ASSERT_EQ(lines.size(), 3U);
  const std::string stamp = nlohmann::json::parse(lines[0])["timestamp"];
  const auto when = timefmt::parse_utc_timestamp(stamp);
  ASSERT_TRUE(when.has_value()) << stamp;
  EXPECT_GE(*when, before);
  EXPECT_LE(*when, after);
  std::vector<std::string> steps;
  for (const std::string& line : lines) {
    const auto row = nlohmann::json::parse(line);
    EXPECT_EQ(row["timestamp"], stamp);
    EXPECT_EQ(row["phase"], "verify");
    steps.push_back(row["step"]);
  }
  // Rows keep the order of the vector passed in, and the readers rely on file order to tell which
  // row came last.
  EXPECT_EQ(steps, (std::vector<std::string>{"install", "lint", "build"}));
}

// Two runs within one second share their timestamp: only the later run's
// rows are the latest, whether the runs carry ids or (as rows appended one
// by one, and logs written before runs had ids, do) only timestamps.
TEST(VerifyLog, TheLatestRunIsTheLastRowsRunEvenWithinOneSecond) {
  // An empty `run` leaves the key out altogether, as in rows without ids. Values are pasted in
  // unescaped, so they must not contain quotes or backslashes; the final newline lets calls be
  // joined into a log.
  const auto row = [](std::string_view step, std::string_view ts, std::string_view run) {
    std::string line = "{\"step\":\"" + std::string(step) + "\",\"timestamp\":\"" + std::string(ts) + "\"";
    if (!run.empty()) line += ",\"run\":\"" + std::string(run) + "\"";
    return line + "}\n";
  };
  const std::string t1 = "2024-05-01T10:20:30Z";
  const std::string t2 = "2024-05-01T10:20:31Z";
  struct Case {
    std::string name;
    std::string log;
    std::vector<std::string> steps;
  };
  // The newest timestamp wins and position only breaks ties: in the last case lint at t2 is chosen
  // although build at t1 follows it. A row with an id and one without never share a run, even at
  // the same second, so in the fifth case build is left out while check and test are kept.
  const std::vector<Case> cases{
      {"two runs in one second", row("build", t1, "a") + row("test", t1, "a") + row("build", t1, "b"), {"build"}},
      {"an earlier second's run", row("build", t1, "a") + row("lint", t2, "b") + row("test", t2, "b"), {"lint", "test"}},
      {"rows without ids group by timestamp", row("build", t1, "") + row("lint", t2, "") + row("test", t2, ""),
       {"lint", "test"}},
      {"a run after rows without ids", row("build", t1, "") + row("test", t1, "b"), {"test"}},
      {"rows without ids after a run", row("build", t1, "a") + row("check", t1, "") + row("test", t1, ""),
       {"check", "test"}},
      {"a later second read first", row("lint", t2, "b") + row("build", t1, "a"), {"lint"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> steps;
    // The steps are compared in order, so the rows of the chosen run must come back as they stand
    // in the log.
    for (const VerifyRecord& record : latest_verify_rows(c.log)) steps.push_back(record.step);
    EXPECT_EQ(steps, c.steps) << c.name;
  }
}

TEST(VerifyLog, EachAppendedRunCarriesItsOwnId) {
  TempDir root;
  VerifyOutcome build = lint_failure();
  build.step = "build";
  append_verify_run(root.path(), "verify", {lint_failure(), build});
  append_verify_run(root.path(), "verify", {build});
  const auto lines = lines_of(read_file(verify_log_path(root.path())));
  ASSERT_EQ(lines.size(), 3U);
  const std::string first = nlohmann::json::parse(lines[0])["run"];
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(nlohmann::json::parse(lines[1])["run"], first);
  // The two appends will usually fall within one second, so the timestamp cannot separate them;
  // the id has to differ.
  EXPECT_NE(nlohmann::json::parse(lines[2])["run"], first);
  const auto latest = latest_verify_run(root.path());
  // Grouping by timestamp alone could return all three rows here; the id narrows the result to the
  // second run's single row.
  ASSERT_EQ(latest.size(), 1U);
  EXPECT_EQ(latest[0].step, "build");
}

TEST(VerifyLog, AnEmptyRunWritesNothing) {
  TempDir root;
  append_verify_run(root.path(), "verify", {});
  // Not even the directory is created, so an empty run leaves no sign that a verification took
  // place.
  EXPECT_FALSE(fs::exists(root.path() / ".tolvar"));
}

TEST(VerifyLog, AppendFailuresAreErrorsNamingTheLog) {
  TempDir root;
  // A regular file in the directory's place makes the append fail whatever the user's permissions
  // are, so the test also holds when run as root.
  write_file(root.path() / ".tolvar", "a file where the directory belongs");
  try {
    append_verify_record(root.path(), "verify", lint_failure(), "2024-05-01T10:20:30Z");
    FAIL() << "appended below a file";
  } catch (const Error& error) {
    EXPECT_NE(error.message().find("verify.jsonl"), std::string::npos) << error.message();
    // The message names the log, and the underlying reason must be kept as a cause beside it.
    ASSERT_FALSE(error.causes().empty());
  }
  EXPECT_THROW(append_verify_run(root.path(), "verify", {lint_failure()}), Error);
}

TEST(VerifyLog, APlantedLinkNeverRedirectsTheAppend) {
  TempDir root;
  TempDir elsewhere;
  const fs::path outside = elsewhere.path() / "victim";
  write_file(outside, "untouched\n");
  fs::create_directories(root.path() / ".tolvar" / "audit");
  fs::create_symlink(outside, root.path() / ".tolvar" / "audit" / "verify.jsonl");
  EXPECT_THROW(append_verify_record(root.path(), "verify", lint_failure(), "2024-05-01T10:20:30Z"), Error);
  // The throw alone would not prove enough, since an append could write through the link first and
  // fail afterwards.
  EXPECT_EQ(read_file(outside), "untouched\n");

  TempDir linked;
  // Here the link stands higher up, at `.tolvar` itself. The append must refuse before it creates
  // `audit`, which would otherwise appear in the link's target.
  fs::create_directory_symlink(elsewhere.path(), linked.path() / ".tolvar");
  EXPECT_THROW(append_verify_record(linked.path(), "verify", lint_failure(), "2024-05-01T10:20:30Z"), Error);
  EXPECT_FALSE(fs::exists(elsewhere.path() / "audit"));
}

TEST(RealSourceCheck, RecordsAFailedBuildRowUnderThePhasesName) {
  TempDir root;
  // The root is empty, so the check finds no source. The result is read from the log, where the
  // phase is written in lower case.
  check_real_source_present(root.path(), state::Phase::Backend);
  const auto lines = lines_of(read_file(verify_log_path(root.path())));
  ASSERT_EQ(lines.size(), 1U);
  const auto row = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(row["phase"], "backend");
  EXPECT_EQ(row["step"], "build");
  EXPECT_EQ(row["command"], "tolvar: real-source-present check");
  EXPECT_EQ(row["stdout"], "");
  // The row speaks the run's language, as every other line of the run does.
  EXPECT_EQ(row["stderr"], std::string(i18n::t("quality.no_real_source")));
  EXPECT_EQ(row["duration_ms"], 0);
  // No process ran, hence the zero duration and -1. Skipped steps carry -1 as well, so it is
  // `skipped: false` with `passed: false` that makes this row a failure and not an unchecked step.
  EXPECT_EQ(row["exit_code"], -1);
  EXPECT_EQ(row["passed"], false);
  EXPECT_EQ(row["skipped"], false);
  EXPECT_EQ(row["project_kind"], "none");
  EXPECT_TRUE(timefmt::parse_utc_timestamp(row["timestamp"].get<std::string>()).has_value());
}

TEST(RealSourceCheck, AnAppendErrorIsDropped) {
  TempDir root;
  write_file(root.path() / ".tolvar", "not a directory");
  // The same obstacle makes append_verify_record throw, but here the caller gets no exception, so
  // a missing row does not show that source was found.
  EXPECT_NO_THROW(check_real_source_present(root.path(), state::Phase::Frontend));
}

}  // namespace
}  // namespace tolvar::agent::quality
