// Placeholder debt: the line rules, the scan of the delivered documents, the
// ledger file and the lessons of the grave kinds.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "agent/quality/debt_ledger.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Several rules can fit one line, and the first that matches decides the kind. The table therefore
// mixes markers to fix the precedence, not just the recognition of each marker.
TEST(DebtLedger, LineRulesFirstMatchWins) {
  struct Case {
    const char* line;
    // An empty optional means that the line is no debt at all.
    std::optional<DebtKind> kind;
  };
  const Case cases[] = {
      {"| Field | TODO |", DebtKind::TodoCell},
      {"Some LoReM IpSuM text with TODO", DebtKind::FillerText},
      {"Dolor Sit Amet, consectetur", DebtKind::FillerText},
      {"- [ ] gIvEn ToDo, when x | TODO | PLACEHOLDER", DebtKind::UnfilledAcceptance},
      {"the PLACEHOLDER and a TODO", DebtKind::Placeholder},
      {"TODO: fill in", DebtKind::Todo},
      {"todo and placeholder in lower case", std::nullopt},
      {"|TODO|", DebtKind::Todo},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_debt_line(c.line), c.kind) << c.line;
}

// Only the first file below may yield an item. Each of the others contains a marker or has a
// matching name and is excluded for a different reason.
TEST(DebtLedger, ScanReadsOnlyMarkdownDirectlyInsideAndSkipsTheGateReports) {
  TempDir tmp;
  const fs::path out = tmp.path() / "output";
  write_file(out / "demo-prd.md", "# PRD\n\n- [ ] Given TODO, when TODO, then TODO\n");
  // Would match as filler text and as a table cell, but gate reports are skipped by name, so their
  // quoted findings don't count as new debt.
  write_file(out / "demo-quality-gate.md", "| Research content | artifact | failed | 0 | TODO lorem ipsum |\n");
  // The extension is compared with its case, so `.MD` is not read.
  write_file(out / "README.MD", "TODO\n");
  write_file(out / "notes.txt", "TODO\n");
  // A name that consists only of `.md` has no extension by the rules of std::filesystem.
  write_file(out / ".md", "TODO\n");
  write_file(out / "sub" / "inner.md", "TODO\n");
  // A directory with a matching name must be passed over and not opened as a document.
  fs::create_directories(out / "dir.md");
  write_file(out / "bad.md", std::string("TODO \xff\xfe\n"));

  const auto items = scan_placeholder_debt(out);
  // ASSERT stops the test here, because the lines below index into the result.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].file, "output/demo-prd.md");
  EXPECT_EQ(items[0].line, 3u);
  EXPECT_EQ(items[0].kind, DebtKind::UnfilledAcceptance);
  EXPECT_EQ(items[0].snippet, "- [ ] Given TODO, when TODO, then TODO");
  EXPECT_EQ(items[0].status, DebtStatus::Open);
  EXPECT_TRUE(items[0].resolved_at.empty());
  // The timestamp comes from the time of the scan, so only its length of 20 characters can be
  // checked.
  EXPECT_EQ(items[0].first_seen.size(), std::string("2024-01-02T03:04:05Z").size());
}

TEST(DebtLedger, WindowsLineEndsKeepNumbersAndLeaveNoCarriageReturn) {
  TempDir tmp;
  const fs::path out = tmp.path() / "output";
  write_file(out / "a.md", "one\r\n  TODO here  \r\nthree\r\nPLACEHOLDER\r\n");
  const auto items = scan_placeholder_debt(out);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].line, 2u);
  EXPECT_EQ(items[0].snippet, "TODO here");
  EXPECT_EQ(items[1].line, 4u);
  EXPECT_EQ(items[1].snippet, "PLACEHOLDER");
}

TEST(DebtLedger, SnippetKeepsEightyCharactersNotBytes) {
  TempDir tmp;
  const fs::path out = tmp.path() / "output";
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "待";
  write_file(out / "a.md", "TODO " + std::string(195, 'x') + "\n" + chinese + "TODO\n");
  const auto items = scan_placeholder_debt(out);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].snippet, "TODO " + std::string(75, 'x'));
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "待";
  EXPECT_EQ(items[1].snippet, eighty);
}

TEST(DebtLedger, MissingOrEmptyDirectoryYieldsNothing) {
  TempDir tmp;
  // A directory that doesn't exist counts as no debt, not as an error.
  EXPECT_TRUE(scan_placeholder_debt(tmp.path() / "output").empty());
  fs::create_directories(tmp.path() / "output");
  EXPECT_TRUE(scan_placeholder_debt(tmp.path() / "output").empty());
}

