// Skill distillation, the skill store and cards, and skill package manifests.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/skill_manifest.hpp"
#include "agent/learning/skills_store.hpp"
#include "core/error.hpp"
#include "core/time.hpp"
#include "learning_upkeep_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using namespace upkeep_test;
using namespace std::chrono_literals;

// Exercises distilling a solved task into a stored skill, from the draft through the JSONL store
// to the exported markdown cards, and separately the reading and writing of skill package
// manifests. distill_skills is the central path: it asks for a passed gate, non-blank content and
// recorded evidence in the project, then adds or refreshes a skill by id, prunes the store past
// kMaxSkills and brings the cards in line. The current time is passed in as an argument, so this
// fixed instant makes scores and timestamps exact. The literal dates in the tests are chosen
// relative to it.
const auto kSkillsNow = *timefmt::parse_utc_timestamp("2026-01-01T00:00:00Z");

// Builds a draft that distils successfully as it stands, so a test changes only the fields it is
// about. The spaces around the content are there to show that the stored material is trimmed.
SkillDistillation draft(std::string title) {
  SkillDistillation d;
  d.title = std::move(title);
  d.content = "  1. add the route\n2. hash the password  ";
  d.domain = "auth";
  d.keywords = {"login"};
  d.source_requirement = "build a login page";
  d.gate_passed = true;
  return d;
}

fs::path store_file(const fs::path& root) { return root / ".tolvar" / "skills" / "skills.jsonl"; }
fs::path cards(const fs::path& root) { return root / ".tolvar" / "learned" / "skills"; }

// The gate revision written here is the evidence distill_skills asks for. Without such a record
// even a good draft is refused, as the bare project in the first test shows.
class Distill : public ::testing::Test {
 protected:
  // A project that went through a real task: one gate revision on record.
  Distill() { put_store(root(), kGateRevisionsStore, {failure("gate", "Revised", "2025-01-01T00:00:00Z")}); }
  const fs::path& root() const { return dir_.path(); }
  Skill stored_skill(std::string id, std::uint32_t utility, std::string last_validated) const {
    Skill s;
    // Assignment runs right to left: the title takes the moved string and the id then copies the
    // title, so both hold the same text. For a later draft to refresh this skill, the id must
    // equal the slug of the draft's title.
    s.id = s.title = std::move(id);
    s.content = "material";
    s.domain = "general";
    s.last_validated = std::move(last_validated);
    s.utility = utility;
    return s;
  }

  TempDir dir_;
};

TEST(SkillId, SlugsAndHashes) {
  // Runs of spaces and punctuation become one hyphen and the ends are trimmed. A title that mixes
  // ASCII with other characters keeps its slug and gains 8 hex digits, and one with nothing to
  // slug becomes "skill-" and 16 hex digits. Ids decide which stored skill a draft refreshes and
  // name the card files, so a change to this scheme would cut existing skills off from their
  // titles.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Add User Login!", "add-user-login"},
      {"用户登录", "skill-99cb6d5e145ee41b"},
      {"登录 API", "api-db382327"},
      {"", "skill-cbf29ce484222325"},
      {"  --Hello,   World--  ", "hello-world"},
  };
  for (const auto& [title, id] : cases) EXPECT_EQ(skill_id(title), id) << title;
  // The cut leaves 79 characters plus the ellipsis, 80 in all, though the ellipsis takes three
  // bytes in UTF-8.
  EXPECT_EQ(skill_id(std::string(100, 'a')), std::string(79, 'a') + "\u2026");
}

