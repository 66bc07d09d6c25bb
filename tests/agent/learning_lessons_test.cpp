// The lesson record, its JSON line form and the learned stores.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Lessons are written as one JSON line and read back here, and the learned stores under a project
// directory are checked as files of such lines. full_lesson() gives the filled record that the
// round trips and store tests start from, while kMinimalLine holds just the keys a line cannot do
// without. Tests make variants of that line by cutting its closing brace, adding keys and closing
// it again. The store tests work in a fresh TempDir, so nothing carries over from one to the next.
// The last tests pin how lessons are keyed and how text is split into keywords.
constexpr std::string_view kMinimalLine =
    R"({"kind":"failure","domain":"quality","title":"T","body":"B","fix":"F","root_cause":"R",)"
    R"("keywords":["k"],"source_requirement":"req","first_seen":"2024-01-02T03:04:05Z"})";

Lesson full_lesson() {
  Lesson lesson = make_lesson(LessonKind::DevError);
  lesson.domain = "dependency";
  lesson.title = "踩坑 [dependency/missing-module]: 缺少依赖";
  // The newline and the quotes must be escaped, or the record would not fit on one line.
  lesson.body = "line one\nline \"two\"";
  lesson.fix = "npm install";
  lesson.root_cause = "not installed";
  lesson.keywords = {"npm", "依赖"};
  lesson.source_requirement = "做一个商城";
  lesson.first_seen = "2024-05-06T07:08:09Z";
  lesson.signature = "dependency/missing-module";
  lesson.occurrences = 3;
  lesson.context = {"node", "react"};
  // Positional order: injected, occ_at_injection, recurred_after_warning, proven_fix,
  // failed_fixes, next_strategy, helpful, harmful. The last value is the largest 32-bit count, so
  // a reader going through a signed type would break the round trip.
  lesson.efficacy = PitfallEfficacy{2, 3, true, false, {"npm ci"}, "pin versions", 1, 4294967295U};
  // As a float this is slightly more than 0.55, so the writer has to print the short form that
  // reads back to the same float.
  lesson.trust = 0.55F;
  lesson.evidence_count = 0;
  return lesson;
}

TEST(LessonLine, WritesEveryKeyInOrderAndReadsBackEqual) {
  const Lesson lesson = full_lesson();
  const std::string line = lesson_line(lesson);
  EXPECT_TRUE(line.starts_with(R"({"kind":"dev_error","domain":"dependency","title":)"));
  // The closing brace in the pattern pins evidence as the last key.
  EXPECT_NE(line.find(R"("trust":0.55,"evidence_count":0,"evidence":[]})"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("efficacy":{"injected":2,"occ_at_injection":3,"recurred_after_warning":true,)"
                      R"("proven_fix":false,"failed_fixes":["npm ci"],"next_strategy":"pin versions",)"
                      R"("helpful":1,"harmful":4294967295})"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("做一个商城"), std::string::npos) << "non-ASCII text is written as UTF-8";
  // Stores are read line by line, so a raw newline would split one lesson into two broken lines.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(parse_lesson_line(line), lesson);

  // The opposite case to full_lesson(): no efficacy is written as null rather than left out, and a
  // whole trust value keeps its decimal as 1.0.
  Lesson plain = make_lesson(LessonKind::Belief);
  plain.trust = 1.0F;
  const std::string plain_line = lesson_line(plain);
  EXPECT_NE(plain_line.find(R"("signature":"","occurrences":1,"context":[],"efficacy":null,"invalidated":false,)"
                            R"("trust":1.0,)"),
            std::string::npos)
      << plain_line;
}

TEST(LessonLine, AbsentOptionalKeysTakeTheirDefaults) {
  const auto lesson = parse_lesson_line(kMinimalLine);
  ASSERT_TRUE(lesson);
  EXPECT_EQ(lesson->signature, "");
  // A missing count reads as 0, although make_lesson starts a new record at 1.
  EXPECT_EQ(lesson->occurrences, 0U);
  EXPECT_TRUE(lesson->context.empty());
  EXPECT_FALSE(lesson->efficacy);
  EXPECT_FALSE(lesson->invalidated);
  EXPECT_EQ(lesson->trust, 0.0F);
  EXPECT_EQ(lesson->evidence_count, 0U);
  EXPECT_TRUE(lesson->evidence.empty());
  // Null is accepted for efficacy, and an unknown key is skipped even when its value is nested.
  const std::string with_null_efficacy = std::string(kMinimalLine.substr(0, kMinimalLine.size() - 1)) +
                                         R"(,"efficacy":null,"unknown":{"x":[1]}})";
  EXPECT_TRUE(parse_lesson_line(with_null_efficacy));
}

TEST(LessonLine, LinesThatAreNotLessons) {
  // The brace is cut off so that a case can add keys and close the object itself.
  const std::string base(kMinimalLine.substr(0, kMinimalLine.size() - 1));
  // A single bad key refuses the whole line. The first case swaps the kind and keeps everything
  // from the first comma on; a repeated title is refused rather than letting the last one win;
  // 4294967296 is one more than 32 bits can hold. Null, fine for efficacy, is refused for trust.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"unknown kind", R"({"kind":"wisdom")" + base.substr(base.find(',')) + "}"},
      {"no first_seen", std::string(R"({"kind":"failure","domain":"d","title":"t","body":"b","fix":"f",)"
                                    R"("root_cause":"r","keywords":[],"source_requirement":"s"})")},
      {"null trust", base + R"(,"trust":null})"},
      {"title twice", base + R"(,"title":"again"})"},
      {"efficacy without recurred_after_warning", base + R"(,"efficacy":{"injected":1,"occ_at_injection":1}})"},
      {"occurrences beyond 32 bits", base + R"(,"occurrences":4294967296})"},
      {"trailing text", std::string(kMinimalLine) + " x"},
  };
  for (const auto& [name, line] : cases) EXPECT_FALSE(parse_lesson_line(line)) << name;
}

TEST(LessonLine, NonFiniteTrustIsStoredAsUnsetSoTheLineStaysReadable) {
  Lesson lesson = full_lesson();
  // JSON has no NaN, and a null trust would make the line unreadable, so the value comes back as 0
  // while the other fields survive.
  lesson.trust = std::numeric_limits<float>::quiet_NaN();
  const auto back = parse_lesson_line(lesson_line(lesson));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->trust, 0.0F);
  EXPECT_EQ(back->title, lesson.title);
}

