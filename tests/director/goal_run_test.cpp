// The director goal run as the terminal UI spawns it: the run lock, the
// workflow record, the session (fresh or resumed), the first turn's framing,
// a saved plan resumed, and exactly one turn result, always last.

#include "agent/director/goal_run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#include "agent/events/engine_event.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "support/fake_session.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::director {
namespace {

using test_support::FakeClock;
using test_support::FakeSession;
using test_support::ScopedEnv;
using test_support::TempDir;
namespace script = test_support::script;

// One message of the two channels, in the order the task sent them.
using Message = std::variant<events::EngineEvent, GoalTurnResult>;

// Sets up a codex goal run in a temporary project with its own HOME. Events and turn results are
// appended to one list under one mutex, so the tests can check not only what was sent but also
// that the result came last.
class GoalRunTest : public ::testing::Test {
 protected:
  GoalRunTest() : home_env_("HOME", home_.path().c_str()), lang_(i18n::Lang::En) {
    request.context.project_root = root_.path();
    request.context.slug = "todo";
    // The surrounding spaces are deliberate input: the framing test below expects the goal text
    // without them.
    request.context.requirement = "  做一个待办事项页面  ";
    request.context.backend = "codex";
    // Events come from the task's helper threads too (heartbeats, reviews).
    request.context.events = events::EventSink([this](events::EngineEvent e) {
      std::lock_guard lock(mutex);
      messages.emplace_back(std::move(e));
    });
    phases::RoutePlan route;  // a chat route: no plan, no quality read
    request.route = route;
  }

  // Hands out `session` (once) as the opened session.
  SessionOpeners openers_giving(std::unique_ptr<FakeSession> session, bool resume_fails = true) {
    // The session can be handed out once, but two callbacks may need it and a lambda that owns a
    // unique_ptr cannot be copied. The shared slot solves both: whichever opener succeeds moves
    // the session out and leaves null behind.
    auto slot = std::make_shared<std::unique_ptr<FakeSession>>(std::move(session));
    SessionOpeners openers;
    openers.open = [this, slot](const pipeline::AgentRunner&, const std::optional<std::string>& firmware, bool) {
      opened_with_firmware = firmware.has_value();
      return std::unique_ptr<host::session::BaseSession>(std::move(*slot));
    };
    openers.resume = [this, slot, resume_fails](const pipeline::AgentRunner&, const std::optional<std::string>&,
                                                const std::string& id, bool) {
      resumed_id = id;
      // Throwing before the slot is touched keeps the session there, so open can still hand it out
      // after a failed resume.
      if (resume_fails) throw host::session::SessionError::start("no such thread");
      return std::unique_ptr<host::session::BaseSession>(std::move(*slot));
    };
    return openers;
  }

  void run(const SessionOpeners& openers) {
    // The result callback takes the same mutex as the event sink, which keeps the order of the two
    // channels true in the list.
    run_director_goal(
        request,
        [this](GoalTurnResult r) {
          std::lock_guard lock(mutex);
          messages.emplace_back(std::move(r));
        },
        clock, openers);
  }

  // The readers from here to last_result take no lock; the tests call them after run() has
  // returned.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const Message& m : messages)
      if (const auto* e = std::get_if<events::EngineEvent>(&m))
        if (const auto* log = std::get_if<events::Log>(e)) out.push_back(log->text);
    return out;
  }
  std::size_t results() const {
    std::size_t n = 0;
    for (const Message& m : messages) n += std::holds_alternative<GoalTurnResult>(m) ? 1 : 0;
    return n;
  }
  // std::get throws if the last message is an event, so using this also checks that no event
  // followed the result.
  const GoalTurnResult& last_result() const { return std::get<GoalTurnResult>(messages.back()); }

  // The session itself is given away to the run, so its shared record is kept in the fixture for
  // checks after the run. The id "th-9" is what a workflow record written for this session must
  // hold.
  std::unique_ptr<FakeSession> answering(std::string reply) {
    auto session = std::make_unique<FakeSession>(clock);
    session->then({script::text(std::move(reply)), script::done()}).with_id("th-9");
    record = session->record();
    return session;
  }

  // Members are built in this order: home_ has to exist before home_env_ can point HOME at it, and
  // the variable is restored before the directory is removed.
  TempDir root_;
  TempDir home_;
  ScopedEnv home_env_;
  test_support::ScopedLang lang_;
  FakeClock clock;
  GoalRunRequest request;
  std::mutex mutex;
  std::vector<Message> messages;
  std::shared_ptr<const FakeSession::Record> record;
  std::optional<std::string> resumed_id;
  bool opened_with_firmware = false;
};

TEST_F(GoalRunTest, ARunRecordsItselfAndEndsWithOneFinishedResult) {
  run(openers_giving(answering("Here is how the page will look.")));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(results(), 1u);
  EXPECT_EQ(last_result(), GoalTurnResult(GoalFinished{"Here is how the page will look."}));
  // Ending the session and removing the lock are part of the run: both must have happened by the
  // time it returns, while the workflow record stays on disk.
  EXPECT_TRUE(record->ended);
  const auto state = state::read_workflow_state(root_.path());
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->note, "Started director build (TUI) with codex");
  EXPECT_EQ(state->base_session_id, "th-9");
  EXPECT_FALSE(std::filesystem::exists(state::run_lock_path(root_.path())));
}

