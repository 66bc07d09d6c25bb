#include <gtest/gtest.h>

#include <sstream>

#include "agent/learning/learned_notes.hpp"
#include "agent/learning/pitfalls.hpp"
#include "agent/quality/debt_ledger.hpp"
#include "app/commands/report.hpp"
#include "core/error.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using agent::quality::DebtItem;
using agent::quality::DebtKind;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

DebtItem item(std::string file, std::uint32_t line, DebtKind kind) {
  DebtItem out;
  out.file = std::move(file);
  out.line = line;
  out.kind = kind;
  out.snippet = "s";
  out.first_seen = "t";
  return out;
}

class WorkspaceReport : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv home{"HOME", (dir.path() / "home").c_str()};
  fs::path root = dir.path() / "proj";
  // The lines are pinned in English; one test reads them in Chinese.
  test_support::ScopedLang lang{i18n::Lang::En};
};

TEST_F(WorkspaceReport, FreshWorkspacePrintsTheEmptyHealthBlock) {
  fs::create_directories(root);
  std::ostringstream out;
  run_report(ReportOptions{.slug = std::nullopt, .project_root = root, .review = false}, out);
  EXPECT_EQ(out.str(),
            "(no compliance mapping yet — start a run first: `tolvar run \"<requirement>\"`)\n"
            "\n--- project health ---\n"
            "tech-debt: none detected\n"
            "learned lessons: none yet\n");
  EXPECT_TRUE(fs::is_directory(dir.path() / "home" / ".tolvar" / "learned"));
  EXPECT_FALSE(fs::exists(root / "output"));
}

TEST_F(WorkspaceReport, TheHealthBlockFollowsTheInterfaceLanguage) {
  fs::create_directories(root);
  const struct {
    i18n::Lang lang;
    std::string text;
  } cases[] = {
      {i18n::Lang::ZhCn, "（尚无合规映射 —— 请先启动一次运行：`tolvar run \"<需求>\"`）\n\n--- 项目健康度 ---\n技术债：未发现\n已沉淀的经验：暂无\n"},
      {i18n::Lang::ZhTw, "（尚無合規對應 —— 請先啟動一次執行：`tolvar run \"<需求>\"`）\n\n--- 專案健康度 ---\n技術債：未發現\n已沉澱的經驗：暫無\n"},
  };
  for (const auto& c : cases) {
    test_support::ScopedLang chosen{c.lang};
    std::ostringstream out;
    run_report(ReportOptions{.slug = std::nullopt, .project_root = root, .review = false}, out);
    EXPECT_EQ(out.str(), c.text) << i18n::code(c.lang);
  }
  test_support::ScopedLang tw{i18n::Lang::ZhTw};
  EXPECT_EQ(tech_debt_lines({item("f", 1, DebtKind::Todo)}, {}),
            "技術債：1 項未解決（新增 1，已解決 0，淨變化 +1）\n  按類型：todo: 1\n  嚴重度得分：2\n");
}

