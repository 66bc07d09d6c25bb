// Lesson stores on disk, the atomic replace, the stack fingerprint, the
// display lines of lessons and the captured-output cap.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/learning/lesson_lines.hpp"
#include "agent/learning/lessons.hpp"
#include "agent/learning/output_cap.hpp"
#include "agent/learning/stack_fingerprint.hpp"
#include "core/text.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Pins down how lessons are read from their files, how a file is replaced, which terms the
// manifests yield, and the exact text of lesson lines and capped output. The store and manifest
// tests write raw file content themselves, so that broken input can be mixed with good. Expected
// values are whole strings or lists, which makes order and spacing part of the contract. The
// replace tests list the folder afterwards to prove that no temporary file stays; the names are
// sorted because directory iteration has no set order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Starts from make_lesson, so fields not set here keep its defaults; the rendered lines below
// depend on them, for example on a pitfall showing no count.
Lesson titled(LessonKind kind, std::string title, std::string fix) {
  Lesson lesson = make_lesson(kind);
  lesson.title = std::move(title);
  lesson.fix = std::move(fix);
  return lesson;
}

// ---- stores ------------------------------------------------------------------

TEST(LessonStoreFile, EachBadLineIsSkippedWhileTheRestLoadAndCrlfReadsLikeLf) {
  TempDir dir;
  const Lesson first = titled(LessonKind::Failure, "first", "fix one");
  Lesson second = titled(LessonKind::DevError, "second", "fix two");
  // Filled by position, so the order of the fields in PitfallEfficacy matters. Having it set makes
  // the comparison below cover the nested object too.
  second.efficacy = PitfallEfficacy{1, 1, false, false, {}, "", 0, 0};
  // The closing brace is left off so that each bad line can add its own ending. first_seen is
  // missing as well, which makes the head plus "}" a bad line in itself.
  const std::string head =
      R"({"kind":"failure","domain":"d","title":"t","body":"","fix":"","root_cause":"","keywords":[],)"
      R"("source_requirement":"")";
  // Each line is valid JSON syntax with one flaw. A null trust is not taken as absent, and a
  // repeated title is refused instead of the last one winning. The fourth line keeps everything
  // from the first comma on and puts an unknown kind in front; the fifth has an efficacy object
  // with most of its fields missing.
  const std::vector<std::string> bad{
      head + "}",                                                       // no first_seen
      head + R"(,"first_seen":"2024-01-01T00:00:00Z","trust":null})",    // trust null
      head + R"(,"first_seen":"2024-01-01T00:00:00Z","title":"again"})",  // title twice
      R"({"kind":"lore")" + head.substr(head.find(',')) + R"(,"first_seen":"2024-01-01T00:00:00Z"})",
      head + R"(,"first_seen":"2024-01-01T00:00:00Z","efficacy":{"injected":1,"occ_at_injection":1}})",
  };
  for (const std::string& eol : {std::string("\n"), std::string("\r\n")}) {
    // The bad lines sit between two good ones, so a reader that stopped at the first bad line
    // would lose "second".
    std::string content = lesson_line(first) + eol;
    for (const std::string& line : bad) content += line + eol;
    // A line of blanks is skipped too, also when a carriage return follows the blanks.
    content += "  \t" + eol + lesson_line(second) + eol;
    write_file(lesson_store_dir(dir.path()) / "dev-errors.jsonl", content);
    // "first" is a failure stored in the pitfall file and still loads: the reader does not tie the
    // kind to the store.
    EXPECT_EQ(read_raw_lessons(dir.path(), kDevErrorsStore), (std::vector<Lesson>{first, second}))
        << "line end " << (eol.size() == 2 ? "CRLF" : "LF");
  }
}

