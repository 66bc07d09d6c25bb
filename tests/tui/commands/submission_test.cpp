/*
 * Checks where a line typed into the composer goes: to the chat, into a queue, to an open gate as
 * approval or revision, or into the clarify answers file. Tests set the flags and the gate on
 * `app`, send lines through `submit`, and compare the returned action with the state, messages and
 * files left behind. An open gate changes the meaning of a line, so a test that goes on after an
 * approval has to open the gate again.
 */
#include "tui/commands/submission.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

using test::as;
using test::CommandTest;
using test::en;
using test_support::read_file;
using test_support::write_file;

class Submission : public CommandTest {
 protected:
  Action submit(std::string line) { return submit_line(app, std::move(line), now); }
};

TEST_F(Submission, AChatLineIsEchoedRecordedAndHandedToTheLoop) {
  // The loop receives the line exactly as typed, while the chat log keeps it without the outer
  // spaces.
  EXPECT_EQ(as<Action::Chat>(submit("  hello there ")).text, "  hello there ");
  EXPECT_EQ(app.transcript.front().role, ChatRole::You);
  ASSERT_EQ(app.chat_log.size(), 1u);
  EXPECT_EQ(app.chat_log[0].content, "hello there");
  EXPECT_TRUE(std::filesystem::exists(root() / ".tolvar" / "chat" / "chat-1.json"));

  as<Action::Chat>(submit("   "));  // echoed and sent, nothing recorded
  EXPECT_EQ(app.chat_log.size(), 1u);
}

TEST_F(Submission, LinesWaitBehindAReplyOrARunningPipeline) {
  app.agentic_in_flight = true;
  as<Action::None>(submit("next one"));
  // There are two queues: lines typed during a reply wait in `chat_queue`, those typed during a
  // pipeline in `queued_messages`, each with its own notice.
  EXPECT_EQ(app.chat_queue, std::deque<std::string>{"next one"});
  EXPECT_EQ(last_text(), en("chat.queued"));

  app.agentic_in_flight = false;
  app.run_live = true;
  as<Action::None>(submit("steer this"));
  EXPECT_EQ(app.queued_messages, std::deque<std::string>{"steer this"});
  EXPECT_EQ(last_text(), en("run.queued"));

  // `run_live` is still true here, so `delivered` has to outweigh it.
  app.delivered = true;  // a finished pipeline: chat again
  as<Action::Chat>(submit("thanks"));
}

TEST_F(Submission, TheSameLineRightAfterAFailedTurnIsSkippedOnce) {
  // Holds the prompt of the failed turn. The skip uses it up, so typing the same line once more
  // sends it.
  app.retry_prompt = "fix the build";
  as<Action::None>(submit("fix the build"));
  ASSERT_EQ(app.transcript.size(), 1u);  // no echo
  EXPECT_EQ(last_text(), en("chat.queued_duplicate_skipped"));
  EXPECT_FALSE(app.retry_prompt.has_value());
  as<Action::Chat>(submit("fix the build"));

  app.retry_prompt = "fix the build";  // not while a gate is open
  app.active_gate = UiGate::DocsConfirm;
  as<Action::Revise>(submit("fix the build"));
}

TEST_F(Submission, ConfirmGatesApproveOnALoneCAndTakeAnythingElseAsARevision) {
  struct Case {
    UiGate gate;
    std::string line;
    bool approves;
  };
  // Spaces and case are ignored, but the line must be one single `c`. Even `ok` and `continue`
  // count as revision text.
  const Case cases[] = {{UiGate::DocsConfirm, " c ", true},     {UiGate::PreviewConfirm, "C", true},
                        {UiGate::DocsConfirm, "cc", false},     {UiGate::DocsConfirm, "ok", false},
                        {UiGate::PreviewConfirm, "continue", false}};
  for (const Case& c : cases) {
    app.active_gate = c.gate;
    // Reset so that passes counted in one case do not reach the next.
    app.trust_ledger = {};
    const Action action = submit(c.line);
    if (c.approves) {
      EXPECT_EQ(as<Action::Continue>(action).gate, c.gate) << c.line;
      EXPECT_EQ(app.active_gate, UiGate::None);
      EXPECT_TRUE(last_text().starts_with("[ok] ")) << last_text();
    } else {
      EXPECT_EQ(as<Action::Revise>(action).text, c.line);
      // A revision keeps the gate open, and its text is passed on unchanged.
      EXPECT_EQ(app.active_gate, c.gate) << c.line;
    }
  }
}

