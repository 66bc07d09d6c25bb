// Durable project facts: the file, the reply parser, demotion, recording and the block.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/learning/facts.hpp"
#include "core/text.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Heading and footer are repeated here in full so that any change to the prompt text shows up as a
// failing comparison.
constexpr std::string_view kHeading =
    "## KNOWN PROJECT FACTS (已知项目事实 — use directly; do NOT re-derive or re-search)\n\nThese facts were "
    "already resolved on THIS project and persist across turns. Use them as-is — do NOT re-search, re-detect, or "
    "re-derive a fact listed here:\n";
constexpr std::string_view kFooter =
    "\nTo REMEMBER a new durable fact you resolve (a tool/binary path, a required version, a port, a build/run/test "
    "command, an architecture decision, a user preference), append ONE JSON line to `.tolvar/memory/facts.jsonl` "
    "with your file tools:\n"
    R"({"key":"<short name>","value":"<value>","category":"<path|version|port|command|decision|preference>"})"
    "\nRecord only STABLE, reusable facts — never transient state. Recorded facts are recalled here on every later "
    "turn, so the team never loses them.";

// Builds a fact as given, without trimming or cutting, so the tests control exactly what goes in.
Fact fact(std::string key, std::string value, std::optional<std::string> category = std::nullopt,
          bool stale = false) {
  return Fact{std::move(key), std::move(value), std::move(category), stale};
}

TEST(FactsBlock, FixedTextsHaveTheirLengthsAndFramingIsExact) {
  // Lengths are counted in characters, not bytes. The heading holds Chinese text and dashes that
  // take several bytes each in UTF-8.
  EXPECT_EQ(text::char_count(kHeading), 234U);
  EXPECT_EQ(text::char_count(kFooter), 485U);
  TempDir dir;
  // Without facts the block is empty altogether, so no heading stands over an empty list.
  EXPECT_EQ(build_known_facts_block(dir.path()), "");
  save_facts(dir.path(), {fact("build", "pnpm -w build"), fact("jdk", "/opt/jdk17", "path")});
  // The newest fact, saved last, comes first. The category appears in brackets only when there is
  // one.
  EXPECT_EQ(build_known_facts_block(dir.path()),
            std::string(kHeading) + "- jdk [path] → /opt/jdk17\n- build → pnpm -w build\n" + std::string(kFooter));
}

TEST(FactsBlock, LinesFillTheBudgetOf473NewestFirstAndStopAtTheFirstMisfit) {
  TempDir dir;
  // Each line "- kN → " + 200 x's + "\n" is 208 characters: two fit (416), a third would not.
  std::vector<Fact> facts;
  for (int i = 0; i < 4; ++i) facts.push_back(fact("k" + std::to_string(i), std::string(200, 'x')));
  // This line takes 12 characters, so with two long ones 428 of the 473 are used. A third would
  // bring the total to 636.
  facts.push_back(fact("short", "s"));  // newest; fits first
  save_facts(dir.path(), facts);
  const std::string block = build_known_facts_block(dir.path());
  const std::string line = " → " + std::string(200, 'x') + "\n";
  EXPECT_EQ(block, std::string(kHeading) + "- short → s\n" + "- k3" + line + "- k2" + line + std::string(kFooter));
}

// The line is 486 characters long: 2 for the bullet, 80 for the key, 3 for the arrow, 400 for the
// value and 1 for the newline. Cutting keeps 472 and adds the ellipsis, so the newline is lost,
// but the footer begins with one of its own.
TEST(FactsBlock, ALineLongerThanTheBudgetIsCutTo473Characters) {
  TempDir dir;
  save_facts(dir.path(), {fact(std::string(80, 'k'), std::string(400, 'v'))});
  const std::string block = build_known_facts_block(dir.path());
  const std::string full_line = "- " + std::string(80, 'k') + " → " + std::string(400, 'v') + "\n";
  ASSERT_GT(text::char_count(full_line), 473U);
  EXPECT_EQ(block, std::string(kHeading) + text::truncate_with_ellipsis(full_line, 473) + std::string(kFooter));
  EXPECT_EQ(text::char_count(text::truncate_with_ellipsis(full_line, 473)), 473U);
}

// Stale facts stay in the file but do not count as content, so the heading is left out here too.
TEST(FactsBlock, OnlyStaleFactsGiveNothing) {
  TempDir dir;
  save_facts(dir.path(), {fact("a", "b", std::nullopt, true)});
  EXPECT_EQ(build_known_facts_block(dir.path()), "");
}