TEST(AtomicReplace, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path() / "store.jsonl";
  // The old content is longer on purpose: writing over it in place without truncating would leave
  // its tail behind.
  write_file(target, "old content that is longer than the new one\n");
  // The result is a std::error_code, which converts to false when there was no error.
  EXPECT_FALSE(atomic_replace(target, "new\n"));
  EXPECT_EQ(read_file(target), "new\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.jsonl"});
}

TEST(AtomicReplace, AFailedRenameReturnsTheErrorKeepsTheTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path() / "busy";
  write_file(target / "inside", "kept");  // a non-empty directory cannot be renamed over
  const std::error_code error = atomic_replace(target, "x");
  EXPECT_TRUE(error);
  EXPECT_EQ(read_file(target / "inside"), "kept");
  // The failure path has to clean up too; a temporary file left beside the target would show up in
  // this list.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"busy"});
  EXPECT_TRUE(atomic_replace(dir.path() / "missing-dir" / "f", "x")) << "a missing folder is an error, not a crash";
}

// ---- stack fingerprint -----------------------------------------------------------

TEST(StackFingerprint, NoManifestsGiveNoTerms) {
  TempDir dir;
  EXPECT_TRUE(stack_fingerprint(dir.path()).empty());
  // Unreadable JSON counts as no dependencies rather than an error, and a Cargo file with just a
  // package table adds nothing.
  write_file(dir.path() / "package.json", "{not json");
  write_file(dir.path() / "Cargo.toml", "[package]\nname = \"demo\"\n");
  EXPECT_TRUE(stack_fingerprint(dir.path()).empty());
}

TEST(StackFingerprint, PackageGroupsInFixedOrderEachByByteOrderThenCargoLines) {
  TempDir dir;
  // The dev group is written first, yet the terms of "dependencies" lead, followed by dev and
  // peer; "optionalDependencies" is not read, so "zzz" is absent. Inside a group names go in byte
  // order, where "@" sorts before letters. "@types/node" gives its pieces and then "types-node",
  // while a dot does not split "lodash.debounce". The second "react" adds nothing.
  write_file(dir.path() / "package.json",
             R"({"devDependencies":{"vitest":"1","react":"2"},)"
             R"("dependencies":{"react-dom":"1","@types/node":"1","react":"1"},)"
             R"("peerDependencies":{"my_lib":"1","lodash.debounce":"1"},"optionalDependencies":{"zzz":"1"}})");
  // Dependency tables count under a target as well, hence "nix". A line without an equals sign
  // gives no term, and neither do "name" from the package table or "extra" from the features
  // table. The carriage returns must not end up in a term.
  write_file(dir.path() / "Cargo.toml",
             "[package]\r\nname = \"demo\"\r\nversion = \"0.1.0\"\r\n\r\n"
             "[dependencies]\r\nserde = { version = \"1\", features = [\"derive\"] }\r\n# tokio = \"1\"\r\nno-equals\r\n"
             "[dev-dependencies]\r\n  insta = \"1\"\r\n"
             "[target.'cfg(unix)'.build-dependencies]\r\nnix = \"0.27\"\r\n"
             "[dependencies.clap]\r\nversion = \"4\"\r\n"
             "[features]\r\nextra = []\r\n");
  EXPECT_EQ(stack_fingerprint(dir.path()),
            (std::vector<std::string>{"types", "node", "types-node", "react", "dom", "react-dom", "vitest",
                                      "lodash.debounce", "my", "lib", "my-lib", "serde", "tokio", "#-tokio", "insta",
                                      "nix", "version"}));
}

TEST(StackFingerprint, KeepsTheFirstSixtyTerms) {
  TempDir dir;
  std::string deps;
  // Padding to three digits makes byte order equal number order; unpadded, "dep10" would sort
  // before "dep2". The names have no separator, so each gives exactly one term and the sixtieth is
  // "dep059".
  for (int i = 0; i < 70; ++i) deps += fmt::format("{}\"dep{:03}\":\"1\"", i == 0 ? "" : ",", i);
  write_file(dir.path() / "package.json", "{\"dependencies\":{" + deps + "}}");
  const auto terms = stack_fingerprint(dir.path());
  // Stops the test on a wrong size, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(terms.size(), kMaxStackTerms);
  EXPECT_EQ(terms.front(), "dep000");
  EXPECT_EQ(terms.back(), "dep059");
}

