/*
 * Runs the writers that produce project documents without a model, and compares their files with
 * golden copies. Each writer takes a supplied draft, the file already on disk or a built-in
 * template, writes the result and reports its artifacts, an optional gate and audit rows. The
 * fixture fixes clock, environment and language and collects the audit rows, so paths, dates and
 * texts can be compared exactly. Later tests cover the ranking of knowledge files, the search for
 * missing documents and the match between Chinese and English output.
 */
#include "agent/phases/writers.hpp"

#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "agent/quality/gate_checks.hpp"
#include "contract/model.hpp"
#include "core/error.hpp"
#include "phases_test_support.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::agent::phases {
namespace {

namespace fs = std::filesystem;
using testing::golden;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// The audit callback receives views, so the rows keep their own strings for checks made after the
// writer has returned.
struct WriterAuditRow {
  std::string actor, file, clause, reason;
};

class WritersTest : public ::testing::Test {
 protected:
  // The knowledge variable is cleared and HOME points into the temporary directory, so knowledge
  // files of the person running the tests can't change a result. dir_ has to be declared before
  // home_, because its path is used here.
  WritersTest() : no_env_dir_("TOLVAR_KNOWLEDGE_DIR", std::nullopt), home_("HOME", (dir_.path() / "home").string()) {
    // The directory name matters: it becomes the slug when none is set.
    runner_.project_root = dir_.path() / "proj";
    fs::create_directories(runner_.project_root);
    runner_.slug = "demo-app";
    runner_.requirement = "Build a todo app {with braces}";
    // 1700000000 seconds is 2023-11-14T22:13:20Z. The bundle's date and the name of the changes
    // directory both come from this value.
    services_.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
    services_.audit = [this](const fs::path&, std::string_view actor, const fs::path& file, std::string_view clause,
                             std::string_view reason) {
      rows_.push_back({std::string(actor), file.filename().string(), std::string(clause), std::string(reason)});
    };
  }
  // The path follows the runner's current root, so after scaffold_all it points into the new
  // project.
  fs::path out(const std::string& name) const { return runner_.project_root / "output" / name; }

  // Every offline writer's artifact into `root`, in the current language.
  void scaffold_all(const fs::path& root) {
    // The runner stays on this root after the call; nothing sets it back.
    runner_.project_root = root;
    fs::create_directories(root);
    write_file(root / "knowledge" / "alpha.md", "# a");
    scaffold_research(runner_, std::nullopt, services_);
    scaffold_core_docs(runner_, CoreDrafts{}, services_);
    scaffold_execution_plan(runner_, services_);
    scaffold_frontend_notes(runner_, team::TaskKind::Greenfield, services_);
  }

  TempDir dir_;
  ScopedEnv no_env_dir_;
  ScopedEnv home_;
  // The golden texts are the English templates; the Chinese ones have tests of their own.
  test_support::ScopedLang lang_{i18n::Lang::En};
  state::RunContext runner_;
  WriterServices services_;
  std::vector<WriterAuditRow> rows_;
};

TEST_F(WritersTest, ResearchTemplateAndBundle) {
  write_file(runner_.project_root / "knowledge" / "alpha.md", "# a");
  write_file(runner_.project_root / "knowledge" / "guides" / "beta.md", "# b");
  // A file that is not Markdown is left out of both the listing and the count, which is why the
  // bundle reports 2 files scanned.
  write_file(runner_.project_root / "knowledge" / "notes.txt", "not markdown");
  const auto outcome = scaffold_research(runner_, std::nullopt, services_);

  const std::string notes = read_file(out("demo-app-research.md"));
  // Enumeration order of the directory is the system's: accept either order of the two lines.
  std::string expected = golden("offline.research.golden");
  if (notes != expected) {
    const std::string swapped_from = "- `alpha.md`\n- `guides/beta.md`";
    // Reached only on a mismatch. The golden copy has to contain the two lines in this order, or
    // find returns npos and replace throws.
    expected.replace(expected.find(swapped_from), swapped_from.size(), "- `guides/beta.md`\n- `alpha.md`");
  }
  EXPECT_EQ(notes, expected);

  const std::string bundle = read_file(out("knowledge-cache/demo-app-knowledge-bundle.json"));
  EXPECT_EQ(bundle,
            "{\n  \"generated_at\": \"2023-11-14T22:13:20Z\",\n  \"knowledge_files_scanned\": 2,\n"
            "  \"requirement\": \"Build a todo app {with braces}\",\n"
            "  \"research_summary\": \"Stub research bundle for: Build a todo app {with braces}\",\n"
            "  \"slug\": \"demo-app\"\n}");
  ASSERT_EQ(outcome.artifacts.size(), 2u);
  EXPECT_EQ(outcome.artifacts[0], out("demo-app-research.md"));
  EXPECT_EQ(outcome.phase, state::Phase::Research);
  EXPECT_FALSE(outcome.gate);
  // Two artifacts but one audit row: the bundle is reported as an artifact and gets no row of its
  // own.
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0].actor, "tolvar/agent.research");
  EXPECT_EQ(rows_[0].clause, "QK-ART-001");
  EXPECT_EQ(rows_[0].reason, "research artifact written");
}

