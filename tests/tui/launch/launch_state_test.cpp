/*
 * Checks what is worked out at launch before the UI runs: the project slug, the bell and animation
 * settings, the input history, the starting phase list and the notes put in the transcript. The
 * settings and history tests write files below a temporary directory and read them back through
 * the function under test. The note tests push into a fresh App and read its transcript, where the
 * saved workflow state and the unfinished plan lead to different notes.
 */
#include "tui/launch/launch_state.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

TEST(LaunchState, TheSlugIsTheLastComponentWhenItIsUtf8) {
  EXPECT_EQ(launch_slug("/home/u/my-shop"), "my-shop");
  // A lone E9 byte is Latin-1 and not valid UTF-8, so the fixed name is used instead of a broken
  // one.
  EXPECT_EQ(launch_slug(fs::path("/home/u/caf\xE9")), "project");
  // The root has no last component to take a name from.
  EXPECT_EQ(launch_slug("/"), "project");
}

TEST(LaunchState, TheBellIsOffOnlyForTheFourWords) {
  // Spaces around the word and its case do not matter, as " Off " and "FALSE" show.
  for (const char* off : {"0", "no", " Off ", "FALSE"}) EXPECT_FALSE(bell_enabled_from(off)) << off;
  // The whole word has to match: "of" and "nope" merely resemble off words and leave the bell on.
  for (const char* on : {"", "1", "yes", "of", "nope"}) EXPECT_TRUE(bell_enabled_from(on)) << on;
  EXPECT_TRUE(bell_enabled_from(std::nullopt));
}

TEST(LaunchState, AnimationsFollowTheSettingsFileOnlyWhenItHoldsABoolean) {
  TempDir home;
  const fs::path settings = home.path() / ".tolvar" / "settings.json";
  // The second argument is the answer when the file gives none, which is why the same missing file
  // yields true here and false on the next line.
  EXPECT_TRUE(animations_enabled_from(home.path(), true));  // no file
  EXPECT_FALSE(animations_enabled_from(home.path(), false));
  EXPECT_TRUE(animations_enabled_from(std::nullopt, true));
  struct Case {
    const char* content;
    bool enabled;
  };
  for (const Case& c : {Case{R"({"animations_enabled": false})", false}, Case{R"({"animations_enabled": true})", true},
                        Case{R"({"animations_enabled": "false"})", true}, Case{"[false]", true}, Case{"not json", true},
                        Case{"{}", true}}) {
    // Every round overwrites the same file. A string "false", an array and text that is not JSON
    // hold no usable boolean, so the default passed below decides.
    write_file(settings, c.content);
    EXPECT_EQ(animations_enabled_from(home.path(), true), c.enabled) << c.content;
  }
}

TEST(LaunchState, HistoryKeepsTheNonEmptyEntriesAmongTheLastFifty) {
  TempDir root;
  const fs::path file = root.path() / ".tolvar" / "input-history.txt";
  EXPECT_TRUE(load_input_history(root.path()).empty());

  // The spaces before the bracket and the newline at the end must not keep the file from being
  // read as JSON.
  std::string json = "  [";
  // Every tenth entry is empty. The cut to the last fifty comes before empty ones are dropped:
  // dropping first would leave 108 entries and give back a full fifty instead of 45.
  for (int i = 1; i <= 120; ++i) json += (i > 1 ? "," : "") + std::string(i % 10 == 0 ? "\"\"" : "\"e" + std::to_string(i) + "\"");
  json += "]\n";
  write_file(file, json);
  const std::vector<std::string> from_json = load_input_history(root.path());
  ASSERT_EQ(from_json.size(), 45u);  // 71..120 without the five multiples of ten
  EXPECT_EQ(from_json.front(), "e71");
  // Entry 120 is one of the empty ones, so the last one kept is e119.
  EXPECT_EQ(from_json.back(), "e119");

  // A file that is not a JSON array is read line by line: the carriage return is stripped, the
  // blank line dropped, and a line that merely starts with a bracket is kept as typed.
  write_file(file, "first\r\n\nsecond\n[not json\n");
  EXPECT_EQ(load_input_history(root.path()), (std::vector<std::string>{"first", "second", "[not json"}));
}