TEST(FactsFile, WritesCompactLinesAndReadsToleratingHandWrittenOnes) {
  TempDir dir;
  save_facts(dir.path(), {fact("a", "1"), fact("b", "2", "port", true)});
  // A missing category and a false stale flag are not written at all, which keeps ordinary lines
  // short.
  EXPECT_EQ(read_file(facts_path(dir.path())),
            "{\"key\":\"a\",\"value\":\"1\"}\n{\"key\":\"b\",\"value\":\"2\",\"category\":\"port\",\"stale\":true}\n");

  // Only two facts survive. The array is read by position, and the padded "A" is trimmed, loses
  // its blank category and has its extra field ignored. It also replaces the earlier "a", because
  // keys are compared without regard to case and the later line wins. A bad line is skipped
  // without giving up the rest.
  write_file(facts_path(dir.path()),
             "{\"key\":\"a\",\"value\":\"1\"}\r\n"
             "not json\n"
             "{\"key\":\"x\"}\n"                                    // no value
             "{\"key\":\"d\",\"key\":\"e\",\"value\":\"1\"}\n"     // key twice
             "  [\"arr\", \"v\", null, false]  \n"
             "{\"key\":\"  A \",\"value\":\" 2 \",\"category\":\"  \",\"extra\":1}\n"
             "{\"key\":\"\",\"value\":\"v\"}\n"
             "\n");
  EXPECT_EQ(load_facts(dir.path()), (std::vector<Fact>{fact("arr", "v"), fact("A", "2")}));
}

TEST(FactsFile, SeventyLinesLoadAsTheNewestSixtyFour) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 70; ++i) content += R"({"key":"k)" + std::to_string(i) + R"(","value":"v"})" + "\n";
  write_file(facts_path(dir.path()), content);
  const auto facts = load_facts(dir.path());
  ASSERT_EQ(facts.size(), kMaxFacts);
  // The cap drops the oldest lines: 70 minus 64 leaves out k0 to k5.
  EXPECT_EQ(facts.front().key, "k6");
  EXPECT_EQ(facts.back().key, "k69");
}

TEST(FactsNormalising, CutsAndTrims) {
  // The limits are 80 characters for the key, 400 for the value and 32 for the category, each
  // including the ellipsis.
  const Fact f = normalize_fact(fact(" " + std::string(100, 'k'), std::string(500, 'v'), std::string(40, 'c')));
  EXPECT_EQ(f.key, std::string(79, 'k') + "…");
  EXPECT_EQ(f.value, std::string(399, 'v') + "…");
  EXPECT_EQ(f.category, std::string(31, 'c') + "…");
  EXPECT_EQ(normalize_fact_value("  Java   17\tLTS "), "java 17 lts");
}

TEST(FactsReply, ParsesBulletsNumbersWrappingAndNone) {
  EXPECT_TRUE(is_none_value("**None.**"));
  EXPECT_TRUE(is_none_value("NONE"));
  // Only the bare word counts as none. A longer sentence saying the same is not recognised here,
  // though without a colon it would give no fact either.
  EXPECT_FALSE(is_none_value("no new facts"));
  EXPECT_EQ(strip_wrapping("**`pnpm -w build`**"), "pnpm -w build");
  EXPECT_EQ(strip_wrapping("\"x\""), "x");
  EXPECT_EQ(strip_wrapping("**a*"), "*a");  // "**" without its pair falls to the single "*" rule
  EXPECT_EQ(strip_wrapping("**"), "");       // a bare pair of stars wraps nothing
  EXPECT_EQ(strip_wrapping("`a\""), "`a\"");  // mismatched ends stay

  // Bullets and numbering are removed, and a full-width colon separates as well as a plain one.
  // The split is at the first colon, so the URL keeps its others. A line without a colon gives
  // nothing, and neither does a value of None.
  const auto facts = parse_fact_lines(
      "- **build**: `pnpm -w build`\n"
      "2. api_port：8787\n"
      "• node: 20\n"
      "no colon here\n"
      "* db: None\n"
      "none\n"
      "+ url: http://x:1\n");
  EXPECT_EQ(facts, (std::vector<Fact>{fact("build", "pnpm -w build"), fact("api_port", "8787"), fact("node", "20"),
                                      fact("url", "http://x:1")}));
}