TEST(SkillRetention, HalvesEveryThirtyDaysAndWeighsUtility) {
  Skill s;
  s.last_validated = timefmt::utc_timestamp(kSkillsNow);
  s.utility = 1;
  // The age is zero here, so nothing has decayed and the figure comes from utility alone. Utility
  // 0 is expected to score the same as 1.
  EXPECT_DOUBLE_EQ(skill_retention_score(s, kSkillsNow), 0.15625);
  s.utility = 0;
  EXPECT_DOUBLE_EQ(skill_retention_score(s, kSkillsNow), 0.15625);
  s.last_validated = timefmt::utc_timestamp(kSkillsNow - 24h * 30);
  s.utility = 16;
  // Utility 16 already carries full weight, so after 30 days the score is half of 1.0, and raising
  // utility to 400 adds nothing.
  EXPECT_DOUBLE_EQ(skill_retention_score(s, kSkillsNow), 0.5);
  s.utility = 400;
  EXPECT_DOUBLE_EQ(skill_retention_score(s, kSkillsNow), 0.5);
  // An unreadable time counts as age zero instead of very old, so with utility still at 400 the
  // score is the full 1.0.
  s.last_validated = "not a time";
  EXPECT_DOUBLE_EQ(skill_retention_score(s, kSkillsNow), 1.0);
}

TEST_F(Distill, NothingWithoutAPassedGateMaterialOrEvidence) {
  SkillDistillation failed = draft("Login");
  failed.gate_passed = false;
  EXPECT_FALSE(distill_skills(root(), failed, kSkillsNow));
  SkillDistillation blank = draft("Login");
  blank.content = " \n\t ";
  EXPECT_FALSE(distill_skills(root(), blank, kSkillsNow));
  // A refused draft must leave no trace, not even empty directories.
  EXPECT_FALSE(fs::exists(root() / ".tolvar" / "skills"));
  EXPECT_FALSE(fs::exists(cards(root())));

  // Validated decisions alone do not count as evidence, while the loop below shows that quality
  // failures or dev errors each suffice on their own.
  TempDir bare;
  put_store(bare.path(), kValidatedDecisionsStore, {failure("api", "Only validated", "2025-01-01T00:00:00Z")});
  EXPECT_FALSE(distill_skills(bare.path(), draft("Login"), kSkillsNow));
  EXPECT_FALSE(fs::exists(bare.path() / ".tolvar" / "skills"));

  for (std::string_view store : {kQualityFailuresStore, kDevErrorsStore}) {
    TempDir other;
    put_store(other.path(), store, {failure("x", "Some evidence", "2025-01-01T00:00:00Z")});
    EXPECT_TRUE(distill_skills(other.path(), draft("Login"), kSkillsNow)) << store;
  }
}

TEST_F(Distill, ANewSkillItsRecordAndItsCard) {
  // Plants an index signature so that its absence at the end proves the distillation removed it.
  write_file(root() / ".tolvar" / "kb-index" / "bm25.sig", "stale");
  SkillDistillation d = draft("  Add User Login!  ");
  d.domain = "";
  // After trimming, " api " duplicates "api" and the empty entry drops out, which leaves api and
  // auth in their first-seen order.
  d.keywords = {"api", " api ", "", "auth"};
  ASSERT_TRUE(distill_skills(root(), d, kSkillsNow));

  const auto skills = load_skills(root());
  ASSERT_EQ(skills.size(), 1U);
  const Skill& s = skills[0];
  EXPECT_EQ(s.id, "add-user-login");
  EXPECT_EQ(s.title, "Add User Login!");
  EXPECT_EQ(s.content, "1. add the route\n2. hash the password");
  EXPECT_EQ(s.keywords, (std::vector<std::string>{"api", "auth"}));
  EXPECT_EQ(s.domain, "general");
  // The generated description quotes the title as the draft gave it, with its padding, while the
  // id and the title field use the trimmed text. The comparison is exact, so the spacing matters.
  EXPECT_EQ(s.description,
            "Reusable  approach distilled from a validated solution:   Add User Login!  . It cleared the quality gate "
            "/ contract cross-check and build on a real, multi-step task (build a login page). Adapt the recorded "
            "material to a similar requirement instead of re-deriving the approach.");
  EXPECT_EQ(s.last_validated, "2026-01-01T00:00:00Z");
  EXPECT_EQ(s.utility, 1U);
  EXPECT_EQ(read_file(store_file(root())),
            skill_line(s) + "\n");
  // The store line has a fixed key order, pinned here at both ends: id, title and description
  // first, last_validated and utility last.
  EXPECT_TRUE(skill_line(s).starts_with(R"({"id":"add-user-login","title":"Add User Login!","description":)"));
  EXPECT_TRUE(skill_line(s).ends_with(R"("last_validated":"2026-01-01T00:00:00Z","utility":1})"));

  // The card's front matter prefixes the id with "skill-" and shortens the validation time to its
  // date, while the file name uses the bare id.
  EXPECT_EQ(read_file(cards(root()) / "add-user-login.md"),
            "---\nid: skill-add-user-login\ntitle: Add User Login!\ndomain: general\ncategory: skill\n"
            "tags: [api, auth]\nmaintainer: auto-skill\nlast_updated: 2026-01-01\n---\n# [skill] Add User Login!\n\n"
            "## Approach\n\n" + s.description + "\n\nKeywords: api, auth\n\n## Reusable material\n\n"
            "1. add the route\n2. hash the password\n");
  EXPECT_FALSE(fs::exists(root() / ".tolvar" / "kb-index" / "bm25.sig")) << "the index must rebuild over the cards";
}