TEST(StackFingerprint, PushNormalisesNamesAndAddsEachTermOnce) {
  std::vector<std::string> terms;
  // Spaces and quotes come off and letters are lowered, leaving "vue". Two quotes with nothing
  // between them leave nothing to add.
  push_stack_terms(terms, "  \"Vue\"  ");
  push_stack_terms(terms, "\"\"");
  push_stack_terms(terms, "x_");  // piece and whole name too short
  // Pieces are added before the whole name. "vue" is already in the list, so just "router" and
  // "vue-router" are new.
  push_stack_terms(terms, "vue-router");
  EXPECT_EQ(terms, (std::vector<std::string>{"vue", "router", "vue-router"}));
}

// ---- lesson lines ----------------------------------------------------------------

TEST(LessonLines, Goldens) {
  EXPECT_EQ(render_lesson_line(titled(LessonKind::Failure, "Missing README", "Write it")),
            "[warn] **Missing README**\n   Write it\n\n");
  EXPECT_EQ(render_lesson_line(titled(LessonKind::Revision, "T", "F")), "[write] **T**\n   F\n\n");
  EXPECT_EQ(render_lesson_line(titled(LessonKind::ValidatedPattern, "T", "F")), "[ok] **T**\n   F\n\n");

  Lesson belief = titled(LessonKind::Belief, "Pin versions", "Use a lock file");
  // The count shown does not drop below 1, even with no occurrences stored.
  belief.occurrences = 0;
  EXPECT_EQ(render_lesson_line(belief), "[belief] **Pin versions** (印证 1 次)\n   规则: Use a lock file\n\n");
  belief.occurrences = 2;
  // With 2 occurrences and 5 pieces of evidence the line shows 5.
  belief.evidence_count = 5;
  EXPECT_EQ(render_lesson_line(belief), "[belief] **Pin versions** (印证 5 次)\n   规则: Use a lock file\n\n");

  Lesson pitfall = titled(LessonKind::DevError, "踩坑 [x/y]: 缺少模块", "npm install");
  pitfall.root_cause = "未安装";
  EXPECT_EQ(render_lesson_line(pitfall), "[pitfall] **踩坑 [x/y]: 缺少模块**\n   原因: 未安装\n   规避: npm install\n\n");
  // The count appears for 3 occurrences, while the line above, with the default, has none.
  pitfall.occurrences = 3;
  pitfall.efficacy = PitfallEfficacy{1, 1, false, false, {"npm ci"}, "", 0, 0};
  EXPECT_EQ(render_lesson_line(pitfall),
            "[pitfall] **踩坑 [x/y]: 缺少模块** (已踩 3 次)\n   原因: 未安装\n   规避: npm install\n\n")
      << "failed fixes show only once the pitfall recurred";
}