TEST_F(GoalRunTest, AHeldWorkspaceEndsAtOnceWithAMarkedNoticeAndAFailedResult) {
  // Another live process holds the workspace.
  std::filesystem::create_directories(root_.path() / ".tolvar");
  // The lock has to look like one in force. The parent process is alive and is not this test, host
  // name and boot id are those of this machine, and the timestamp is now, so nothing lets the run
  // treat the lock as stale.
  test_support::write_file(state::run_lock_path(root_.path()),
                           "pid=" + std::to_string(::getppid()) + " host=" + state::current_host_name() +
                               " ts=" + std::to_string(std::time(nullptr)) + " boot=" + state::boot_id() + "\n");
  run(openers_giving(answering("unused")));
  ASSERT_EQ(results(), 1u);
  EXPECT_TRUE(std::holds_alternative<GoalFailed>(last_result()));
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_TRUE(events::block_aborted_reason(notices().front()).has_value());
  // The lock is checked before anything else takes effect: no turn reaches the session and no
  // workflow record is written over the holder's.
  EXPECT_TRUE(record->sent.empty());
  EXPECT_FALSE(state::read_workflow_state(root_.path()).has_value());
}

TEST_F(GoalRunTest, ASessionThatCannotStartIsReportedWithTheSessionError) {
  SessionOpeners openers;
  // The resume opener is left unset because this request does not ask to resume, so opening is the
  // one path tried.
  openers.open = [](const pipeline::AgentRunner&, const std::optional<std::string>&,
                    bool) -> std::unique_ptr<host::session::BaseSession> {
    throw host::session::SessionError::start("codex handshake timed out");
  };
  run(openers);
  ASSERT_EQ(results(), 1u);
  const auto& failed = std::get<GoalFailed>(last_result());
  EXPECT_EQ(failed.message,
            "continuous session unavailable (session start: codex handshake timed out) — set TOLVAR_CONTINUOUS=0 to "
            "use the per-phase path.");
  // The same text goes out twice: as the failed result and, behind the marker, as the last notice,
  // by which a reader of the log can tell an aborted run.
  EXPECT_EQ(notices().back(), std::string(events::kBlockAbortedMarker) + failed.message);
  // The workflow record is written before the session is opened, so it survives the failure; the
  // lock must be given back all the same.
  EXPECT_TRUE(state::read_workflow_state(root_.path()).has_value());
  EXPECT_FALSE(std::filesystem::exists(state::run_lock_path(root_.path())));
}

TEST_F(GoalRunTest, AResumedSessionThatCannotReopenIsReplacedSilently) {
  state::WorkflowState earlier;
  earlier.phase = "frontend";
  earlier.last_transition_at = "2026-12-01T00:00:00Z";
  // This saved id is what the run tries to resume. The opener refuses it, so a fresh session is
  // opened and its id, "th-9", replaces "th-old" in the record.
  earlier.base_session_id = "th-old";
  state::save_workflow_state(root_.path(), earlier);
  request.resume = true;
  run(openers_giving(answering("ok")));
  EXPECT_EQ(resumed_id, "th-old");
  EXPECT_EQ(results(), 1u);
  // The failed resume must not surface as a failed goal: the one result comes from the replacement
  // session.
  EXPECT_TRUE(std::holds_alternative<GoalFinished>(last_result()));
  EXPECT_EQ(state::read_workflow_state(root_.path())->base_session_id, "th-9");
}

TEST_F(GoalRunTest, AResumedPlanNamesWhatIsDoneAndTheResultComesLast) {
  plan::Plan saved;
  for (int i = 1; i <= 5; ++i) {
    plan::PlanStep step;
    step.id = "s" + std::to_string(i);
    step.title = "step " + std::to_string(i);
    // A killed run left the third step active: it is taken up again.
    step.status = i <= 2 ? plan::StepStatus::Done : i == 3 ? plan::StepStatus::Active : plan::StepStatus::Pending;
    saved.steps.push_back(step);
  }
  plan::save_plan(root_.path(), saved);
  request.resume = true;
  run(openers_giving(answering("unused")));
  const auto lines = notices();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "team · resuming the saved plan (2/5 steps already done) — driving only what's left"),
            lines.end());
  EXPECT_EQ(results(), 1u);
  // How the goal turned out is left open here; the test fixes that there is one result and that
  // nothing follows it.
  EXPECT_TRUE(std::holds_alternative<GoalTurnResult>(messages.back()));
}

TEST_F(GoalRunTest, TheFirstTurnCarriesTheFirmwareOnlyForBasesWithoutASystemPrompt) {
  const std::string firmware = "FIRMWARE";
  // With goal mode off, the firmware would be the very start of the text, so its presence or
  // absence is easy to see for each backend.
  request.goal_mode = false;
  request.context.backend = "claude-code";
  EXPECT_EQ(first_turn_text(request, firmware).find("FIRMWARE"), std::string::npos);
  request.context.backend = "codex";
  EXPECT_TRUE(first_turn_text(request, firmware).starts_with("FIRMWARE\n\n---\n\n"));

  request.goal_mode = true;
  const std::string framed = first_turn_text(request, firmware);
  // The goal line must come first for the command to be recognised, with the trimmed requirement
  // inside the brackets. The firmware follows between two separators, and the request comes after
  // it.
  EXPECT_TRUE(framed.starts_with("/goal 完成「做一个待办事项页面」这个目标。")) << framed;
  EXPECT_NE(framed.find("\n\n---\n\nFIRMWARE\n\n---\n\n"), std::string::npos);
  {
    // The value "1" switches goal mode off although the request asks for it, and the inner scope
    // restores the variable before the next case.
    ScopedEnv off("TOLVAR_NO_GOAL_MODE", "1");
    EXPECT_TRUE(first_turn_text(request, firmware).starts_with("FIRMWARE"));
  }
  // Setting the variable is not enough to switch goal mode off: "true" leaves it on.
  ScopedEnv kept("TOLVAR_NO_GOAL_MODE", "true");
  EXPECT_TRUE(first_turn_text(request, firmware).starts_with("/goal "));
}

}  // namespace
}  // namespace tolvar::agent::director
