/*
 * Tests the research phase in two layers. The first covers the plain helpers: the defect check on
 * a brief, the knowledge line, the number of review rounds and the budget span. The second runs
 * the whole phase in a temporary project with a scripted base, where a draft is requested,
 * reviewed, perhaps repaired once, and written to the output folder. Results are read from four
 * places: the returned brief, the recorded lines, the outcome list and the files, including the
 * .DEGRADED marker beside the brief.
 */
#include "agent/pipeline/research.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pipeline_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::write_file;
using testing::ScriptedRuntime;

// Free of defects by the checks below, and changed by the fix-round test, which looks for the two
// bullets word for word. It must stay a plain literal: the defect table passes data() as a C
// string, which relies on the terminating null.
constexpr std::string_view kGoodBrief =
    "# Research — demo\n\n"
    "## Discovery\nTarget users are freelancers; tone is calm.\n\n"
    "## Similar products\n- Toggl: time tracking\n- Harvest: invoices\n\n"
    "## Domain risks\nTax rules differ per country.\n\n"
    "## Design system recommendation\nUse a neutral palette with one accent colour.\n";

// The defects are compared as an ordered list, so both the wording and the order of the checks are
// pinned.
struct DefectCase {
  const char* name;
  const char* brief;
  std::vector<std::string> defects;
};

class ResearchDefects : public ::testing::TestWithParam<DefectCase> {};

TEST_P(ResearchDefects, ListsDefectsInCheckOrder) { EXPECT_EQ(research_defects(GetParam().brief), GetParam().defects); }