TEST(LessonStore, ReadsGoodLinesAndPassesOverTheRest) {
  TempDir dir;
  const std::string good_a = lesson_line(full_lesson());
  Lesson other = full_lesson();
  other.title = "second";
  const std::string good_b = lesson_line(other);
  // The lines are a good one ending in CRLF, one of spaces, one that is not JSON, one of unknown
  // kind, an empty one, and a good one without a final newline. A bad line costs just itself, so
  // two lessons remain.
  write_file(lesson_store_dir(dir.path()) / "dev-errors.jsonl",
             good_a + "\r\n   \r\n{not json}\n" + R"({"kind":"wisdom"})" + "\n\n" + good_b);
  const auto lessons = read_raw_lessons(dir.path(), kDevErrorsStore);
  ASSERT_EQ(lessons.size(), 2U);
  EXPECT_EQ(lessons[0], full_lesson());
  EXPECT_EQ(lessons[1], other);
  EXPECT_TRUE(read_raw_lessons(dir.path(), kBeliefsStore).empty()) << "a missing store is empty";
  // The byte 0xFF cannot occur in UTF-8. Unlike a bad line, it costs the whole store, including
  // the good lesson before it.
  write_file(lesson_store_dir(dir.path()) / "beliefs.jsonl", good_a + "\n\xff\n");
  EXPECT_TRUE(read_raw_lessons(dir.path(), kBeliefsStore).empty()) << "a store that is not UTF-8 reads as empty";
}

TEST(LessonStore, RewriteRoundTripsAndAnEmptyListEmptiesTheFile) {
  TempDir dir;
  const std::vector<Lesson> lessons{full_lesson(), make_lesson(LessonKind::Revision)};
  write_raw_lessons(dir.path(), kGateRevisionsStore, lessons);
  const fs::path file = lesson_store_dir(dir.path()) / "gate-revisions.jsonl";
  EXPECT_EQ(read_file(file), lesson_line(lessons[0]) + "\n" + lesson_line(lessons[1]) + "\n");
  EXPECT_EQ(read_raw_lessons(dir.path(), kGateRevisionsStore), lessons);
  write_raw_lessons(dir.path(), kGateRevisionsStore, {});
  // The emptied store stays as a file of zero bytes; file_size would throw if it had been removed.
  EXPECT_EQ(fs::file_size(file), 0U);
  for (const auto& entry : fs::directory_iterator(lesson_store_dir(dir.path())))
    EXPECT_EQ(entry.path().filename(), "gate-revisions.jsonl") << "no temporary file is left";
}

