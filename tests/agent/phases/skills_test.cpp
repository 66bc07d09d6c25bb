/*
 * Follows a learned skill from its store into a prompt and back. skills_prompt_block asks a
 * retrieval callback for hits, matches them to stored skills by path, renders the text and writes
 * the raised use counts to the store. The tests replace retrieval and clock, so ranking and dates
 * are fixed. The rest pins the skill card prompt, the JSON line format with its tolerant reader,
 * and the export that keeps card files in step with the store.
 */
#include "agent/learning/skills_store.hpp"
#include "agent/phases/skills.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "phases_test_support.hpp"

namespace tolvar::agent::phases {
namespace {

namespace fs = std::filesystem;
using learning::Skill;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// All skills start with the same old validation date, so a later date in the store marks the ones
// that were used.
Skill skill(std::string id, std::uint32_t utility, std::string description = "use a queue") {
  return Skill{id, "Title " + id, std::move(description), "material", {"k"}, "general", "req",
               "2026-01-01T00:00:00Z", utility};
}

SkillsBlockServices hits_for(std::vector<std::string> paths) {
  SkillsBlockServices services;
  // The paths are captured by value because the callback outlives this function. It ignores its
  // arguments, so the hits come back in the listed order whatever the query is.
  services.retrieve = [paths](const fs::path&, const fs::path&, std::string_view) {
    std::vector<knowledge::KnowledgeHit> hits;
    for (const auto& p : paths) {
      knowledge::KnowledgeHit hit;
      hit.chunk.meta.path = p;
      hit.chunk.meta.is_learned = true;
      hit.score = 0.5F;
      hits.push_back(std::move(hit));
    }
    return hits;
  };
  // 1800000000 seconds is 2027-01-15T08:00:00Z, the date expected on used skills.
  services.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1800000000)); };
  return services;
}

TEST(SkillsBlock, NoStoreMeansNoBlockAndNoRetrieval) {
  TempDir dir;
  bool asked = false;
  SkillsBlockServices services;
  // Without a store the block has to be empty before any search is made; the flag catches a
  // retrieval whose result would merely go unused.
  services.retrieve = [&](const fs::path&, const fs::path&, std::string_view) {
    asked = true;
    return std::vector<knowledge::KnowledgeHit>{};
  };
  EXPECT_EQ(skills_prompt_block(dir.path(), dir.path() / "knowledge", "build a queue", services), "");
  EXPECT_FALSE(asked);
}

TEST(SkillsBlock, PicksAtMostThreeRecordsReuseAndRendersOldCounts) {
  TempDir dir;
  learning::save_skills(dir.path(), {skill("a", 0, std::string(700, 'd')), skill("b", 3), skill("c", 1),
                                     skill("d", 1), skill("unused", 5)});
  // Taken in order: a is picked; notes/b.md lies outside a skills directory; zzz is not stored;
  // the nested path gives b; the second a is a duplicate; c is third; d comes after the limit of
  // three.
  const auto services = hits_for({".tolvar/learned/skills/a.md", "notes/b.md", "learned/skills/zzz.md",
                                  "x/skills/nested/b.md", "skills/a.md", "skills/c.md", "skills/d.md"});
  const auto block = skills_prompt_block(dir.path(), dir.path() / "knowledge", "build a queue", services);
  // The counts shown are those before this use: b reads 3 and is stored as 4 afterwards. An old
  // count of 0 is read as 1, so a shows 1 and is stored as 2. The 700-character description
  // becomes 599 characters plus the ellipsis, 600 in all.
  const std::string expected =
      "\n\n## 可复用技能（过往验证通过、可直接借鉴的解法）\n以下能力已通过质量门/契约对照/构建并多次复用，"
      "优先沿用其思路：\n"
      "- **Title a**（已复用 1 次）\n  思路：" + std::string(599, 'd') + "…\n"
      "- **Title b**（已复用 3 次）\n  思路：use a queue\n"
      "- **Title c**（已复用 1 次）\n  思路：use a queue\n";
  EXPECT_EQ(block, expected);

  const auto stored = learning::load_skills(dir.path());
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[0].utility, 2u);
  EXPECT_EQ(stored[1].utility, 4u);
  EXPECT_EQ(stored[2].utility, 2u);
  EXPECT_EQ(stored[3].utility, 1u);
  EXPECT_EQ(stored[0].last_validated, "2027-01-15T08:00:00Z");
  // d was retrieved but not picked, so neither its date nor its count changes.
  EXPECT_EQ(stored[3].last_validated, "2026-01-01T00:00:00Z");
  EXPECT_TRUE(fs::exists(dir.path() / ".tolvar/learned/skills/a.md"));
}

