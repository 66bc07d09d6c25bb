// The coach file of each phase: its name, its fixed frame, the phase bodies
// (golden files), `CURRENT.md`, the blocks of the design contract and MCP
// tools, failures that never stop a run, and the files an offline run leaves.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "agent/state/workflow_state.hpp"
#include "agent/team/coach.hpp"
#include "agent/team/coach_bodies.hpp"
#include "core/error.hpp"
#include "pipeline/pipeline_support.hpp"
#include "runtime/offline.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::team {
namespace {

namespace fs = std::filesystem;
using state::Phase;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::write_file;

// The "{slug}" inside the requirement must reach the brief as written.
constexpr std::string_view kRequirement = "Build a gift shop where buyers leave a card note like {slug}";

// Listed in phase order, so an entry's position is the number its file name carries: Research is
// 01 and Delivery is 09. The golden test walks this list and derives the expected file count from
// its size, so a phase left out here would go without a golden check.
constexpr std::array<Phase, 9> kPhases = {Phase::Research, Phase::Docs,    Phase::DocsConfirm,
                                          Phase::Spec,     Phase::Frontend, Phase::PreviewConfirm,
                                          Phase::Backend,  Phase::Quality,  Phase::Delivery};

// The golden keeps the full coach file name and adds a suffix, so Research compares with
// agent/coach/01-research.md.golden under the fixtures folder. Renumbering or renaming a phase
// therefore moves its golden too.
fs::path golden_path(Phase phase) {
  return fs::path(TOLVAR_FIXTURES_DIR) / "agent" / "coach" / (coach_file_name(phase) + ".golden");
}

// Compares with the golden file; TOLVAR_UPDATE_GOLDENS=1 rewrites it instead.
void expect_golden(Phase phase, const std::string& actual) {
  // The null test must come first, because building a std::string from a null pointer is
  // undefined. Just the exact value "1" switches to rewriting; "true" or "0" still compares.
  if (const char* update = std::getenv("TOLVAR_UPDATE_GOLDENS"); update != nullptr && std::string(update) == "1") {
    write_file(golden_path(phase), actual);
    // Returning here means an update run compares nothing and passes whatever the text is, so the
    // rewritten goldens have to be read in the diff.
    return;
  }
  EXPECT_EQ(actual, read_file(golden_path(phase))) << coach_file_name(phase);
}

// Builds the line that CURRENT.md carries above the copied phase file. It ends in its own line
// feed, so marker plus file text gives the exact bytes expected, and for DocsConfirm it points to
// 03-docs_confirm.md.
std::string marker(Phase phase) {
  return "<!-- Symlink-equivalent: the active phase is `" + std::string(state::phase_name(phase)) + "`. See " +
         coach_file_name(phase) + ". -->\n";
}

// A project folder named "gift-shop" with a HOME of its own and no staged
// knowledge corpus, so nothing from the machine reaches the briefs.
class CoachFile : public ::testing::Test {
 protected:
  // The initialisers of home_ and knowledge_ run in the order the members are declared, not in the
  // order written here. dir_ stands first among them, so its path already exists when HOME is
  // derived from it; moving dir_ below home_ would read an unconstructed object.
  CoachFile() : home_("HOME", (dir_.path() / "home").c_str()), knowledge_("TOLVAR_KNOWLEDGE_DIR", nullptr) {
    fs::create_directories(root());
    context_.project_root = root();
    context_.requirement = std::string(kRequirement);
    // The offline-run fixture uses the same backend, requirement and folder name. Both fixtures
    // compare with the same goldens, so a change to one of these values has to be made in both.
    context_.backend = "claude-code";
  }

  // No slug is set in context_, so the folder name stands in for it, and "gift-shop" is what the
  // bodies are expected to show.
  fs::path root() const { return dir_.path() / "gift-shop"; }
  fs::path coach(const std::string& name) const { return root() / ".tolvar" / "coach" / name; }