// Headings match in any letter case and are quoted back in lower case: "## DISCOVERY" is reported
// as "## discovery". A section holding just blanks or a deeper heading counts as empty, and an
// empty products section gets that one defect, not the list defect as well. The words "target
// audience" in prose stand in for the discovery heading. A products entry may start with "- ", "*
// " or "| ", so "| Toggl |" counts and "|Toggl|" does not, and items under a later heading do not
// help.
INSTANTIATE_TEST_SUITE_P(
    ResearchTest, ResearchDefects,
    ::testing::Values(
        DefectCase{"complete_brief", kGoodBrief.data(), {}},
        DefectCase{"nothing_at_all",
                   "# Notes\nSome prose about the market.\n",
                   {"Missing ## Discovery section (audience/tone/direction)", "Missing ## Similar products section",
                    "Missing ## Domain risks section", "Missing ## Design system recommendation section"}},
        DefectCase{"target_audience_instead_of_discovery",
                   "The Target Audience is students.\n## Similar products\n* Anki\n## Domain risks\nprivacy\n"
                   "## Design recommendation\nplayful\n",
                   {}},
        DefectCase{"empty_sections",
                   "## DISCOVERY\n\n### sub heading only\n## Similar products\n\n## Domain risks\n   \n"
                   "## Design system recommendation\n",
                   {"Section '## discovery' is present but empty", "Section '## similar products' is present but empty",
                    "Section '## domain risks' is present but empty",
                    "Section '## design system recommendation' is present but empty"}},
        DefectCase{"similar_products_prose_only",
                   "## Discovery\nx\n## Similar products\nToggl and Harvest are close.\n## Domain risks\ny\n"
                   "## Design system recommendation\nz\n",
                   {"## similar products section has no list items (name the comparables)"}},
        DefectCase{"similar_products_as_table",
                   "## Discovery\nx\n## Similar products\r\n| Name | Note |\r\n| --- | --- |\r\n| Toggl | timer |\r\n"
                   "## Domain risks\ny\n## Design system recommendation\nz\n",
                   {}},
        DefectCase{"table_rows_without_blank_after_bar",
                   "## Discovery\nx\n## Similar products\n|Name|Note|\n|Toggl|timer|\n## Domain risks\ny\n"
                   "## Design system recommendation\nz\n",
                   {"## similar products section has no list items (name the comparables)"}},
        DefectCase{"list_items_in_a_later_section_do_not_count",
                   "## Discovery\nx\n## Similar products\nprose\n## Domain risks\n- y\n"
                   "## Design system recommendation\nz\n",
                   {"## similar products section has no list items (name the comparables)"}},
        DefectCase{"empty_design_recommendation",
                   "## Discovery\nx\n## Similar products\n- a\n## Domain risks\ny\n## Design recommendation\n",
                   {"Section '## design recommendation' is present but empty"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResearchTest, KnowledgeLineNamesAtMostThreeFiles) {
  // The first value is the list of chosen files and the second the number of files searched. With
  // nothing chosen there is no line, however many were searched.
  EXPECT_FALSE(knowledge_line({{}, 12}));
  EXPECT_EQ(knowledge_line({{"a.md"}, 1}), "[knowledge] 从 1 个文档中选出 1 篇作为参考 —— `a.md`");
  EXPECT_EQ(knowledge_line({{"a.md", "b.md", "c.md"}, 40}),
            "[knowledge] 从 40 个文档中选出 3 篇作为参考 —— `a.md`, `b.md`, `c.md`");
  // Four files are chosen and three are named, so the tail reports 4 - 3 = 1 more.
  EXPECT_EQ(knowledge_line({{"a.md", "b.md", "c.md", "d/e.md"}, 9}),
            "[knowledge] 从 9 个文档中选出 4 篇作为参考 —— `a.md`, `b.md`, `c.md` （另有 1 个）");
}

TEST(ResearchTest, ReviewRoundsAreOneOrNone) {
  EXPECT_EQ(review_rounds(0), 0u);
  EXPECT_EQ(review_rounds(1), 1u);
  // The setting acts as a switch: any of the tested values above zero gives a single round, so 3
  // does not buy three repairs.
  EXPECT_EQ(review_rounds(3), 1u);
}

TEST(ResearchTest, BudgetSpanAlwaysFitsTheClock) {
  EXPECT_EQ(budget_span(900), std::chrono::seconds(900));
  // The cap is about 30 years. In nanoseconds that is roughly 9.5e17, well inside a signed 64-bit
  // count, which ends near 9.2e18; the uncapped value would not fit.
  EXPECT_EQ(budget_span(UINT64_MAX), std::chrono::seconds(946'080'000));
  // A span that fits can be added to the steady clock's now without overflow.
  const auto deadline = std::chrono::steady_clock::now() + budget_span(UINT64_MAX);
  // A sum that wrapped round would land in the past and fail here.
  EXPECT_GT(deadline, std::chrono::steady_clock::now());
}

// The research phase run against a scripted base, in a temporary project.
class ResearchPhaseTest : public ::testing::Test {
 protected:
  // The folder name "p" gives the brief its file prefix, as in p-research.md. The two variables
  // are unset because a knowledge folder or budget from the developer's shell would change the
  // lines and the outcome.
  ResearchPhaseTest()
      : project_({.folder = "p", .cleared = {"TOLVAR_KNOWLEDGE_DIR", "TOLVAR_PHASE_BUDGET_SECS"}}) {
    runner_.project_root = project_.root();
    runner_.requirement = "A time tracker for freelancers";
    runner_.backend = "claude-code";
    runner_.events = lines_.sink();
    inputs_.live = true;
    inputs_.requirement = runner_.requirement;
  }

  // Replaces the runner's base and returns the same object, so its request log can be read after
  // the phase has run.
  std::shared_ptr<ScriptedRuntime> use(std::vector<ScriptedRuntime::Rule> rules) {
    auto runtime = std::make_shared<ScriptedRuntime>(std::move(rules));
    runner_.runtime = runtime;
    return runtime;
  }
  static ScriptedRuntime::Rule reply(std::string text) { return testing::reply_rule("", std::move(text)); }
  fs::path research_file() const { return runner_.project_root / "output" / "p-research.md"; }
  bool shown(std::string_view text) const { return lines_.has_line_containing(text); }

  // Declared first and so destroyed last: the folder and the changed environment outlive the
  // runner that uses them.
  testing::TempProject project_;
  testing::EventLog lines_;
  AgentRunner runner_;
  ResearchInputs inputs_;
  std::vector<PhaseOutcome> outcomes_;
};

TEST_F(ResearchPhaseTest, SkipListEntryMatchesExactly) {
  auto runtime = use({reply(std::string(kGoodBrief))});
  inputs_.kind = team::TaskKind::Bugfix;
  inputs_.skip = {"research"};
  // A skipped phase leaves no trace but its line: no brief, no outcome, no output folder and no
  // call.
  EXPECT_FALSE(run_research_phase(runner_, inputs_, outcomes_));
  EXPECT_EQ(lines_.lines(),
            std::vector<std::string>{"[skip] 跳过 research 阶段（任务类型 bugfix 不需要相似产品调研，或配置显式跳过）。"});
  EXPECT_TRUE(outcomes_.empty());
  EXPECT_FALSE(fs::exists(runner_.project_root / "output"));
  EXPECT_TRUE(runtime->requests().empty());

  // A capital letter is enough to miss the entry, so the phase runs. The kind is still bugfix,
  // which shows that the kind alone does not skip research; the list does.
  inputs_.skip = {"Research"};
  lines_.clear();
  EXPECT_EQ(run_research_phase(runner_, inputs_, outcomes_), std::string(kGoodBrief));
  EXPECT_EQ(outcomes_.size(), 1u);
}

TEST_F(ResearchPhaseTest, GoodBriefPassesReviewAndIsWritten) {
  test_support::ScopedLang en{i18n::Lang::En};  // the review lines are pinned in English
  auto runtime = use({reply(std::string(kGoodBrief))});
  const auto brief = run_research_phase(runner_, inputs_, outcomes_);
  EXPECT_EQ(brief, std::string(kGoodBrief));
  EXPECT_TRUE(shown("[ok] research review passed."));
  EXPECT_EQ(runtime->requests().size(), 1u);  // no fix call
  ASSERT_EQ(outcomes_.size(), 1u);
  // A draft from the base that passes review is a full result, so no marker file may appear
  // either.
  EXPECT_FALSE(outcomes_[0].degraded);
  EXPECT_NE(read_file(research_file()).find("Toggl: time tracking"), std::string::npos);
  EXPECT_FALSE(fs::exists(research_file().string() + ".DEGRADED"));
}

TEST_F(ResearchPhaseTest, ProseComparablesGetOneFixRound) {
  test_support::ScopedLang en{i18n::Lang::En};  // the review lines are pinned in English
  std::string prose(kGoodBrief);
  const std::string listed = "- Toggl: time tracking\n- Harvest: invoices";
  // If the sample brief is edited and these bullets change, find returns npos and replace throws
  // std::out_of_range, so the two texts must be kept in step.
  prose.replace(prose.find(listed), listed.size(), "Toggl and Harvest come closest.");
  ScriptedRuntime::Rule fix = reply(std::string(kGoodBrief) + "\n<!-- fixed -->\n");
  // The needle ties this rule to the repair request. It also has to stand before the catch-all
  // reply, whose empty needle matches the repair request too.
  fix.needle = "The document below has quality defects.";
  auto runtime = use({fix, reply(prose)});
  const auto brief = run_research_phase(runner_, inputs_, outcomes_);
  ASSERT_TRUE(brief);
  // The comment exists in the repaired text alone, so finding it proves that the repair replaced
  // the draft.
  EXPECT_NE(brief->find("<!-- fixed -->"), std::string::npos);
  EXPECT_TRUE(
      shown("[warn] Review round 1: 1 defect(s). Fixing...\n- ## similar products section has no list "
            "items (name the comparables)"));
  // One call for the draft and one for the repair; the single round allows no third.
  EXPECT_EQ(runtime->requests().size(), 2u);
}

TEST_F(ResearchPhaseTest, NoReviewWhenRoundsAreZero) {
  test_support::ScopedLang en{i18n::Lang::En};  // the review lines are pinned in English
  write_file(runner_.project_root / ".tolvarrc", "[pipeline]\nmax_review_rounds = 0\n");
  // The phase takes its settings from the inputs, so the file just written has to be loaded into
  // them by hand.
  inputs_.config = state::load_project_config(runner_.project_root);
  // The text lacks all four sections, so a review would have had defects to report. Its length
  // matters as well: a shorter reply would give way to the template.
  auto runtime =
      use({reply("A short brief without any of the sections, but long enough to be kept as it came back "
                 "from the base. It goes on for a while so that the writer takes it instead of the "
                 "template, which needs more than two hundred bytes of text.")});
  ASSERT_TRUE(run_research_phase(runner_, inputs_, outcomes_));
  // The search is case-sensitive, so two checks are needed: this one catches "research review
  // passed", the next one "Review round 1".
  EXPECT_FALSE(shown("review"));
  EXPECT_FALSE(shown("Review round"));
  EXPECT_EQ(runtime->requests().size(), 1u);
}

TEST_F(ResearchPhaseTest, BlankReplyFallsBackToTheTemplateAndIsDegraded) {
  use({reply("   \n")});
  // A template is written to disk, but the caller gets no brief, because nothing usable came from
  // the base.
  EXPECT_FALSE(run_research_phase(runner_, inputs_, outcomes_));
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_TRUE(outcomes_[0].degraded);
  EXPECT_TRUE(fs::exists(research_file()));
  EXPECT_TRUE(fs::exists(research_file().string() + ".DEGRADED"));
}

TEST_F(ResearchPhaseTest, OverBudgetDropsTheCall) {
  ScopedEnv budget("TOLVAR_PHASE_BUDGET_SECS", "1");
  // Shared and captured by value, so the flag stays valid if the dropped call still holds its rule
  // after the test body has ended.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  ScriptedRuntime::Rule slow = reply(std::string(kGoodBrief));
  // Five minutes against a budget of one second: the phase can return in time only by giving up on
  // the call.
  slow.delay = std::chrono::minutes(5);
  slow.effect = [finished](const runtime::CompletionRequest&) { finished->store(true); };
  use({slow});
  EXPECT_FALSE(run_research_phase(runner_, inputs_, outcomes_));
  EXPECT_FALSE(finished->load());
  // Built by the same function the phase is expected to use, so this pins the phase name and the
  // seconds, not the wording.
  EXPECT_TRUE(shown(budget_warning("research", 1)));
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_TRUE(outcomes_[0].degraded);
  EXPECT_TRUE(fs::exists(research_file().string() + ".DEGRADED"));
}

TEST_F(ResearchPhaseTest, NotLiveWritesTheTemplateWithoutAsking) {
  auto runtime = use({reply(std::string(kGoodBrief))});
  inputs_.live = false;
  EXPECT_FALSE(run_research_phase(runner_, inputs_, outcomes_));
  EXPECT_TRUE(runtime->requests().empty());
  ASSERT_EQ(outcomes_.size(), 1u);
  // The template is the planned result when the run is not live, so it does not count as degraded.
  // The blank reply above ends with a template too, but there a call had been made and gave
  // nothing.
  EXPECT_FALSE(outcomes_[0].degraded);
  EXPECT_TRUE(fs::exists(research_file()));
  EXPECT_FALSE(fs::exists(research_file().string() + ".DEGRADED"));
}

TEST_F(ResearchPhaseTest, KnowledgeLineCountsTheProjectsFiles) {
  for (const char* name : {"a-time.md", "b-freelancers.md", "c.md", "d.md"})
    write_file(runner_.project_root / "knowledge" / name, "# time tracker notes\n");
  use({reply(std::string(kGoodBrief))});
  run_research_phase(runner_, inputs_, outcomes_);
  // The start and the tail of the line are checked apart, which leaves open which three of the
  // four files are named and in what order.
  EXPECT_TRUE(shown("[knowledge] 从 4 个文档中选出 4 篇作为参考 —— "));
  EXPECT_TRUE(shown(" （另有 1 个）"));
}

}  // namespace
}  // namespace tolvar::agent::pipeline