TEST(SkillsBlock, UnknownNamesAndBlankRequirementGiveNothing) {
  TempDir dir;
  learning::save_skills(dir.path(), {skill("a", 1)});
  // One path names no stored skill; the other has the right file name but the wrong directory.
  EXPECT_EQ(skills_prompt_block(dir.path(), dir.path(), "x", hits_for({"skills/other.md", "docs/a.md"})), "");
  // The hit would match here, so the blank requirement alone empties the block. The count checked
  // next is still 1.
  EXPECT_EQ(skills_prompt_block(dir.path(), dir.path(), "  \n", hits_for({"skills/a.md"})), "");
  EXPECT_EQ(learning::load_skills(dir.path())[0].utility, 1u);
}

TEST(SkillCardPrompt, MaterialIsCutAt1500Characters) {
  const std::string whole(1500, 'm');
  // 1500 characters pass uncut, and the braces in the requirement come out as they went in, not as
  // a placeholder.
  auto pair = skill_card_prompt("T", whole, "R {x}");
  EXPECT_EQ(pair.user, "## Skill title\nT\n\n## What was built (validated material)\n" + whole +
                           "\n\n## Originating requirement\nR {x}\n\nWrite the reusable approach in ≤6 sentences.");
  EXPECT_TRUE(pair.system.starts_with("You are a senior engineer writing a REUSABLE skill card"));
  // One character more and the text is cut to 1499 plus the ellipsis, so the result is again 1500
  // long.
  pair = skill_card_prompt("T", whole + "m", "R");
  EXPECT_NE(pair.user.find(std::string(1499, 'm') + "…\n\n## Originating"), std::string::npos);
}

TEST(SkillStore, LinesCardsAndStaleCards) {
  TempDir dir;
  // The reader takes a CRLF ending and an unknown key, and skips an object with missing fields, a
  // blank line and text that is not JSON. A missing utility is read as 1, so two of the lines
  // survive with 1 and 7.
  write_file(dir.path() / ".tolvar/skills/skills.jsonl",
             "{\"id\":\"x\",\"title\":\"X\",\"description\":\"d\",\"content\":\"c\",\"keywords\":[\"a\",\"b\"],"
             "\"domain\":\"web\",\"source_requirement\":\"r\",\"last_validated\":\"2026-02-03T04:05:06Z\"}\r\n"
             "{\"id\":\"broken\"}\n\nnot json\n"
             "{\"id\":\"y\",\"title\":\"Y\",\"description\":\"d\",\"content\":\"c\",\"keywords\":[],"
             "\"domain\":\"web\",\"source_requirement\":\"r\",\"last_validated\":\"t\",\"utility\":7,\"extra\":1}\n");
  const auto skills = learning::load_skills(dir.path());
  ASSERT_EQ(skills.size(), 2u);
  EXPECT_EQ(skills[0].utility, 1u);
  EXPECT_EQ(skills[1].utility, 7u);
  EXPECT_EQ(learning::skill_line(skills[0]),
            "{\"id\":\"x\",\"title\":\"X\",\"description\":\"d\",\"content\":\"c\",\"keywords\":[\"a\",\"b\"],"
            "\"domain\":\"web\",\"source_requirement\":\"r\",\"last_validated\":\"2026-02-03T04:05:06Z\","
            "\"utility\":1}");
  // The card shortens the timestamp to its date and puts "skill-" before the id.
  EXPECT_EQ(learning::skill_card(skills[0]),
            "---\nid: skill-x\ntitle: X\ndomain: web\ncategory: skill\ntags: [a, b]\nmaintainer: auto-skill\n"
            "last_updated: 2026-02-03\n---\n# [skill] X\n\n## Approach\n\nd\n\nKeywords: a, b\n\n"
            "## Reusable material\n\nc\n");

  write_file(dir.path() / ".tolvar/learned/skills/gone.md", "old");
  write_file(dir.path() / ".tolvar/learned/skills/notes.txt", "keep");
  // Export also cleans up: a Markdown card with no skill behind it is removed, while a file of
  // another type in the same folder stays.
  learning::export_skill_cards(dir.path(), skills);
  EXPECT_FALSE(fs::exists(dir.path() / ".tolvar/learned/skills/gone.md"));
  EXPECT_TRUE(fs::exists(dir.path() / ".tolvar/learned/skills/notes.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / ".tolvar/learned/skills/y.md"));
}

}  // namespace
}  // namespace tolvar::agent::phases