TEST(FactsReply, ThirtyLinesRecordTheFirstTwentyFour) {
  TempDir dir;
  std::string reply;
  for (int i = 0; i < 30; ++i) reply += "k" + std::to_string(i) + ": v\n";
  // One reply may add at most 24 facts. The first ones are kept, so k24 to k29 are ignored.
  EXPECT_EQ(extract_facts_from_reply(dir.path(), reply), 24U);
  const auto facts = load_facts(dir.path());
  EXPECT_EQ(facts.back().key, "k23");
}

TEST(FactsRecording, SameKeyKeepsTheLaterLineAtTheEnd) {
  TempDir dir;
  save_facts(dir.path(), {fact("build", "make"), fact("port", "80")});
  // The result counts the parsed lines, both of them, although they share one key and leave a
  // single fact. The later line wins and moves to the end, behind port.
  EXPECT_EQ(extract_facts_from_reply(dir.path(), "Build: one\nbuild: two\n"), 2U);
  EXPECT_EQ(load_facts(dir.path()), (std::vector<Fact>{fact("port", "80"), fact("build", "two")}));
  EXPECT_EQ(extract_facts_from_reply(dir.path(), "none"), 0U);
}

TEST(FactsRecording, AContradictedFactIsReplacedByTheNewValue) {
  TempDir dir;
  save_facts(dir.path(), {fact("jdk", "17"), fact("os", "linux")});
  EXPECT_EQ(extract_facts_from_reply(dir.path(), "jdk: 21"), 1U);
  // The old value does not linger as a stale copy: the new one takes its place and goes to the end
  // as the newest.
  EXPECT_EQ(load_facts(dir.path()), (std::vector<Fact>{fact("os", "linux"), fact("jdk", "21")}));
}

TEST(FactsDemotion, OnlyAContradictionDemotesAndRefinementsAbstain) {
  TempDir dir;
  save_facts(dir.path(), {fact("jdk", "Java 17"), fact("db", "postgres"), fact("os", "Linux"), fact("x", "a")});
  // Demotion only flags facts and records none of the new values. "java   17" is equal after
  // folding case and blanks, and "postgres 15" merely refines the old value. Linux against windows
  // is a real contradiction. The one-letter values a and b differ, yet cause no demotion.
  demote_stale_facts(dir.path(), {fact("JDK", "java   17"), fact("db", "postgres 15"), fact("os", "windows"),
                                  fact("x", "b")});
  const auto facts = load_facts(dir.path());
  EXPECT_EQ(facts, (std::vector<Fact>{fact("jdk", "Java 17"), fact("db", "postgres"),
                                      fact("os", "Linux", std::nullopt, true), fact("x", "a")}));
}

TEST(FactsDemotion, AnAbsolutePathThatIsGoneBecomesStaleWhateverTheReply) {
  TempDir dir;
  const fs::path present = dir.path() / "tool";
  write_file(present, "#!/bin/sh\n");
  const std::string gone = (dir.path() / "gone" / "bin").string();
  // Only "gone" may be checked and found missing; its category matches despite the capitals. The
  // relative path and those with a tilde, a variable, a blank or a wildcard cannot be tested
  // reliably, so they are left alone. "other" is not in the path category.
  save_facts(dir.path(), {fact("present", present.string(), "path"), fact("gone", gone, "PATH"),
                          fact("relative", "bin/tool", "path"), fact("home", "~/x", "path"),
                          fact("var", "/no/$HOME/x", "path"), fact("spaced", "/no such/x", "path"),
                          fact("glob", "/no/*", "path"), fact("other", "/no/such", "version")});
  // Nothing is recorded from this reply, but the check of stored paths runs all the same.
  EXPECT_EQ(extract_facts_from_reply(dir.path(), "none"), 0U);
  std::vector<std::string> stale;
  for (const Fact& f : load_facts(dir.path()))
    if (f.stale) stale.push_back(f.key);
  EXPECT_EQ(stale, std::vector<std::string>{"gone"});
  EXPECT_EQ(build_known_facts_block(dir.path()).find(gone), std::string::npos);
}

TEST(FactsRecording, ConcurrentRecordingsInOneProcessLoseNothing) {
  TempDir dir;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value, since the loop changes it while threads are running. The
    // directory is shared by reference, which holds because all threads are joined before it goes
    // away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i)
        record_facts(dir.path(), {fact("t" + std::to_string(t) + "-" + std::to_string(i), "v")});
    });
  }
  for (auto& th : threads) th.join();
  // Four threads with eight facts each make 32, well below the cap of 64, so a smaller number can
  // only mean a lost write.
  EXPECT_EQ(load_facts(dir.path()).size(), 32U);
}

}  // namespace
}  // namespace tolvar::agent::learning