TEST_F(Distill, TheSameTitleRefreshesToUtilityTwoAndThree) {
  ASSERT_TRUE(distill_skills(root(), draft("Add User Login!"), kSkillsNow));
  // Case and punctuation vanish in the slug, so this title yields the same id, add-user-login, and
  // refreshes the stored skill instead of adding a second one.
  SkillDistillation again = draft("add user login");
  again.content = "new material";
  again.description = "  Described by the base.  ";
  again.keywords = {"login", "session"};
  again.domain = "other";
  ASSERT_TRUE(distill_skills(root(), again, kSkillsNow + 1h));

  auto skills = load_skills(root());
  ASSERT_EQ(skills.size(), 1U);
  EXPECT_EQ(skills[0].utility, 2U);
  // A refresh keeps the title and domain of the first draft, while content, description and
  // validation time come from the newer one. A description supplied by the draft is trimmed and
  // used in place of the generated text.
  EXPECT_EQ(skills[0].title, "Add User Login!");
  EXPECT_EQ(skills[0].domain, "auth");
  EXPECT_EQ(skills[0].content, "new material");
  EXPECT_EQ(skills[0].description, "Described by the base.");
  EXPECT_EQ(skills[0].keywords, (std::vector<std::string>{"login", "session"}));
  EXPECT_EQ(skills[0].last_validated, "2026-01-01T01:00:00Z");

  ASSERT_TRUE(distill_skills(root(), draft("ADD USER LOGIN"), kSkillsNow + 2h));
  EXPECT_EQ(load_skills(root())[0].utility, 3U);
}

TEST_F(Distill, AStoredUtilityOfZeroRefreshesToTwoAndTheTopSaturates) {
  // A stored 0 is treated as 1 before the increment, hence 2. At the 32-bit maximum the increment
  // must stop, since wrapping to 0 would turn the most used skill into one of the weakest.
  save_skills(root(), {stored_skill("add-user-login", 0, "2025-01-01T00:00:00Z"),
                       stored_skill("max", 4294967295U, "2025-01-01T00:00:00Z")});
  ASSERT_TRUE(distill_skills(root(), draft("Add User Login!"), kSkillsNow));
  ASSERT_TRUE(distill_skills(root(), draft("max"), kSkillsNow));
  // Below the cap the store keeps its saved order, which these indices rely on. Sorted by score,
  // "max" would come first.
  const auto skills = load_skills(root());
  EXPECT_EQ(skills[0].utility, 2U);
  EXPECT_EQ(skills[1].utility, 4294967295U);
}