TEST_F(WorkspaceReport, HealthBlockComparesDebtAndCountsLessonsAndPitfalls) {
  write_file(root / "output/proj-prd.md", "# PRD\n| a | TODO |\nLorem ipsum dolor\n");
  write_file(root / ".tolvar/tech-debt.jsonl",
             R"({"file":"output/proj-prd.md","line":2,"kind":"todo_cell","snippet":"x","first_seen":"t"})" "\n"
             R"({"file":"output/old.md","line":9,"kind":"todo","snippet":"x","first_seen":"t","status":"resolved"})" "\n");
  write_file(root / ".tolvar/learned/failure/lesson-a.md", "a");
  // Three pitfalls (recurring, validated, active), one lesson of another kind
  // and one line that lacks the required keys: only the pitfalls count.
  const std::string keys =
      R"("domain":"d","body":"","fix":"","root_cause":"","keywords":[],"source_requirement":"",)"
      R"("first_seen":"2024-01-01T00:00:00Z")";
  const std::string efficacy = R"("injected":2,"occ_at_injection":1,"recurred_after_warning")";
  write_file(root / ".tolvar/learned/_raw/dev-errors.jsonl",
             R"({"kind":"dev_error","title":"t1",)" + keys + R"(,"occurrences":3,"efficacy":{)" + efficacy +
                 ":true}}\n" +
                 R"({"kind":"dev_error","title":"t2",)" + keys + R"(,"occurrences":0,"efficacy":{)" + efficacy +
                 ":false}}\n" +
                 R"({"kind":"dev_error","title":"t3",)" + keys + "}\n" +
                 R"({"kind":"failure","title":"not a pitfall",)" + keys + "}\n" +
                 R"({"kind":"dev_error","title":"no keys"})" "\n");
  std::ostringstream out;
  run_report(ReportOptions{.slug = "", .project_root = root, .review = false}, out);
  EXPECT_NE(out.str().find("\n--- project health ---\n"
                           "tech-debt: 2 open (1 new, 1 resolved, net +0)\n"
                           "  by kind: filler_text: 1, todo_cell: 1\n"
                           "  severity score: 8\n"
                           "learned lessons: 1 sedimented file(s)\n"
                           "  • lesson-a.md\n"
                           "pitfall KB: 3 recorded — 1 validated (fix proven), 1 recurring (fix insufficient), 1 active\n"
                           "  [warn] 1 pitfall(s) recurred despite warnings — review their fixes\n"),
            std::string::npos)
      << out.str();
}

// A project and a scanner directory holding only the given `gitleaks` answer.
class WorkspaceReview : public WorkspaceReport {
 protected:
  fs::path bin = dir.path() / "bin";
  ScopedEnv path{"PATH", bin.c_str()};
  test_support::ScopedLang en{i18n::Lang::En};

  void SetUp() override { fs::create_directories(bin); }
  void leak_a_key() { write_file(root / "src/config.ts", "export const key = \"AKIAIOSFODNN7EXAMPLQ\";\n"); }
  void gitleaks_answers(std::string_view script) {
    write_file(bin / "gitleaks", "#!/bin/sh\n" + std::string(script));
    fs::permissions(bin / "gitleaks", fs::perms::owner_all);
  }
  static constexpr std::string_view kBlocking =
      "review: the report has a blocking claim — not mergeable (see the [XX] items)";
  static constexpr std::string_view kNotChecked =
      "review: not checked — the report rests on claims nothing checked, so it is not ready for review (see the [--] "
      "items)";
  // The report's lines; the command must fail with `expected_error`.
  std::string review(std::string_view expected_error) {
    std::ostringstream out;
    const ReportOptions options{.slug = std::nullopt, .project_root = root, .review = true};
    try {
      run_report(options, out);
      ADD_FAILURE() << "the review did not fail with: " << expected_error;
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), expected_error);
    }
    return out.str();
  }
};