TEST(LessonLines, RecurredPitfallEscalates) {
  Lesson pitfall = titled(LessonKind::DevError, "T", "F");
  pitfall.root_cause = "C";
  // Here the pitfall did recur after a warning. The next strategy is just whitespace, which counts
  // as none, so the general warning is shown.
  pitfall.efficacy = PitfallEfficacy{1, 1, true, false, {}, "  \t", 0, 0};
  EXPECT_EQ(render_lesson_line(pitfall),
            "[pitfall] **T**\n   原因: C\n   规避: F\n   ⚠ 上次已警示但仍复发 —— 之前的修法不够,这次必须换更彻底的方案并验证。"
            "\n\n\n");
  // The list is now shown, with each fix limited to 200 characters: 250 become 199 plus the
  // ellipsis. The strategy is trimmed and replaces the general warning.
  pitfall.efficacy->failed_fixes = {"npm ci", std::string(250, 'x')};
  pitfall.efficacy->next_strategy = " Vendor it ";
  EXPECT_EQ(render_lesson_line(pitfall),
            "[pitfall] **T**\n   原因: C\n   规避: F\n   ⚠ 上次已警示但仍复发 —— 改用这个不同的高层做法：\n   Vendor it\n"
            "  已试过但无效的修法（不要再重复，请换思路）：\n    - npm ci\n    - " +
                std::string(199, 'x') + "…\n\n\n");
  std::string strategy;
  // Each character takes three bytes. The result keeps 599 of them plus the ellipsis, so the limit
  // of 600 is in characters; 600 bytes would hold just 200.
  for (int i = 0; i < 700; ++i) strategy += "策";
  pitfall.efficacy->next_strategy = strategy;
  // Without failed fixes the list heading must go as well.
  pitfall.efficacy->failed_fixes.clear();
  std::string cut;
  for (int i = 0; i < 599; ++i) cut += "策";
  EXPECT_EQ(render_lesson_line(pitfall),
            "[pitfall] **T**\n   原因: C\n   规避: F\n   ⚠ 上次已警示但仍复发 —— 改用这个不同的高层做法：\n   " + cut +
                "…\n\n\n");
}

TEST(LessonLines, FailedFixesAloneAndTruncation) {
  Lesson lesson = titled(LessonKind::DevError, "T", "F");
  EXPECT_EQ(render_failed_fixes(lesson), "");
  lesson.efficacy = PitfallEfficacy{};
  EXPECT_EQ(render_failed_fixes(lesson), "");
  // recurred_after_warning is not set, yet the list is rendered: the check for recurrence belongs
  // to render_lesson_line, not to this function.
  lesson.efficacy->failed_fixes = {"a", "b"};
  EXPECT_EQ(render_failed_fixes(lesson), "  已试过但无效的修法（不要再重复，请换思路）：\n    - a\n    - b\n");
  EXPECT_EQ(text::truncate_with_ellipsis("0123456789", 10), "0123456789");
  // The ellipsis is part of the limit: 9 leaves 8 digits plus the mark, while a text of exactly
  // the limit stays whole.
  EXPECT_EQ(text::truncate_with_ellipsis("0123456789", 9), "01234567…");
  EXPECT_EQ(text::truncate_with_ellipsis("构建失败", 3), "构建…");
}

// ---- captured-output cap ----------------------------------------------------------

TEST(OutputCap, CutsOnACharacterBoundaryAndMarksTheCut) {
  std::string empty;
  cap_output_bytes(empty);
  EXPECT_EQ(empty, "");
  // 8192 bytes is the largest size that passes unchanged.
  std::string exact(8192, 'a');
  cap_output_bytes(exact);
  EXPECT_EQ(exact, std::string(8192, 'a'));
  std::string over(8193, 'b');
  cap_output_bytes(over);
  // The marker comes on top of the limit, so the capped text is 8192 + 15 = 8207 bytes long.
  EXPECT_EQ(over, std::string(8192, 'b') + "\n...[truncated]");
  // A three-byte character at bytes 8191..8193 is dropped whole.
  std::string split = std::string(8191, 'c') + "界" + "tail";
  // A cut at 8192 would keep one of the three bytes and leave invalid UTF-8, so the cut moves back
  // to 8191.
  cap_output_bytes(split);
  EXPECT_EQ(split, std::string(8191, 'c') + "\n...[truncated]");
  // A character that ends exactly at byte 8192 is kept.
  std::string fits = std::string(8189, 'd') + "界" + "more";
  cap_output_bytes(fits);
  EXPECT_EQ(fits, std::string(8189, 'd') + "界" + "\n...[truncated]");
}

}  // namespace
}  // namespace tolvar::agent::learning