TEST(DebtLedger, LedgerIsRewrittenWholeAsCompactLinesThatReadBack) {
  TempDir tmp;
  const std::vector<DebtItem> items{
      {"output/a.md", 3, DebtKind::TodoCell, "| \"名\" | TODO |", "2024-01-02T03:04:05Z", DebtStatus::Open, ""},
      {"output/b.md", 14, DebtKind::FillerText, "back\\slash", "2024-01-02T03:04:05Z", DebtStatus::Open, ""},
  };
  // Three old lines against two new items: appending or overwriting without truncation would leave
  // old text in the file.
  write_file(tmp.path() / ".tolvar" / "tech-debt.jsonl", "old line\nold line\nold line\n");
  const fs::path path = write_debt_ledger(tmp.path(), items);
  EXPECT_EQ(path, tmp.path() / ".tolvar" / "tech-debt.jsonl");
  const std::string text = read_file(path);
  // Key order and the lack of spaces are part of the expected format. Quotes and backslashes are
  // escaped, the Chinese character stays as UTF-8, and an empty resolved_at is still written.
  EXPECT_EQ(text,
            "{\"file\":\"output/a.md\",\"line\":3,\"kind\":\"todo_cell\",\"snippet\":\"| \\\"名\\\" | TODO |\","
            "\"first_seen\":\"2024-01-02T03:04:05Z\",\"status\":\"open\",\"resolved_at\":\"\"}\n"
            "{\"file\":\"output/b.md\",\"line\":14,\"kind\":\"filler_text\",\"snippet\":\"back\\\\slash\","
            "\"first_seen\":\"2024-01-02T03:04:05Z\",\"status\":\"open\",\"resolved_at\":\"\"}\n");
  EXPECT_EQ(parse_debt_ledger(text), items);
}

TEST(DebtLedger, LedgerCreatesItsDirectoryAndReturnsThePathEvenWhenTheWriteFails) {
  TempDir tmp;
  const std::vector<DebtItem> items{{"output/a.md", 1, DebtKind::Todo, "TODO", "2024-01-02T03:04:05Z", {}, ""}};
  EXPECT_EQ(parse_debt_ledger(read_file(write_debt_ledger(tmp.path() / "fresh", items))), items);

  const fs::path blocked = tmp.path() / "blocked";
  // A regular file in place of the folder makes creating the directory fail without relying on
  // permissions, which may not bind a privileged user.
  write_file(blocked / ".tolvar", "a file where the folder should be");
  // The return value is the intended path, so it doesn't tell whether anything was written.
  EXPECT_EQ(write_debt_ledger(blocked, items), blocked / ".tolvar" / "tech-debt.jsonl");
  EXPECT_EQ(read_file(blocked / ".tolvar"), "a file where the folder should be");
}

TEST(DebtLedger, ReaderDefaultsStatusAndRequiresSnippet) {
  // The first line lacks status and resolved_at and gets Open and an empty string. The second
  // lacks its snippet and is dropped alone; the third must still be read.
  const auto items = parse_debt_ledger(
      "{\"file\":\"output/a.md\",\"line\":2,\"kind\":\"todo\",\"snippet\":\"TODO\",\"first_seen\":\"t\"}\n"
      "{\"file\":\"output/a.md\",\"line\":3,\"kind\":\"todo\",\"first_seen\":\"t\"}\n"
      "{\"file\":\"output/a.md\",\"line\":4,\"kind\":\"placeholder\",\"snippet\":\"P\",\"first_seen\":\"t\","
      "\"status\":\"resolved\",\"resolved_at\":\"u\"}\n");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].status, DebtStatus::Open);
  EXPECT_TRUE(items[0].resolved_at.empty());
  EXPECT_EQ(items[1].line, 4u);
  EXPECT_EQ(items[1].status, DebtStatus::Resolved);
  EXPECT_EQ(items[1].resolved_at, "u");
}

// A finding is its place and kind: new text at the same place is the same
// finding, a marker that moved is one new and one resolved.
TEST(DebtLedger, KeysMatchByPlaceAndKindNotByText) {
  const auto item = [](std::string file, std::uint32_t line, DebtKind kind, std::string snippet) {
    DebtItem debt;
    debt.file = std::move(file);
    debt.line = line;
    debt.kind = kind;
    debt.snippet = std::move(snippet);
    return debt;
  };
  // The first two items share file, line and kind, so three items collapse into two keys.
  const std::vector<DebtItem> before = {item("output/a-prd.md", 10, DebtKind::Todo, "TODO: pricing"),
                                        item("output/a-prd.md", 10, DebtKind::Todo, "TODO: pricing page"),
                                        item("output/a-prd.md", 20, DebtKind::Placeholder, "PLACEHOLDER")};
  const std::vector<DebtItem> now = {item("output/a-prd.md", 12, DebtKind::Todo, "TODO: pricing"),
                                     item("output/a-prd.md", 20, DebtKind::Placeholder, "PLACEHOLDER here")};
  const auto previous = debt_key_set(before);
  const auto current = debt_key_set(now);
  EXPECT_EQ(previous.size(), 2u);
  EXPECT_EQ(count_keys_missing_from(current, previous), 1u);  // the moved marker is new
  EXPECT_EQ(count_keys_missing_from(previous, current), 1u);  // and its old place resolved
  EXPECT_EQ(count_keys_missing_from(previous, previous), 0u);
}

