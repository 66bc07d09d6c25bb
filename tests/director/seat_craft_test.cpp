/*
 * Pins the exact wording and order of the prompt that sends a seat out on one task. The first
 * tests check how seat_method maps a name to its method text. The next ones compare
 * compose_team_craft_prompt with strings put together here from kCraftBlock, the seat's remit and
 * method, and frame(). A SentFrame passed from call to call lets a later prompt shrink. The last
 * tests go through team_craft_prompt, which takes a project root and a conversation id and
 * remembers between calls what that id was sent.
 */
#include "agent/director/seat_craft.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::director {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// A second copy of the craft text, compared byte for byte, so a change of wording in the prompt
// has to be made here as well. Adjacent literals join without a separator, which is why the space
// sits at the end of each broken piece.
constexpr std::string_view kCraftBlock =
    "HOW YOUR TEAM BUILDS (your craft and taste when you write or change code — scaled to the task, never "
    "over-engineered):\n- Your UIs never use emoji as icons — you pull real icons from a proper library (Lucide / "
    "Heroicons / Tabler). It's a tell you're above.\n- You theme through design tokens (CSS vars / theme keys), not "
    "hardcoded hex. You avoid the AI-default look: purple/indigo gradients and the Tailwind indigo/violet accent "
    "(#6366f1 / #4f46e5 / #8b5cf6 / #7c3aed), Inter/Roboto/Arial-only type. You commit to ONE deliberate design "
    "direction over the safe generic average — work nobody can mistake for a template.\n- You keep frontend calls "
    "wired to the backend's real routes, structure server code in clean layers, validate inputs, and use real "
    "representative content — never lorem or placeholder boxes.\n- You trust evidence over memory: when you change "
    "something, you run the project's real build / test / lint and report only what actually passes.";

// The seat goes in untrimmed and in its given case, and the task is followed by one newline. Tests
// match this whole string as a suffix, so nothing may follow the task except an experience
// section.
std::string frame(std::string_view seat, std::string_view task) {
  return "You are now wearing the " + std::string(seat) +
         " seat on this team. Implement ONLY the task below — it is ONE scheduled step of a larger build, not the "
         "whole project. Do it directly, with real files on disk: edit/create the files, run any build/test you "
         "need, and report only what actually landed. Do NOT implement other parts of the project in this turn — "
         "the rest is scheduled separately and will fail its own acceptance if you build it now. Do not ask me and "
         "do not just narrate; apply ONLY this step's work and STOP — end your turn as soon as this step is "
         "done.\n\n## Your task\n" +
         std::string(task) + "\n";
}

TEST(SeatCraft, EachSeatAndItsShortFormsSelectTheSeatsOwnMethod) {
  struct Case {
    std::vector<std::string_view> names;
    std::string_view opening;  // the first words of the method's paragraph
  };
  // Names are matched after trimming and without regard to case: " FE " has to reach the frontend
  // method and "QA" the qa one.
  const std::vector<Case> cases = {
      {{"pm", "product", "researcher", "product-researcher", "product-manager"}, "Scope the requirement into"},
      {{"architect", "architecture", "tech-lead"}, "Define the API surface + data model"},
      {{"ui", "ux", "uiux", "designer", "uiux-designer"}, "Deliver the design system as REAL files"},
      {{"fe", "frontend", "frontend-engineer", " FE "}, "Wire every data call to the architecture's API table"},
      {{"be", "backend", "backend-engineer"}, "Build in clean layers (thin controllers -> services"},
      {{"qa", "qa-engineer", "QA"}, "Each test is INDEPENDENT"},
      {{"security", "security-engineer"}, "Work a real attack-surface checklist"},
      {{"sre", "devops", "release", "devops-engineer"}, "A reproducible build -> deploy pipeline"},
  };
  for (const Case& c : cases) {
    for (std::string_view name : c.names) {
      SCOPED_TRACE(std::string(name));
      const auto method = seat_method(name);
      // Asserted rather than expected, because the next line dereferences the result.
      ASSERT_TRUE(method);
      EXPECT_TRUE(method->starts_with("## Your working method\n" + std::string(c.opening))) << *method;
    }
  }
  // One method is pinned word for word. The table above checks only openings, so the other seats'
  // later sentences can change without failing it.
  EXPECT_EQ(*seat_method("devops"),
            "## Your working method\nA reproducible build -> deploy pipeline: pin versions, parameterize env / config "
            "(no secrets baked into the image), a health check + a rollback path, and CI that runs build + test + "
            "lint on every change. Capture the EXACT deploy recipe; never mutate a remote system as a side effect.");
}