TEST_F(WorkspaceReview, LeakedSecretBlocksTheMergeAfterWritingScanAndReport) {
  leak_a_key();
  gitleaks_answers("echo 'leaks found: 1' >&2; exit 1\n");
  const std::string out = review(kBlocking);
  EXPECT_NE(out.find("Running pre-PR security scan"), std::string::npos);
  EXPECT_NE(out.find("  security scan: 2 finding(s) across 2 scanner(s) (0 skipped)\n"), std::string::npos);
  EXPECT_NE(out.find("Wrote PR review report: " + (root / "output/proj-review-report.md").string()), std::string::npos);
  EXPECT_NE(out.find("  [XX] Security scan — hard-coded secret(s) in `src/config.ts`; gitleaks: 1 finding(s) — "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Blocking issue(s) detected"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(root / ".tolvar/audit/security-scan.json"));
  EXPECT_TRUE(fs::is_regular_file(root / ".tolvar/audit/sast-findings.json"));
  // The review never writes the compliance mapping.
  EXPECT_FALSE(fs::exists(root / "output/proj-compliance-mapping.json"));
}

// A key only our own pass finds blocks as surely as one gitleaks finds.
TEST_F(WorkspaceReview, ALeakNoSecretsScannerSawStillBlocks) {
  leak_a_key();
  gitleaks_answers("exit 0\n");
  const std::string out = review(kBlocking);
  EXPECT_NE(out.find("  [XX] Security scan — hard-coded secret(s) in `src/config.ts` — "), std::string::npos) << out;
  EXPECT_EQ(out.find("ready for human review"), std::string::npos) << out;
}

// Findings that do not block leave the review unblocked, yet with nothing
// but the scan checked it is "not checked", never ready.
TEST_F(WorkspaceReview, FindingsWithoutALeakDoNotBlockButLeaveTheRestNotChecked) {
  write_file(root / "src/hash.ts",
             "import crypto from 'crypto';\n"
             "export const digest = (pw: string) => crypto.createHash('md5').update(pw).digest('hex');\n");
  gitleaks_answers("exit 0\n");
  const std::string out = review(kNotChecked);
  EXPECT_NE(out.find("  [!!] Security scan — "), std::string::npos) << out;
  EXPECT_EQ(out.find("[XX]"), std::string::npos);
  EXPECT_NE(out.find("\nNot checked: "), std::string::npos) << out;
  EXPECT_EQ(out.find("ready for human review."), std::string::npos) << out;
}

// An empty folder: nothing ran, so nothing is ready.
TEST_F(WorkspaceReview, AnEmptyFolderIsNotChecked) {
  fs::create_directories(root);
  gitleaks_answers("exit 0\n");
  const std::string out = review(kNotChecked);
  EXPECT_NE(out.find("\nNot checked: "), std::string::npos) << out;
  EXPECT_EQ(out.find("ready for human review."), std::string::npos) << out;
}

TEST(WorkspaceReportDebt, ComparesByIdentity) {
  test_support::ScopedLang lang{i18n::Lang::En};
  const auto a = item("output/a.md", 1, DebtKind::Todo);
  // Two current findings with one identity: two open, one identity.
  EXPECT_EQ(tech_debt_lines({a, a}, {}),
            "tech-debt: 2 open (1 new, 0 resolved, net +1)\n  by kind: todo: 2\n  severity score: 4\n");
  EXPECT_EQ(tech_debt_lines({}, {a, item("output/a.md", 2, DebtKind::Todo), a}),
            "tech-debt: 0 open (0 new, 2 resolved, net -2)\n");
  EXPECT_EQ(tech_debt_lines({item("f", 1, DebtKind::UnfilledAcceptance), item("f", 2, DebtKind::TodoCell),
                             item("f", 3, DebtKind::Todo), item("f", 4, DebtKind::Placeholder),
                             item("f", 5, DebtKind::FillerText)},
                            {}),
            "tech-debt: 5 open (5 new, 0 resolved, net +5)\n"
            "  by kind: filler_text: 1, placeholder: 1, todo: 1, todo_cell: 1, unfilled_acceptance: 1\n"
            "  severity score: 17\n");
}

TEST(WorkspaceReportDebt, LessonListingNamesTheFirstFive) {
  test_support::ScopedLang lang{i18n::Lang::En};
  std::vector<fs::path> notes;
  for (int i = 1; i <= 7; ++i) notes.emplace_back("/x/n" + std::to_string(i) + ".md");
  const std::string seven = learned_lessons_lines(notes);
  EXPECT_EQ(seven,
            "learned lessons: 7 sedimented file(s)\n  • n1.md\n  • n2.md\n  • n3.md\n  • n4.md\n  • n5.md\n"
            "\n  ... and 2 more\n");
  notes.resize(5);
  EXPECT_EQ(learned_lessons_lines(notes).find("more"), std::string::npos);
}

TEST(WorkspaceReportDebt, LedgerReaderSkipsUnreadableLines) {
  const std::string text =
      R"({"file":"a","line":1,"kind":"todo","snippet":"s","first_seen":"t"})" "\n"
      "\n"
      R"({"file":"b","line":-1,"kind":"todo","snippet":"s","first_seen":"t"})" "\n"
      R"({"file":"c","line":1,"kind":"fixme","snippet":"s","first_seen":"t"})" "\n"
      R"({"file":"d","line":1,"kind":"todo","snippet":"s"})" "\n"
      R"({"file":"e","file":"e","line":1,"kind":"todo","snippet":"s","first_seen":"t"})" "\n"
      R"({"file":"f","line":2,"kind":"placeholder","snippet":"s","first_seen":"t","status":"resolved","extra":[1]})";
  const auto items = agent::quality::parse_debt_ledger(text);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].file, "a");
  EXPECT_EQ(items[0].status, agent::quality::DebtStatus::Open);
  EXPECT_EQ(items[1].file, "f");
  EXPECT_EQ(items[1].status, agent::quality::DebtStatus::Resolved);
}