TEST(DebtLedger, OneLessonPerGraveKindCountingItsItems) {
  TempDir tmp;
  const fs::path out = tmp.path() / "output";
  write_file(out / "a-prd.md", "intro\nLorem ipsum one\n| x | TODO |\nlorem ipsum two\n");
  write_file(out / "b-research.md", "dolor sit amet\n");
  const auto items = scan_placeholder_debt(out);
  ASSERT_EQ(items.size(), 4u);
  write_debt_ledger(tmp.path(), items);
  record_debt_lessons(tmp.path(), items, "做一个 todo app");

  // The ledger and the raw lessons share a file name in different folders; recording lessons must
  // leave the ledger's four entries as they were.
  EXPECT_EQ(parse_debt_ledger(read_file(tmp.path() / ".tolvar" / "tech-debt.jsonl")).size(), 4u);
  const auto lessons = learning::read_raw_lessons(tmp.path(), "tech-debt.jsonl");
  ASSERT_EQ(lessons.size(), 1u);
  const learning::Lesson& lesson = lessons[0];
  EXPECT_EQ(lesson.kind, learning::LessonKind::Failure);
  EXPECT_EQ(lesson.domain, "governance");
  EXPECT_EQ(lesson.title, "Tech debt: Filler / Lorem ipsum text in delivered docs (3×)");
  EXPECT_EQ(lesson.body,
            "The latest run left 3 `filler_text` debt item(s) in the delivered docs (e.g. output/a-prd.md:2). "
            "High-severity debt like this means the artifact reads as finished but isn't actionable.\n\n"
            "Requirement: 做一个 todo app");
  EXPECT_EQ(lesson.source_requirement, "做一个 todo app");
  EXPECT_EQ(lesson.occurrences, 1u);
  EXPECT_FLOAT_EQ(lesson.trust, 0.5F);
  // Keywords come from the bare label, the example place and the requirement, without the title's
  // prefix or count.
  EXPECT_EQ(lesson.keywords, learning::keyword_tokens("Filler / Lorem ipsum text in delivered docs",
                                                      "output/a-prd.md:2", "做一个 todo app"));
}

TEST(DebtLedger, BothGraveKindsGiveTwoLessonsFillerFirstAndOtherKindsNone) {
  TempDir tmp;
  // The acceptance item comes first here, yet the filler lesson is expected first: the order of
  // lessons follows the kind, not the input.
  const std::vector<DebtItem> items{
      {"output/a.md", 5, DebtKind::UnfilledAcceptance, "Given TODO", "t", {}, ""},
      {"output/a.md", 9, DebtKind::FillerText, "lorem ipsum", "t", {}, ""},
      {"output/a.md", 11, DebtKind::UnfilledAcceptance, "Given TODO", "t", {}, ""},
  };
  record_debt_lessons(tmp.path(), items, "req");
  const auto lessons = learning::read_raw_lessons(tmp.path(), "tech-debt.jsonl");
  ASSERT_EQ(lessons.size(), 2u);
  EXPECT_EQ(lessons[0].title, "Tech debt: Filler / Lorem ipsum text in delivered docs (1×)");
  EXPECT_EQ(lessons[1].title, "Tech debt: Unfilled Given/When/Then acceptance criteria (2×)");
  EXPECT_NE(lessons[1].body.find("(e.g. output/a.md:5)"), std::string::npos);
  // Both lessons of one call carry the same time.
  EXPECT_EQ(lessons[0].first_seen, lessons[1].first_seen);

  TempDir other;
  record_debt_lessons(other.path(), {{"output/a.md", 1, DebtKind::Todo, "TODO", "t", {}, ""}}, "req");
  // With no grave kind in the input, the lesson file isn't even created.
  EXPECT_FALSE(fs::exists(other.path() / ".tolvar" / "learned" / "_raw" / "tech-debt.jsonl"));
}

}  // namespace
}  // namespace tolvar::agent::quality