TEST_F(Distill, PastTwoHundredTheLowestScoreGoes) {
  std::vector<Skill> stored;
  for (int i = 0; i < 199; ++i) stored.push_back(stored_skill("s" + std::to_string(i), 2, "2026-01-01T00:00:00Z"));
  // Exactly 30 days before kSkillsNow, so this skill scores 0.15625 / 2 = 0.078125. The fresh
  // skill, also of utility 1 but with age zero, scores 0.15625, and the others have utility 2. The
  // store holds 200 skills at this point, so the new one makes 201 and a single skill has to go.
  stored.push_back(stored_skill("weak", 1, "2025-12-02T00:00:00Z"));
  save_skills(root(), stored);
  // Cards are exported up front so that weak.md exists and its later absence shows that pruning a
  // skill also removes its card.
  export_skill_cards(root(), stored);
  ASSERT_TRUE(fs::exists(cards(root()) / "weak.md"));

  ASSERT_TRUE(distill_skills(root(), draft("Fresh one"), kSkillsNow));
  const auto skills = load_skills(root());
  EXPECT_EQ(skills.size(), kMaxSkills);
  EXPECT_EQ(std::count_if(skills.begin(), skills.end(), [](const Skill& s) { return s.id == "weak"; }), 0);
  EXPECT_EQ(skills.back().id, "fresh-one") << "sorted by score: the fresh skill of utility 1 comes last";
  EXPECT_FALSE(fs::exists(cards(root()) / "weak.md"));
}

TEST_F(Distill, OnEqualScoresTheEarliestValidationGoes) {
  std::vector<Skill> stored;
  for (int i = 0; i < 199; ++i) stored.push_back(stored_skill("s" + std::to_string(i), 1, "2026-01-01T00:00:00Z"));
  // All 201 skills tie on score once the fresh one is added, so the validation time decides, and
  // "0000-bad" sorts before any "2026" text. Inserting at position 50 rules out that the skill
  // goes merely for being first or last.
  stored.insert(stored.begin() + 50, stored_skill("unreadable-time", 1, "0000-bad"));  // age 0, like the others
  save_skills(root(), stored);
  ASSERT_TRUE(distill_skills(root(), draft("Fresh one"), kSkillsNow));
  const auto skills = load_skills(root());
  EXPECT_EQ(skills.size(), kMaxSkills);
  EXPECT_EQ(std::count_if(skills.begin(), skills.end(), [](const Skill& s) { return s.id == "unreadable-time"; }), 0);
}

TEST_F(Distill, CardsFollowTheStoreAndNeverLeaveTheirDirectory) {
  write_file(cards(root()) / "gone.md", "a card whose skill is gone");
  write_file(cards(root()) / "keep.txt", "not a card");
  // std::filesystem treats a name like this as all stem with an empty extension, so a cleanup that
  // looks for the .md extension passes over it.
  write_file(cards(root()) / ".md", "no extension");
  // A damaged store: an id that is a path, a line without a title, one without utility.
  write_file(store_file(root()),
             R"({"id":"../x","title":"X","description":"","content":"c","keywords":[],"domain":"d","source_requirement":"","last_validated":"2026-01-01T00:00:00Z","utility":1})"
             "\n"
             R"({"id":"no-title","description":"","content":"c","keywords":[],"domain":"d","source_requirement":"","last_validated":"2026-01-01T00:00:00Z"})"
             "\r\n"
             R"({"id":"no-utility","title":"N","description":"","content":"c","keywords":[],"domain":"d","source_requirement":"","last_validated":"2026-01-01T00:00:00Z"})"
             "\n");
  // The line without a title is dropped and the rest still load, so one damaged line does not cost
  // the whole store. A missing utility reads as 1. The path-like id is loaded too, which means the
  // guard has to sit where cards are written.
  const auto loaded = load_skills(root());
  ASSERT_EQ(loaded.size(), 2U);
  EXPECT_EQ(loaded[1].id, "no-utility");
  EXPECT_EQ(loaded[1].utility, 1U);

  ASSERT_TRUE(distill_skills(root(), draft("Login"), kSkillsNow));
  EXPECT_FALSE(fs::exists(cards(root()) / "gone.md"));
  EXPECT_TRUE(fs::exists(cards(root()) / "keep.txt"));
  EXPECT_TRUE(fs::exists(cards(root()) / ".md"));
  EXPECT_TRUE(fs::exists(cards(root()) / "login.md"));
  // This skill was only in the store and not in the draft, so its card shows that a distillation
  // exports the whole store.
  EXPECT_TRUE(fs::exists(cards(root()) / "no-utility.md"));
  // Joined to the cards directory, the id "../x" would resolve to learned/x.md, one level above
  // it.
  EXPECT_FALSE(fs::exists(root() / ".tolvar" / "learned" / "x.md"));
  EXPECT_FALSE(fs::exists(root() / ".tolvar" / "learned" / "x"));
}