TEST(LaunchState, ThePhaseListIsTheNinePhasesPending) {
  const std::vector<PhaseProgress> phases = initial_phase_list();
  ASSERT_EQ(phases.size(), 9u);
  for (std::size_t i = 0; i < phases.size(); ++i) {
    EXPECT_EQ(phases[i].phase, i);
    EXPECT_EQ(phases[i].status, 0);
  }
}

agent::state::WorkflowState state(std::string phase, std::string gate, std::string requirement) {
  agent::state::WorkflowState s;
  s.phase = std::move(phase);
  s.active_gate = std::move(gate);
  s.requirement = std::move(requirement);
  return s;
}

agent::plan::Plan plan(std::initializer_list<std::pair<const char*, agent::plan::StepStatus>> steps) {
  agent::plan::Plan p;
  int n = 0;
  for (const auto& [title, status] : steps) {
    agent::plan::PlanStep step;
    // Ids count from s1 in list order, so a test can tell which step a note falls back to.
    step.id = "s" + std::to_string(++n);
    step.title = title;
    step.status = status;
    p.steps.push_back(step);
  }
  return p;
}

std::vector<std::string> notes(const App& app) {
  std::vector<std::string> out;
  // std::get throws when an entry holds something other than a string, so a note of another kind
  // fails the test.
  for (const ChatMessage& entry : app.transcript) out.push_back(std::get<std::string>(entry.kind));
  return out;
}

TEST(LaunchState, ResumeNotesSayWhereTheLastSessionStopped) {
  using agent::plan::StepStatus;
  {
    App app;
    // An open gate decides the note even in the delivery phase, where the next case, with no gate,
    // reads as finished.
    push_resume_notes(app, state("delivery", "docs_confirm", "a shop"), std::nullopt);
    ASSERT_EQ(app.transcript.size(), 1u);
    EXPECT_TRUE(notes(app)[0].starts_with("[session] This workspace paused at gate `docs_confirm`")) << notes(app)[0];
  }
  {
    App app;
    push_resume_notes(app, state("delivery", "", "a shop"), std::nullopt);
    EXPECT_TRUE(notes(app).at(0).starts_with("[session] This workspace finished its last pipeline run (requirement: \"a shop\")"));
  }
  {
    App app;
    push_resume_notes(app, state("docs", "", ""), std::nullopt);
    EXPECT_TRUE(app.transcript.empty());
  }
  {
    App app;
    // The next step is the first one not done, and the count covers finished steps: one of three.
    push_resume_notes(app, std::nullopt,
                      plan({{"scaffold", StepStatus::Done}, {"api", StepStatus::Pending}, {"ui", StepStatus::Pending}}));
    EXPECT_EQ(notes(app).at(0),
              "[goal] Last time a goal was left unfinished: next step \"api\" (step 1/3 done). /run to pick it back up · "
              "or just say whether to continue.");
    EXPECT_EQ(app.transcript[0].role, ChatRole::System);
  }
  {
    App app;
    // The active step is named although a pending one stands before it. Its title is blank, so its
    // id s2 is shown instead.
    push_resume_notes(app, std::nullopt, plan({{"a", StepStatus::Pending}, {"  ", StepStatus::Active}}));
    EXPECT_NE(notes(app).at(0).find("next step \"s2\" (step 0/2 done)"), std::string::npos);
  }
  {
    App app;
    // Nothing is left to do in this plan, so there is nothing to resume and no note.
    push_resume_notes(app, std::nullopt, plan({{"a", StepStatus::Done}}));
    EXPECT_TRUE(app.transcript.empty());
  }
}

TEST(LaunchState, TheCodexSandboxNoteWarnsOnlyForFullAccess) {
  App app;
  // Both modes add a note; the role tells the warning from the plain information.
  push_codex_sandbox_note(app, "danger-full-access");
  push_codex_sandbox_note(app, "workspace-write");
  ASSERT_EQ(app.transcript.size(), 2u);
  EXPECT_EQ(app.transcript[0].role, ChatRole::Error);
  EXPECT_TRUE(notes(app)[0].starts_with("[warn] Codex runs with danger-full-access"));
  EXPECT_EQ(app.transcript[1].role, ChatRole::System);
}

}  // namespace
}  // namespace tolvar::tui