TEST_F(Submission, ClarifyAnswersAreAppendedToTheAnswersFile) {
  app.active_gate = UiGate::Clarify;
  app.slug = "shop";
  // The file of questions is what makes a line count as an answer; without it the notice is a
  // different one, as the next test shows.
  write_file(root() / "output" / "shop-clarify.md", "1. How do people pay?\n");
  as<Action::None>(submit("Only cash payments"));
  as<Action::None>(submit("No accounts"));
  // Answers are joined by a newline with none at the end, and each leaves the gate open until `c`
  // closes it.
  EXPECT_EQ(read_file(root() / "output" / "shop-clarify-answers.md"), "Only cash payments\nNo accounts");
  EXPECT_EQ(last_text(), en("gate.clarify_recorded"));
  EXPECT_EQ(app.active_gate, UiGate::Clarify);

  EXPECT_EQ(as<Action::Continue>(submit("c")).gate, UiGate::Clarify);
  EXPECT_EQ(app.active_gate, UiGate::None);
  EXPECT_EQ(last_text(), en("gate.clarify_saved"));
}

TEST_F(Submission, WithoutQuestionsALineExtendsTheRequirementAndNothingIsCalledSaved) {
  app.active_gate = UiGate::Clarify;
  app.slug = "shop";
  // Going on with nothing typed: no answers to call saved.
  EXPECT_EQ(as<Action::Continue>(submit("c")).gate, UiGate::Clarify);
  EXPECT_EQ(last_text(), en("gate.clarify_continuing"));

  // The `c` above closed the gate, so it is opened again. This time something has been typed, and
  // the closing notice may speak of saved answers.
  app.active_gate = UiGate::Clarify;
  as<Action::None>(submit("Also a dark mode"));
  EXPECT_EQ(read_file(root() / "output" / "shop-clarify-answers.md"), "Also a dark mode");
  EXPECT_EQ(last_text(), en("gate.clarify_added"));
  EXPECT_EQ(as<Action::Continue>(submit("c")).gate, UiGate::Clarify);
  EXPECT_EQ(last_text(), en("gate.clarify_saved"));
}

TEST_F(Submission, ClarifyAnswersUseTheSanitizedSlugOrNoneAtAll) {
  app.active_gate = UiGate::Clarify;
  submit("an answer");
  // No slug has been set, so the file name starts at its hyphen.
  EXPECT_EQ(read_file(root() / "output" / "-clarify-answers.md"), "an answer");
  app.slug = "../escape";
  submit("another");
  // Used as it stands, `../escape` would lead from `output` up into the project root, which is
  // where this looks.
  EXPECT_FALSE(std::filesystem::exists(root() / "escape-clarify-answers.md"));
  bool inside = false;
  for (const auto& entry : std::filesystem::directory_iterator(root() / "output")) {
    // Compares only the end of the name, leaving open what the sanitizing puts in front.
    inside |= entry.path().filename().string().ends_with("escape-clarify-answers.md");
  }
  EXPECT_TRUE(inside);
}

TEST_F(Submission, AnUnwritableAnswersFileIsReportedAndNothingRecorded) {
  app.active_gate = UiGate::Clarify;
  // A plain file named `output` keeps the folder from being created, so saving the answer fails.
  write_file(root() / "output", "a file where the folder should be");
  as<Action::None>(submit("lost?"));
  EXPECT_TRUE(last_text().starts_with("[warn] Could not save that answer")) << last_text();
}

}  // namespace
}  // namespace tolvar::tui