TEST_F(WritersTest, ResearchChoosesBetweenReplyAndCurrentFile) {
  const std::string kb1(1024, 'k'), reply150(150, 'r'), reply300(300, 'R'), cur150(150, 'c'), cur300(300, 'C');
  struct Case {
    std::optional<std::string> reply;
    std::string current;
    std::string expected_prefix;
  };
  // A reply of 150 characters is too thin to replace 1024 existing ones, but one of 300 is taken
  // although it is shorter than the file. With no reply, or a blank one, a file of 150 gives way
  // to the template and one of 300 stays.
  const std::vector<Case> cases{{reply150, kb1, kb1},
                                {reply300, kb1, reply300},
                                {std::nullopt, cur150, "# Research — demo-app\n"},
                                {std::string("   \n"), cur150, "# Research — demo-app\n"},
                                {std::nullopt, cur300, cur300}};
  for (const auto& c : cases) {
    // The writer replaces this file, so each round has to put back its own starting text.
    write_file(out("demo-app-research.md"), c.current);
    scaffold_research(runner_, c.reply, services_);
    EXPECT_TRUE(read_file(out("demo-app-research.md")).starts_with(c.expected_prefix));
  }
}

TEST_F(WritersTest, KnowledgeListingCapsAtFortyAndCounts) {
  // 41 files are one more than the listing shows. The 41 lines are forty names and the closing "1
  // more" line, which here equals the number of files.
  for (int i = 0; i < 41; ++i) write_file(runner_.project_root / "knowledge" / ("doc" + std::to_string(i) + ".md"), "x");
  const auto listing = knowledge_listing(runner_.project_root);
  EXPECT_EQ(listing.lines, 41u);
  EXPECT_TRUE(listing.text.ends_with("\n- … and 1 more"));
  scaffold_research(runner_, std::nullopt, services_);
  const auto bundle = nlohmann::json::parse(read_file(out("knowledge-cache/demo-app-knowledge-bundle.json")));
  EXPECT_EQ(bundle["knowledge_files_scanned"], 41);
}

TEST_F(WritersTest, KnowledgeListingPlaceholders) {
  auto listing = knowledge_listing(runner_.project_root);
  EXPECT_EQ(listing.text, "_no `knowledge/` directory in this workspace._");
  EXPECT_EQ(listing.lines, 1u);
  // A directory that holds no Markdown counts as empty, which reads differently from having no
  // directory. Both placeholders count as one line.
  write_file(runner_.project_root / "knowledge" / "readme.txt", "x");
  listing = knowledge_listing(runner_.project_root);
  EXPECT_EQ(listing.text, "_knowledge directory is empty._");
  EXPECT_EQ(listing.lines, 1u);
}

TEST_F(WritersTest, CoreDocsFromTemplatesReplaceCurrentDocs) {
  // Without a draft the template wins even over a 1000-character document; the blank architecture
  // draft counts as no draft.
  write_file(out("demo-app-prd.md"), std::string(1000, 'p'));
  const auto outcome = scaffold_core_docs(runner_, CoreDrafts{std::nullopt, std::string(" \n"), std::nullopt}, services_);
  EXPECT_EQ(read_file(out("demo-app-prd.md")), golden("offline.prd.golden"));
  EXPECT_EQ(read_file(out("demo-app-architecture.md")), golden("offline.architecture.golden"));
  EXPECT_EQ(read_file(out("demo-app-uiux.md")), golden("offline.uiux.golden"));
  EXPECT_EQ(outcome.gate, state::Gate::DocsConfirm);
  EXPECT_EQ(outcome.phase, state::Phase::Docs);
  // One row for each document, in the order PRD, architecture, UI/UX.
  ASSERT_EQ(rows_.size(), 3u);
  EXPECT_EQ(rows_[0].file, "demo-app-prd.md");
  EXPECT_EQ(rows_[2].file, "demo-app-uiux.md");
  EXPECT_EQ(rows_[1].clause, "QK-ART-002");
  EXPECT_EQ(rows_[1].reason, "core doc written");
}