TEST(SeatCraft, NamesOutsideTheMethodsOwnAliasesSelectNothing) {
  // Near misses matter here: "product-manager" is an alias, but the same words with an underscore
  // or a space are not. Blank names select nothing either, so there is no default seat.
  for (std::string_view name : {"product_manager", "product manager", "tester", "ops", "sec", "", "  ", "engineer"}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_FALSE(seat_method(name));
  }
}

TEST(SeatCraft, TheFramePutsCraftRemitMethodAndTaskInOrder) {
  const std::string text = compose_team_craft_prompt("frontend-engineer", "Build the login form.", "");
  // The method comes from seat_method instead of a literal, so this test fails on order,
  // separators, craft, remit or frame, and not on a reworded method. Each piece is set off by one
  // blank line.
  const std::string expected = std::string(kCraftBlock) + "\n\n" +
                               "You are now working as a senior frontend engineer. Your remit: implement the UI from "
                               "the approved design system — a single source of truth for design tokens, the "
                               "declared icon library only, every component state present, and every data call "
                               "wired to the architecture's API contract.\n\n" +
                               std::string(*seat_method("frontend-engineer")) + "\n\n" +
                               frame("frontend-engineer", "Build the login form.");
  EXPECT_EQ(text, expected);
}

TEST(SeatCraft, TheSeatNameIsRepeatedAsGivenAndAnUnknownSeatGetsOnlyCraftAndFrame) {
  // Two treatments of one name: the lookup normalizes " FE " to find the remit and method, while
  // the frame repeats it with its spaces and capitals.
  const std::string caps = compose_team_craft_prompt(" FE ", "Task.", "");
  EXPECT_NE(caps.find("You are now working as a senior frontend engineer."), std::string::npos);
  EXPECT_NE(caps.find(std::string(*seat_method("fe"))), std::string::npos);
  EXPECT_TRUE(caps.ends_with(frame(" FE ", "Task.")));

  // An unknown seat is not an error. Remit and method drop out together with their blank lines,
  // leaving no gap between craft and frame.
  EXPECT_EQ(compose_team_craft_prompt("product_manager", "Task.", ""),
            std::string(kCraftBlock) + "\n\n" + frame("product_manager", "Task."));
}

TEST(SeatCraft, ExperienceIsTrimmedUnderItsHeadingAndLeavesNoTraceWhenEmpty) {
  // Leading and trailing whitespace goes, the inner line break stays, and exactly one newline
  // closes the prompt. The frame already ends in a newline, so the one before the heading makes a
  // blank line.
  const std::string with = compose_team_craft_prompt("nobody", "Task.", "\n\n  YOUR TEAM'S EXPERIENCE ON THIS (x)\n- a\n\n");
  EXPECT_TRUE(with.ends_with(frame("nobody", "Task.") +
                             "\n## Relevant team experience\nYOUR TEAM'S EXPERIENCE ON THIS (x)\n- a\n"));
  // Whitespace alone counts as no experience, so the heading must not appear over an empty
  // section.
  const std::string without = compose_team_craft_prompt("nobody", "Task.", " \n\t");
  EXPECT_EQ(without.find("Relevant team experience"), std::string::npos);
}