TEST(WorkspaceReportDebt, ScanClassifiesLinesByTheFirstRuleThatHolds) {
  struct Case {
    std::string line;
    std::optional<DebtKind> kind;
  };
  for (const Case& c : {Case{"LOREM IPSUM and TODO", DebtKind::FillerText}, Case{"sed dolor sit amet", DebtKind::FillerText},
                        Case{"- Given TODO when", DebtKind::UnfilledAcceptance}, Case{"| x | TODO |", DebtKind::TodoCell},
                        Case{"PLACEHOLDER TODO", DebtKind::Placeholder}, Case{"TODO: fill", DebtKind::Todo},
                        Case{"todo later", std::nullopt}, Case{"all done", std::nullopt}}) {
    EXPECT_EQ(agent::quality::classify_debt_line(c.line), c.kind) << c.line;
  }
  TempDir dir;
  write_file(dir.path() / "output/b.md", "ok\r\n  TODO one  \r\n");
  write_file(dir.path() / "output/a.md", "PLACEHOLDER\n");
  write_file(dir.path() / "output/c.MD", "TODO\n");
  write_file(dir.path() / "output/sub/d.md", "TODO\n");
  const auto found = agent::quality::scan_placeholder_debt(dir.path() / "output");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].file, "output/a.md");
  EXPECT_EQ(found[1].file, "output/b.md");
  EXPECT_EQ(found[1].line, 2u);
  EXPECT_EQ(found[1].snippet, "TODO one");
}

TEST(WorkspaceReportLearned, CollectsMarkdownNotesDepthFirst) {
  TempDir dir;
  const fs::path top = dir.path() / "learned";
  write_file(top / "a.md", "");
  write_file(top / "_raw/x.md", "");
  write_file(top / "skills/b.md", "");
  write_file(top / "README.MD", "");
  fs::path deep = top;
  for (int i = 1; i <= 13; ++i) {
    deep /= "d";
    write_file(deep / ("level" + std::to_string(i) + ".md"), "");
  }
  fs::create_directories(dir.path() / "elsewhere");
  write_file(dir.path() / "elsewhere/linked.md", "");
  fs::create_symlink(dir.path() / "elsewhere", top / "link");
  std::vector<fs::path> notes;
  agent::learning::collect_files_recursive(top, notes);
  std::vector<std::string> names;
  for (const auto& n : notes) names.push_back(n.filename().string());
  EXPECT_EQ(names.front(), "a.md");
  EXPECT_NE(std::find(names.begin(), names.end(), "b.md"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "level12.md"), names.end());
  for (const char* absent : {"x.md", "README.MD", "level13.md", "linked.md"})
    EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
  EXPECT_EQ(names.size(), 14u);  // a, b and twelve levels
}

}  // namespace
}  // namespace tolvar::app::commands