TEST_F(WritersTest, CoreDocsKeepSubstantialFilesOverThinDrafts) {
  const std::string kept(500, 'a');
  write_file(out("demo-app-architecture.md"), kept);
  const std::string draft(250, 'd');
  // The existing file is weighed only against a draft with content: "thin" loses to the 500
  // characters on disk, while 250 characters are enough for the PRD. In the test above a blank
  // draft led to the template instead.
  scaffold_core_docs(runner_, CoreDrafts{draft, std::string("thin"), std::nullopt}, services_);
  EXPECT_EQ(read_file(out("demo-app-prd.md")), draft);
  EXPECT_EQ(read_file(out("demo-app-architecture.md")), kept);
}

TEST_F(WritersTest, ExecutionPlanAndTaskList) {
  const auto outcome = scaffold_execution_plan(runner_, services_);
  EXPECT_EQ(read_file(out("demo-app-execution-plan.md")), golden("offline.execution-plan.golden"));
  // The directory is named after the slug and the clock's time in UTC, down to the second.
  const fs::path tasks = runner_.project_root / ".tolvar/changes/demo-app-20231114221320/tasks.md";
  EXPECT_EQ(read_file(tasks), golden("offline.tasks.golden"));
  ASSERT_EQ(outcome.artifacts.size(), 2u);
  EXPECT_EQ(outcome.artifacts[1], tasks);
  ASSERT_EQ(rows_.size(), 2u);
  EXPECT_EQ(rows_[0].reason, "execution plan written");
  EXPECT_EQ(rows_[1].reason, "task list written");
}

TEST_F(WritersTest, ExecutionPlanKeepsOnlySubstantialHandWrittenPlans) {
  const std::string hand500(500, 'h');
  write_file(out("demo-app-execution-plan.md"), hand500);
  scaffold_execution_plan(runner_, services_);
  EXPECT_EQ(read_file(out("demo-app-execution-plan.md")), hand500);

  write_file(out("demo-app-execution-plan.md"), std::string(150, 'h'));
  scaffold_execution_plan(runner_, services_);
  EXPECT_EQ(read_file(out("demo-app-execution-plan.md")), golden("offline.execution-plan.golden"));

  // This text is longer than the plan kept above, but its opening words mark it as a generated
  // skeleton, so it is replaced in spite of its length.
  write_file(out("demo-app-execution-plan.md"), "Skeleton execution plan " + std::string(500, 's'));
  scaffold_execution_plan(runner_, services_);
  EXPECT_EQ(read_file(out("demo-app-execution-plan.md")), golden("offline.execution-plan.golden"));
}

TEST_F(WritersTest, EachPlanCallMakesItsOwnChangesDirectory) {
  int tick = 0;
  // The name of the changes directory goes down to the second, so the clock has to advance for the
  // two calls to get different names. Each reading adds one second.
  services_.now = [&] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000 + tick++)); };
  scaffold_execution_plan(runner_, services_);
  scaffold_execution_plan(runner_, services_);
  std::size_t dirs = 0;
  for (const auto& entry : fs::directory_iterator(runner_.project_root / ".tolvar/changes")) {
    EXPECT_TRUE(fs::exists(entry.path() / "tasks.md"));
    ++dirs;
  }
  EXPECT_EQ(dirs, 2u);
}

TEST_F(WritersTest, FrontendNotesAreRewrittenAndGateFollowsTheKind) {
  // Unlike the execution plan, the notes are replaced whatever they hold, here including a user's
  // text.
  write_file(out("demo-app-frontend-notes.md"), "user edits");
  auto outcome = scaffold_frontend_notes(runner_, team::TaskKind::FrontendOnly, services_);
  EXPECT_EQ(read_file(out("demo-app-frontend-notes.md")), golden("offline.frontend-notes.golden"));
  // A frontend task stops for confirmation of the preview; the backend and light kinds below write
  // the same notes without a gate.
  EXPECT_EQ(outcome.gate, state::Gate::PreviewConfirm);
  outcome = scaffold_frontend_notes(runner_, team::TaskKind::BackendOnly, services_);
  EXPECT_FALSE(outcome.gate);
  outcome = scaffold_frontend_notes(runner_, team::TaskKind::Light, services_);
  EXPECT_FALSE(outcome.gate);
  ASSERT_FALSE(rows_.empty());
  EXPECT_EQ(rows_[0].actor, "tolvar/agent.frontend");
  EXPECT_EQ(rows_[0].clause, "QK-CODE-001");
}