  test_support::TempDir dir_;
  ScopedEnv home_;
  ScopedEnv knowledge_;
  state::RunContext context_;
};

// Renders the phases one after another into a single project, so each render meets the files of
// the previous ones. CURRENT.md is read inside the loop: text appended to the old content, or left
// over from a longer earlier phase, would fail at once.
TEST_F(CoachFile, EveryPhaseMatchesItsGoldenAndCurrentFollows) {
  for (const Phase phase : kPhases) {
    const fs::path written = render_coach_file(context_, phase);
    EXPECT_EQ(written, coach(coach_file_name(phase)));
    const std::string text = read_file(written);
    expect_golden(phase, text);
    // The same bytes after the marker line, whatever phase came before.
    EXPECT_EQ(read_file(coach("CURRENT.md")), marker(phase) + text);
  }
  // One file per phase plus CURRENT.md; nothing else.
  std::size_t files = 0;
  // Counts direct entries only, with entry itself unused. Nine phases plus CURRENT.md make 10, so
  // a temporary file left behind by a write would show up here.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root() / ".tolvar" / "coach")) ++files;
  EXPECT_EQ(files, kPhases.size() + 1);
}

// The number is padded to two digits, a hyphen separates it from the name, and the underscore
// inside a phase name is kept. The goldens and the marker line depend on this form.
TEST_F(CoachFile, FileNamesNumberThePhasesFromOne) {
  EXPECT_EQ(coach_file_name(Phase::Research), "01-research.md");
  EXPECT_EQ(coach_file_name(Phase::DocsConfirm), "03-docs_confirm.md");
  EXPECT_EQ(coach_file_name(Phase::PreviewConfirm), "06-preview_confirm.md");
  EXPECT_EQ(coach_file_name(Phase::Delivery), "09-delivery.md");
}

// Five phases are rendered twice, once by their body function and once as a whole file, and the
// file must end in that body. The fixture supplies no MCP config, lessons or knowledge, so an
// optional section that printed even an empty heading would break the ending.
TEST_F(CoachFile, WithoutMcpLessonsOrKnowledgeTheFileEndsWithTheBodyAndTwoLineFeeds) {
  const std::string slug = "gift-shop";
  const std::array<std::pair<Phase, std::string>, 5> bodies = {{
      {Phase::DocsConfirm, render_gate(Phase::DocsConfirm, slug)},
      {Phase::Spec, render_spec(slug, kRequirement)},
      {Phase::Backend, render_backend(slug, kRequirement)},
      {Phase::Quality, render_quality(slug)},
      {Phase::Delivery, render_delivery(slug)},
  }};
  for (const auto& [phase, body] : bodies) {
    const std::string text = read_file(render_coach_file(context_, phase));
    // The leading line feed proves that the body starts on a line of its own after the frame, and
    // the two at the end fix how the file closes.
    EXPECT_TRUE(text.ends_with("\n" + body + "\n\n")) << coach_file_name(phase);
  }
}

// The search for "gift-shop" must find nothing, which also rules out the project path, since the
// folder has that name. The requirement writes "gift shop" with a blank and so could not cause a
// match.
TEST_F(CoachFile, ConfiguredSlugWinsOverTheFolderName) {
  context_.slug = "boutique";
  const std::string text = read_file(render_coach_file(context_, Phase::Quality));
  EXPECT_EQ(text.find("gift-shop"), std::string::npos);
  EXPECT_NE(text.find("`output/boutique-quality-gate.json`"), std::string::npos);
}

TEST_F(CoachFile, McpServersCloseTheFile) {
  write_file(root() / ".mcp.json", R"({"mcpServers": {"docs": {"url": "https://mcp.example/sse"}}})");
  const std::string text = read_file(render_coach_file(context_, Phase::Delivery));
  // Three line feeds separate the body from the heading, one more than the two that close a file
  // without servers. The entry is built from the server's key and its url value.
  EXPECT_TRUE(text.ends_with(render_delivery("gift-shop") +
                             "\n\n\n## Available MCP tools\n\n"
                             "The following MCP servers are configured and available. Use them when appropriate:\n\n"
                             "- **docs**: https://mcp.example/sse\n\n"));
}

TEST_F(CoachFile, DesignContractFollowsTheDocsAndFrontendBodies) {
  // The token file lies inside the project's own knowledge folder, which is where the contract is
  // read from here, since the fixture leaves no other corpus.
  write_file(root() / "knowledge/design-systems/modern-minimal.md", ":root { --color-bg: #fafafa; }\n");
  // The word "crm" leads to modern-minimal, the one system that has a file in this project. A
  // requirement of another product type would name a system without a file, and no block would
  // appear.
  context_.requirement = "a smart startup CRM";
  const std::string docs = read_file(render_coach_file(context_, Phase::Docs));
  // The first of the three line feeds ends the docs body; the other two open the contract block.
  // Searching across the seam checks the position of the block as well as its presence.
  EXPECT_NE(docs.find("gate only after the user has reviewed.\n\n\n## 设计系统(绑定契约 · BINDING DESIGN CONTRACT)"),
            std::string::npos);
  EXPECT_NE(docs.find(":root { --color-bg: #fafafa; }\n"), std::string::npos);
  const std::string frontend = read_file(render_coach_file(context_, Phase::Frontend));
  EXPECT_NE(frontend.find("They will approve via `tolvar continue`.\n\n\n## 设计系统"), std::string::npos);
  // No other phase carries it.
  EXPECT_EQ(read_file(render_coach_file(context_, Phase::Spec)).find("设计系统"), std::string::npos);
}

TEST_F(CoachFile, AnUnwritableCoachFolderIsAnError) {
  // A regular file now occupies the path where the folder belongs, so the folder cannot be
  // created. Called directly, the renderer reports this by throwing; the offline run further down
  // meets the same obstacle and carries on.
  write_file(root() / ".tolvar" / "coach", "not a folder");
  EXPECT_THROW(render_coach_file(context_, Phase::Research), Error);
}

// Pins the order of the writes: the phase file goes first and CURRENT.md after it. With the order
// reversed, a failed Docs write would leave CURRENT.md announcing a phase whose file does not
// exist.
TEST_F(CoachFile, AnUnwritablePhaseFileKeepsTheOldCurrent) {
  render_coach_file(context_, Phase::Research);
  const std::string before = read_file(coach("CURRENT.md"));
  // A directory cannot be written as a file, and the child folder inside also keeps it from being
  // removed as an empty directory.
  fs::create_directories(coach(coach_file_name(Phase::Docs)) / "blocker");  // a folder where the file goes
  EXPECT_THROW(render_coach_file(context_, Phase::Docs), Error);
  EXPECT_EQ(read_file(coach("CURRENT.md")), before);
}

// Expects a host other than Windows, where the directive is an empty string. The advice to install
// dependencies before testing is looked up word for word in the quality body.
TEST(CoachBodies, TheWindowsShellAdviceStaysOffThisSystem) {
  EXPECT_TRUE(windows_shell_directive().empty());
  EXPECT_EQ(render_quality("s").find("Windows"), std::string::npos);
  EXPECT_NE(render_quality("s").find(deps_before_tests_directive()), std::string::npos);
}

// The contract is appended with nothing in between, so the block has to bring its own blank lines.
// An empty contract leaves the body ending in its single line feed.
TEST(CoachBodies, DocsBodyEndsRightBeforeItsContract) {
  const std::string last = "Run `tolvar continue` and approve the `docs_confirm` gate only after the user has reviewed.\n";
  EXPECT_TRUE(render_docs("s", "r", "").ends_with(last));
  EXPECT_TRUE(render_docs("s", "r", "CONTRACT").ends_with(last + "CONTRACT"));
}

// --- an offline run -----------------------------------------------------------------

class CoachOfflineRun : public ::testing::Test {
 protected:
  // The listed variables are cleared so that settings in the developer's shell cannot reach the
  // run.
  CoachOfflineRun()
      : project_({.folder = "gift-shop",
                  .cleared = {"TOLVAR_KNOWLEDGE_DIR", "TOLVAR_DOCS_BUDGET_SECS", "TOLVAR_PHASE_BUDGET_SECS",
                              "TOLVAR_ADVISORY_TIMEOUT_SECS", "TOLVAR_BASE_CONCURRENCY"}}) {
    runner_.project_root = project_.root();
    runner_.requirement = std::string(kRequirement);
    runner_.backend = "claude-code";
    runner_.runtime = std::make_shared<runtime::OfflineRuntime>();
    // The sink comes from log_, which is declared before runner_ and so is destroyed after it; the
    // log outlives the runner that reports to it.
    runner_.events = log_.sink();
  }

  // The workflow state has to be set up before the plan runs. The returned outcome names the gate
  // where the run stopped, which both tests check first.
  pipeline::PipelineOutcome run() {
    pipeline::init_workflow_state(runner_);
    return pipeline::run_intake_plan(runner_, std::nullopt, /*live=*/false);
  }
  fs::path coach(const std::string& name) const { return project_.root() / ".tolvar" / "coach" / name; }

  tolvar::testing::TempProject project_;
  tolvar::testing::EventLog log_;
  pipeline::AgentRunner runner_;
};

TEST_F(CoachOfflineRun, WritesTheBriefOfEveryPhaseItEnters) {
  const pipeline::PipelineOutcome outcome = run();
  EXPECT_EQ(outcome.gate, state::Gate::DocsConfirm);

  // These are the goldens that the direct renders use, so a run must write byte for byte what
  // render_coach_file gives for the same context.
  for (const Phase phase : {Phase::Research, Phase::Docs, Phase::DocsConfirm})
    expect_golden(phase, read_file(coach(coach_file_name(phase))));
  // The run waits at the docs gate, so Spec is not entered. A file for it would mean that briefs
  // are written ahead of their phase.
  EXPECT_FALSE(fs::exists(coach(coach_file_name(Phase::Spec))));
  EXPECT_EQ(read_file(coach("CURRENT.md")),
            marker(Phase::DocsConfirm) + read_file(coach(coach_file_name(Phase::DocsConfirm))));
}

TEST_F(CoachOfflineRun, AFailingBriefNeverStopsTheRun) {
  // Blocks the coach folder before the run begins, so writing a brief fails from the first phase
  // on. The run must still reach the same gate and save its state.
  write_file(project_.root() / ".tolvar" / "coach", "not a folder");
  const pipeline::PipelineOutcome outcome = run();
  EXPECT_EQ(outcome.gate, state::Gate::DocsConfirm);
  const auto saved = state::read_workflow_state(project_.root());
  // An assertion, not an expectation, because the next line dereferences the result.
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->phase, "docs_confirm");
}

}  // namespace
}  // namespace tolvar::agent::team