TEST_F(Distill, ALinkPlantedUnderACardNameIsNotFollowed) {
  TempDir elsewhere;
  write_file(elsewhere.path() / "target.txt", "untouched");
  fs::create_directories(cards(root()));
  // Writing through this link would overwrite a file outside the project. The test requires only
  // that the target stays unchanged, and leaves open what becomes of the link or the card.
  fs::create_symlink(elsewhere.path() / "target.txt", cards(root()) / "login.md");
  distill_skills(root(), draft("Login"), kSkillsNow);
  EXPECT_EQ(read_file(elsewhere.path() / "target.txt"), "untouched");
}

// ---- skill package manifests ----------------------------------------------

TEST(SkillManifestReading, DefaultsForTheOptionalFields) {
  // The unknown "author" key and the surrounding spaces are accepted, and the fields left out come
  // back empty.
  const SkillManifest m = parse_skill_manifest(R"( {"name":"db-kit","description":"Database helpers","author":"x"} )");
  EXPECT_EQ(m.name, "db-kit");
  EXPECT_EQ(m.description, "Database helpers");
  EXPECT_TRUE(m.version.empty());
  EXPECT_TRUE(m.knowledge.empty());
  EXPECT_TRUE(m.rules.empty());
  EXPECT_TRUE(m.system_prompt.empty());

  // The array form is positional and follows the field order the writer uses: name, description,
  // version, knowledge, rules, system_prompt.
  const SkillManifest array_form =
      parse_skill_manifest(R"(["db-kit","Database helpers","1.2",["a.md"],["no-rm"],"Be careful"])");
  EXPECT_EQ(array_form.version, "1.2");
  EXPECT_EQ(array_form.knowledge, (std::vector<std::string>{"a.md"}));
  EXPECT_EQ(array_form.rules, (std::vector<std::string>{"no-rm"}));
  EXPECT_EQ(array_form.system_prompt, "Be careful");
}

TEST(SkillManifestReading, ErrorsCarryTheReadersMessage) {
  // Returns a fixed text when nothing is thrown, so input that is wrongly accepted fails the
  // comparison instead of passing unnoticed.
  const auto message = [](std::string_view text) {
    try {
      parse_skill_manifest(text);
    } catch (const Error& error) {
      return error.message();
    }
    return std::string("no error");
  };
  // The text is 12 characters long, and the missing field can only be known at the closing brace,
  // which is column 12.
  EXPECT_EQ(message(R"({"name":"a"})"), "missing field `description` at line 1 column 12");
  EXPECT_TRUE(message(R"({"name":"a","name":"b","description":"d"})").starts_with("duplicate field `name` at line 1 "));
  EXPECT_TRUE(message(R"({"name":"a","description":"d","knowledge":"a.md"})").starts_with("invalid type: string"));
  EXPECT_TRUE(message(R"({"name":"a","description":"d","rules":[1]})").starts_with("invalid type: integer"));
  EXPECT_TRUE(message(R"({"name":"a","description":"d"} x)").starts_with("trailing characters"));
}

TEST(SkillManifestWriting, PrettyWithKeysInFieldOrder) {
  SkillManifest m;
  m.name = "kit";
  m.description = "d";
  m.knowledge = {"a.md"};
  // Empty fields are written out too, as "" or [], so a saved manifest shows every key. There is
  // no newline after the last brace.
  EXPECT_EQ(write_skill_manifest(m),
            "{\n  \"name\": \"kit\",\n  \"description\": \"d\",\n  \"version\": \"\",\n  \"knowledge\": [\n    "
            "\"a.md\"\n  ],\n  \"rules\": [],\n  \"system_prompt\": \"\"\n}");
  EXPECT_EQ(parse_skill_manifest(write_skill_manifest(m)), m);
}

}  // namespace
}  // namespace tolvar::agent::learning