TEST_F(WritersTest, FailedWriteReportsTheErrorAndWritesNoAuditRow) {
  fs::create_directories(out("demo-app-architecture.md"));  // a directory where a file must go
  EXPECT_THROW(scaffold_core_docs(runner_, CoreDrafts{}, services_), Error);
  // The documents are written in order, so the PRD is already on disk when the architecture fails,
  // and it stays there; the UI/UX document is not reached.
  EXPECT_TRUE(fs::is_regular_file(out("demo-app-prd.md")));
  EXPECT_FALSE(fs::exists(out("demo-app-uiux.md")));
  // Not even the finished PRD has a row, so auditing starts only after all the writes have
  // succeeded.
  EXPECT_TRUE(rows_.empty());
}

TEST_F(WritersTest, SlugComesFromTheProjectDirectoryWhenUnset) {
  runner_.slug.clear();
  scaffold_frontend_notes(runner_, team::TaskKind::Greenfield, services_);
  EXPECT_TRUE(fs::exists(out("proj-frontend-notes.md")));
}

TEST(PickFullerText, Thresholds) {
  // A new text of 200 characters wins over any length of old text. Below that, the old text is
  // kept only from 401 characters on: 199 against 401 keeps the old one, 199 against 400 takes the
  // new one.
  EXPECT_EQ(pick_fuller_text(std::string(200, 'n'), std::string(1000, 'e')), std::string(200, 'n'));
  EXPECT_EQ(pick_fuller_text(std::string(199, 'n'), std::string(401, 'e')), std::string(401, 'e'));
  EXPECT_EQ(pick_fuller_text(std::string(199, 'n'), std::string(400, 'e')), std::string(199, 'n'));
  // Trimmed lengths decide; the untrimmed text is returned.
  EXPECT_EQ(pick_fuller_text("  " + std::string(199, 'n') + "  ", std::string(401, 'e')), std::string(401, 'e'));
  // The old text wins on its trimmed length of 401 and comes back with its line breaks.
  EXPECT_EQ(pick_fuller_text("x", "\n" + std::string(401, 'e') + "\n"), "\n" + std::string(401, 'e') + "\n");
}

TEST(RankKnowledge, ScoresNamesAndContent) {
  TempDir dir;
  ScopedEnv env("TOLVAR_KNOWLEDGE_DIR", std::nullopt);
  state::RunContext runner{dir.path(), "s", "Build a kanban board with drag support", ""};
  const fs::path k = dir.path() / "knowledge";
  // This file matches by name and ranks ahead of zeta.md, which matches only in its content.
  // alpha.md matches nowhere: it is counted in found but left out of files.
  write_file(k / "kanban-patterns.md", "boards");
  write_file(k / "zeta.md", "drag and drop for a kanban");
  write_file(k / "alpha.md", "nothing relevant");
  const auto ranked = rank_knowledge_files(runner);
  EXPECT_EQ(ranked.found, 3u);
  ASSERT_EQ(ranked.files.size(), 2u);
  EXPECT_TRUE(ranked.files[0].ends_with("kanban-patterns.md"));
  EXPECT_TRUE(ranked.files[1].ends_with("zeta.md"));
}

TEST(RankKnowledge, ChineseRequirementFallsBackToByteOrder) {
  TempDir dir;
  ScopedEnv env("TOLVAR_KNOWLEDGE_DIR", std::nullopt);
  state::RunContext runner{dir.path(), "s", "做一个看板应用", ""};
  // The files are created out of order so that creation order can't pass for sorting. The
  // requirement has no words to score by, so the first six of the eight names in byte order are
  // taken.
  for (const char* name : {"h.md", "b.md", "g.md", "a.md", "f.md", "e.md", "c.md", "d.md"})
    write_file(dir.path() / "knowledge" / name, "x");
  const auto ranked = rank_knowledge_files(runner);
  EXPECT_EQ(ranked.found, 8u);
  ASSERT_EQ(ranked.files.size(), 6u);
  EXPECT_TRUE(std::is_sorted(ranked.files.begin(), ranked.files.end()));
  EXPECT_TRUE(ranked.files.front().ends_with("a.md"));
  EXPECT_TRUE(ranked.files.back().ends_with("f.md"));
}

