/*
 * Compares the system and user prompts of the personas, and the directive given to the director,
 * with stored golden texts. Further tests check rules that the goldens alone would not explain:
 * which personas end in the design law, how input is inserted, and how the directive changes with
 * the task kind. Changing the wording of a prompt means changing its golden file too.
 */
#include "agent/phases/personas.hpp"

#include <gtest/gtest.h>

#include "agent/phases/prompt_texts.hpp"
#include "agent/state/runtime_model.hpp"
#include "agent/team/coach_bodies.hpp"
#include "phases_test_support.hpp"

namespace tolvar::agent::phases {
namespace {

using testing::golden;
using team::TaskKind;

// The braces and the heading are there to show that user text goes in literally, even where it
// looks like a placeholder or like a section of the prompt.
const std::string kReq = "Build a todo app {with braces}\n## Requirement";

// Counts line feeds plus one, so a text that ends in a line feed counts one more than its visible
// lines, and an empty text counts as 1.
std::size_t line_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

TEST(Personas, MatchTheirGoldenTexts) {
  struct Case {
    std::string name;
    PromptPair pair;
  };
  const std::vector<Case> cases{
      {"research", research_prompt("demo-app", kReq, "K1\nK2")},
      {"intake", intake_prompt(kReq)},
      {"uiux", uiux_prompt("demo-app", kReq, "PRD-EXCERPT")},
      {"frontend", frontend_prompt("demo-app", kReq, "TOKENS {x}", "API", "AC")},
      {"backend", backend_prompt("demo-app", kReq, "ARCH", "AC")},
      {"delivery", delivery_recipe_prompt("demo-app", kReq, "ARCH")},
  };
  for (const auto& c : cases) {
    // golden() gives an empty string for a missing fixture, so a lost or misnamed file shows up
    // here as a text mismatch. The case name is part of the file name.
    EXPECT_EQ(c.pair.system, golden("prompt." + c.name + ".system.golden")) << c.name;
    EXPECT_EQ(c.pair.user, golden("prompt." + c.name + ".user.golden")) << c.name;
    EXPECT_TRUE(c.pair.system.starts_with(texts::kPipelinePreamble)) << c.name;
  }
}

TEST(Personas, DesignLawOnlyEndsTheDesignPersonas) {
  EXPECT_TRUE(uiux_prompt("s", "r", "p").system.ends_with(std::string("\n\n") + std::string(texts::kDesignLaw)));
  EXPECT_TRUE(frontend_prompt("s", "r", "t", "a", "c").system.ends_with(texts::kDesignLaw));
  // The braced list holds copies of the system texts, so they outlive the temporary prompt pairs
  // they were taken from.
  for (const auto& system : {research_prompt("s", "r", "k").system, intake_prompt("r").system,
                             backend_prompt("s", "r", "a", "c").system, delivery_recipe_prompt("s", "r", "a").system})
    EXPECT_EQ(system.find("ANTI-AI-SLOP"), std::string::npos);
}

TEST(Personas, EmptySlugAndLiteralInputs) {
  // The requirement contains "{1}" and the architecture text is itself a heading. Neither may be
  // expanded or mistaken for the prompt's own parts.
  const auto pair = backend_prompt("", "{1} stays", "## Requirement", "");
  // An empty slug is not replaced by a default: the hyphen stays and the path becomes
  // output/-backend-notes.md.
  EXPECT_NE(pair.system.find("write `output/-backend-notes.md` with:"), std::string::npos);
  EXPECT_TRUE(pair.user.starts_with("## Requirement\n\n{1} stays\n\n"));
}

TEST(FixedTexts, StatedLineCounts) {
  EXPECT_EQ(line_count(texts::kCraftRules), 5u);
  EXPECT_EQ(line_count(texts::kDesignLaw), 10u);
  EXPECT_EQ(line_count(team::deps_before_tests_directive()), 5u);
  EXPECT_TRUE(texts::kPipelinePreamble.ends_with(".\n"));
  EXPECT_EQ(line_count(texts::kPipelinePreamble), 9u);  // eight lines and the closing line feed
}

TEST(DirectorDirective, LeanAndFullGoldens) {
  // The empty third argument means no runtime block, which keeps this golden independent of what
  // would be derived from the goal.
  EXPECT_EQ(director_build_directive("Fix the crash in the login form", TaskKind::Bugfix, ""),
            golden("prompt.directive.lean.golden"));
  EXPECT_EQ(director_build_directive("Build a shop", TaskKind::Greenfield, "RUNTIME-BLOCK"),
            golden("prompt.directive.full.golden"));
}

TEST(DirectorDirective, RuntimeBlockFollowsTheAdvisoryLine) {
  const std::string goal = "Fix the crash in the login form";
  // Without a third argument the block is derived from the goal, so this must equal passing
  // runtime_model_directive(goal) by hand.
  const std::string derived = director_build_directive(goal, TaskKind::Bugfix);
  EXPECT_EQ(derived, director_build_directive(goal, TaskKind::Bugfix, state::runtime_model_directive(goal)));
  const std::string with_block = director_build_directive(goal, TaskKind::Light, "MODEL BLOCK");
  EXPECT_NE(with_block.find("not a route you must follow.\nMODEL BLOCK\n\nYour team's craft floor"),
            std::string::npos);
}

TEST(DirectorDirective, ShapeByClass) {
  // These three kinds get the proportionate opening and the sentence for their class; the four in
  // the loop below get the full product build text.
  for (TaskKind kind : {TaskKind::Bugfix, TaskKind::Refactor, TaskKind::Light}) {
    const auto text = director_build_directive("g", kind, "");
    EXPECT_TRUE(text.starts_with("## Your goal (build it right — proportionate to its size)")) << int(kind);
    EXPECT_NE(text.find(scale_class_sentence(kind)), std::string::npos);
    // With an empty runtime block the next paragraph follows directly, leaving no blank line where
    // the block would have been.
    EXPECT_NE(text.find("not a route you must follow.\nYour team's craft floor still holds"), std::string::npos);
  }
  for (TaskKind kind : {TaskKind::Greenfield, TaskKind::FrontendOnly, TaskKind::BackendOnly, TaskKind::DocsOnly}) {
    const auto text = director_build_directive("g", kind, "");
    EXPECT_TRUE(text.starts_with("## Your goal (treat this as a COMPLETE, ship-quality product build)"));
    EXPECT_TRUE(text.ends_with(team::deps_before_tests_directive()));
    EXPECT_NE(text.find("not a route you must follow.\nBuild to your team's craft"), std::string::npos);
    // The Windows shell note is emitted on Windows only.
    EXPECT_EQ(text.find("WINDOWS SHELL INVOCATION"), std::string::npos);
  }
}

}  // namespace
}  // namespace tolvar::agent::phases