// One conversation is sent the craft rules and each seat's remit and method
// once; a later turn names them in a line, a seat new to it gets its own
// whole, and the task frame is always whole.
TEST(SeatCraft, StandingPiecesGoWholeOncePerConversation) {
  SentFrame sent;
  const std::string first = compose_team_craft_prompt("frontend-engineer", "Build the form.", "", &sent);
  // A fresh record must not alter the first prompt: it equals the one composed without a record.
  EXPECT_EQ(first, compose_team_craft_prompt("frontend-engineer", "Build the form.", ""));
  const std::string again = compose_team_craft_prompt("frontend-engineer", "Style the form.", "", &sent);
  EXPECT_EQ(again.find(kCraftBlock), std::string::npos);
  EXPECT_EQ(again.find(std::string(*seat_method("frontend-engineer"))), std::string::npos);
  EXPECT_EQ(again.find("Your remit:"), std::string::npos);
  // The short reference still opens the prompt where the full craft text stood, so the reader is
  // pointed back to rules that remain in force.
  EXPECT_TRUE(again.starts_with("HOW YOUR TEAM BUILDS: the same craft rules as earlier in this conversation"));
  EXPECT_NE(again.find("Your remit in the frontend-engineer seat is as given earlier"), std::string::npos);
  EXPECT_TRUE(again.ends_with(frame("frontend-engineer", "Style the form.")));
  // The repeat has to save more than 1000 bytes, so reference lines that grew nearly as long as
  // the text they replace would fail.
  EXPECT_LT(again.size() + 1000, first.size());

  // Craft is tracked apart from the seats: qa is new to this record and gets its method whole, yet
  // the craft block is not sent again.
  const std::string other = compose_team_craft_prompt("qa", "Test the form.", "", &sent);
  EXPECT_EQ(other.find(kCraftBlock), std::string::npos);
  EXPECT_NE(other.find(std::string(*seat_method("qa"))), std::string::npos);
}

// Kept per conversation id: another conversation, or none, gets them whole.
TEST(SeatCraft, EachConversationIsSentTheStandingPiecesItself) {
  TempDir root;
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string().c_str());
  ScopedEnv knowledge_env("TOLVAR_KNOWLEDGE_DIR", nullptr);
  // What was sent is remembered outside this test's own variables, keyed by id. Mixing in a stack
  // address makes a clash with an id used elsewhere unlikely, and a clash would make the first
  // expectation fail.
  const std::string id = "conversation-" + std::to_string(reinterpret_cast<std::uintptr_t>(&root));
  EXPECT_TRUE(team_craft_prompt(root.path(), "qa", "", id).starts_with(kCraftBlock));
  EXPECT_FALSE(team_craft_prompt(root.path(), "qa", "", id).starts_with(kCraftBlock));
  EXPECT_TRUE(team_craft_prompt(root.path(), "qa", "", id + "-other").starts_with(kCraftBlock));
  EXPECT_TRUE(team_craft_prompt(root.path(), "qa", "").starts_with(kCraftBlock));
  // A blank id is treated like a missing one, so it gets the whole text and never shares a memory
  // slot.
  EXPECT_TRUE(team_craft_prompt(root.path(), "qa", "", std::string("  ")).starts_with(kCraftBlock));
}

TEST(SeatCraft, ABlankTaskGetsNoExperienceAndAnEmptyTaskLine) {
  TempDir root;
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string().c_str());
  ScopedEnv knowledge_env("TOLVAR_KNOWLEDGE_DIR", nullptr);
  const std::string text = team_craft_prompt(root.path(), "qa", "");
  EXPECT_TRUE(text.starts_with(kCraftBlock));
  // The first newline ends the heading and the second is the one frame() puts after the task, here
  // with nothing between them.
  EXPECT_TRUE(text.ends_with("## Your task\n\n"));
  EXPECT_EQ(text.find("Relevant team experience"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::agent::director