TEST(MissingCoreDocs, DirectoriesCountAsMissing) {
  TempDir dir;
  write_file(dir.path() / "output/s-architecture.md", "x");
  // A directory in the PRD's place does not count as the document. The missing paths come back in
  // the order the kinds were asked for.
  fs::create_directories(dir.path() / "output/s-prd.md");
  const auto missing = missing_core_docs(
      "s", dir.path(), {CoreDocKind::Prd, CoreDocKind::Architecture, CoreDocKind::Uiux, CoreDocKind::ExecutionPlan});
  EXPECT_EQ(missing, (std::vector<std::string>{"output/s-prd.md", "output/s-uiux.md", "output/s-execution-plan.md"}));
}

TEST(NextLineWithoutTerms, WholeWordsOnly) {
  const std::vector<std::string> items{"login", "cart", "api", "search"};
  // A tab and the wide space U+3000 both end a word, so login and api are found. "carts" is a
  // different word from cart, and the hyphen makes "search-box" one word, so cart and search are
  // returned.
  const std::vector<std::string> texts{"the login\tpage", "carts everywhere", "search-box uses api\u3000now"};
  EXPECT_EQ(next_line_without_terms(items, texts), (std::vector<std::string>{"cart", "search"}));
}

// Under Chinese the offline documents are written in the interface language,
// as the reports beside them are.
TEST_F(WritersTest, ChineseSessionsGetChineseDocuments) {
  for (const auto& [lang, suffix] : {std::pair{i18n::Lang::ZhCn, "zh-CN"}, std::pair{i18n::Lang::ZhTw, "zh-TW"}}) {
    test_support::ScopedLang chinese(lang);
    // Each language gets its own project, so a document written in the first can't be kept by the
    // writers in the second.
    const fs::path root = dir_.path() / suffix;
    scaffold_all(root);
    runner_.project_root = root;
    for (const char* doc : {"prd", "architecture", "uiux", "execution-plan", "frontend-notes"}) {
      EXPECT_EQ(read_file(out(std::string("demo-app-") + doc + ".md")),
                golden(std::string("offline.") + doc + "." + suffix + ".golden"))
          << suffix << " " << doc;
    }
    const std::string research = read_file(out("demo-app-research.md"));
    std::string expected = golden(std::string("offline.research.") + suffix + ".golden");
    // The golden copy lists two knowledge files, but scaffold_all writes only alpha.md. 31 is the
    // length in bytes of the two lines searched for, 12 + 1 + 18, and has to change with them.
    expected.replace(expected.find("- `alpha.md`\n- `guides/beta.md`"), 31, "- `alpha.md`");
    EXPECT_EQ(research, expected) << suffix;
  }
}

// A translated document is judged as the English one is: the gate's document,
// evidence, surface and design checks give the same verdicts and scores, and the architecture
// yields the same contract (its operation ids come from the table).
TEST_F(WritersTest, ChineseDocumentsAreJudgedAsTheEnglishOnes) {
  // Builds the full set of documents in one language and returns what is compared: the check
  // results as text and the parsed contract. The language guard covers both steps, so the
  // documents are judged in the language they were written in.
  auto judged = [&](i18n::Lang lang, const std::string& name) {
    test_support::ScopedLang scoped(lang);
    const fs::path root = dir_.path() / ("judged-" + name);
    scaffold_all(root);
    std::vector<std::string> verdicts;
    quality::GateInputs inputs;
    inputs.root = root;
    inputs.slug = runner_.slug;
    inputs.requirement = runner_.requirement;
    for (const auto& checks : {quality::artefact_evidence_checks(inputs), quality::output_surface_checks(inputs),
                               quality::design_contract_checks(inputs)}) {
      // Name, status number and score go into one string, so comparing the lists also compares the
      // order and number of checks.
      for (const quality::QualityCheck& check : checks)
        verdicts.push_back(check.name + " " + std::to_string(static_cast<int>(check.status)) + " " +
                           std::to_string(check.score));
    }
    const contract::ApiSpec spec =
        contract::extract_endpoints_from_table(read_file(root / "output" / "demo-app-architecture.md"), "t");
    return std::pair{verdicts, spec};
  };
  const auto english = judged(i18n::Lang::En, "en");
  // Two empty contracts would be equal, so the comparison below proves something only if the
  // English one has endpoints.
  ASSERT_FALSE(english.second.endpoints.empty());
  for (const auto& [lang, name] : {std::pair{i18n::Lang::ZhCn, "zh-cn"}, std::pair{i18n::Lang::ZhTw, "zh-tw"}}) {
    const auto chinese = judged(lang, name);
    EXPECT_EQ(chinese.first, english.first) << name;
    EXPECT_EQ(chinese.second, english.second) << name;
  }
}

}  // namespace
}  // namespace tolvar::agent::phases