TEST(LessonStore, FailedRewriteLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  // A directory where the store should be: the rename over it fails.
  const fs::path store = lesson_store_dir(dir.path()) / "tech-debt.jsonl";
  // Writing a file below the store's path turns that path into a directory, and its content shows
  // later that nothing was replaced.
  write_file(store / "keep", "x");
  write_raw_lessons(dir.path(), kTechDebtStore, {full_lesson()});
  EXPECT_EQ(read_file(store / "keep"), "x");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(lesson_store_dir(dir.path())))
    names.push_back(entry.path().filename().string());
  // The directory alone is left, so the temporary file was removed after the failed rename, and
  // the call returned without throwing.
  EXPECT_EQ(names, std::vector<std::string>{"tech-debt.jsonl"});
}

TEST(LessonStore, AppendAddsLinesAndProjectStoresReadInTheirOrder) {
  TempDir dir;
  append_lessons(dir.path(), kQualityFailuresStore, {});
  EXPECT_FALSE(fs::exists(lesson_store_dir(dir.path()))) << "an empty list creates nothing";

  auto titled = [](LessonKind kind, const char* title) {
    Lesson lesson = make_lesson(kind);
    lesson.title = title;
    return lesson;
  };
  // The stores are filled in another order than the one expected below, so the result cannot come
  // from the order of writing.
  append_lessons(dir.path(), kDevErrorsStore, {titled(LessonKind::DevError, "e")});
  append_lessons(dir.path(), kQualityFailuresStore, {titled(LessonKind::Failure, "q1")});
  append_lessons(dir.path(), kQualityFailuresStore, {titled(LessonKind::Failure, "q2")});
  append_lessons(dir.path(), kTechDebtStore, {titled(LessonKind::Failure, "t")});
  append_lessons(dir.path(), kValidatedDecisionsStore, {titled(LessonKind::ValidatedPattern, "v")});
  append_lessons(dir.path(), kBeliefsStore, {titled(LessonKind::Belief, "b")});
  append_lessons(dir.path(), kGateRevisionsStore, {titled(LessonKind::Revision, "g")});
  std::vector<std::string> titles;
  for (const Lesson& lesson : read_project_lessons(dir.path())) titles.push_back(lesson.title);
  // Quality failures come first, then gate revisions, validated decisions, tech debt and dev
  // errors, with lines inside a store in append order. The belief "b" was written but is not part
  // of this reading.
  EXPECT_EQ(titles, (std::vector<std::string>{"q1", "q2", "g", "v", "t", "e"}));
}

TEST(LessonKeys, IdentityAndEvidenceKey) {
  Lesson a = full_lesson();
  Lesson b = a;
  // Outer whitespace of the root cause and fix does not count towards the evidence key, and the
  // body is not part of it at all.
  b.root_cause = "  not installed\n";
  b.fix = "\tnpm install ";
  b.body = "different body";
  EXPECT_EQ(lesson_evidence_key(a), lesson_evidence_key(b));
  EXPECT_EQ(lesson_identity(a), (LessonIdentity{a.domain, a.title, a.first_seen}));
  b.title = "another title";
  EXPECT_NE(lesson_evidence_key(a), lesson_evidence_key(b));

  Lesson known;
  known.domain = "d";
  known.title = "t";
  known.root_cause = " root ";
  known.fix = "fix";
  // SipHash-1-3, zero key, over "root" FF 00 FF "fix" FF.
  EXPECT_EQ(lesson_evidence_key(known), std::string("d\0t\0", 4) + "5f5174cc8cfa8f41");
}

TEST(KeywordTokens, WordsThenCjkCharactersAndPairsPerText) {
  // A CJK run gives the whole run first, then at each position the character and the pair starting
  // there: 1 run, 4 characters and 3 pairs make 8 tokens.
  EXPECT_EQ(keyword_tokens("构建失败", "", ""),
            (std::vector<std::string>{"构建失败", "构", "构建", "建", "建失", "失", "失败", "败"}));
  // The hyphen splits "npm-ERR", the two-character words "at", "v2" and "ok" are dropped, and the
  // second text adds just "again" because its other words are already listed.
  EXPECT_EQ(keyword_tokens("Build FAILED: npm-ERR at v2", "build failed again", "ok"),
            (std::vector<std::string>{"build", "failed", "npm", "err", "again"}));
  EXPECT_EQ(keyword_tokens("Ünïcode déjà", "", ""), (std::vector<std::string>{"Ünïcode", "déjà"}))
      << "only ASCII letters are lowered";
  std::string many;
  // Thirty different words, word100 to word129, so the limit of 20 is what cuts the list and not
  // the removal of duplicates.
  for (int i = 0; i < 30; ++i) many += "word" + std::to_string(100 + i) + " ";
  EXPECT_EQ(keyword_tokens(many, "", "").size(), 20U);
}

}  // namespace
}  // namespace tolvar::agent::learning
