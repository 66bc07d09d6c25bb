/*
 * Checks how a review or question is put to a fork of a live session: opening the fork under a
 * time limit, asking it in read-only turns, and reading its reply as text, a JSON object or a
 * role's verdict. A fork attempt holds either a session or a typed reason, and the consult built
 * on it answers from the session or carries that reason into the verdict. Scripted sessions replay
 * one list of events per question, and a fake clock moves with them, so the limits of 30 and 120
 * seconds are reached without real waiting. A shared log counts ends and frees and outlives the
 * fork it watches. Governance is observed from outside, through the notices and the audit file of
 * a temporary project.
 */
#include "agent/session/consult.hpp"

#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "consult_fixture.hpp"
#include "governance/audit_log.hpp"
#include "support/eventually.hpp"
#include "support/scoped_lang.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::agent::session {
namespace {

using namespace std::chrono_literals;
using test_support::FakeClock;
using test_support::FakeSession;
using test_support::ForkLog;
using test_support::ScopedEnv;
using test_support::Scripted;
using test_support::TrackedSession;
namespace script = test_support::script;

// Stands between the system part and the user part of a JSON question. The tests compare the
// prompt byte for byte, so the blank lines at both ends count: they are the only separators
// between the three parts.
constexpr std::string_view kDemand =
    "\n\nReturn EXACTLY ONE JSON object and nothing else — no markdown, no code fence, no prose before or after.\n\n";

// A fork whose script is `turns`, tracked through `log`.
std::unique_ptr<TrackedSession> tracked_fork(const FakeClock& clock, std::shared_ptr<ForkLog> log,
                                             std::vector<test_support::TurnScript> turns) {
  // The turns are queued on the inner session before it is wrapped, because the wrapper takes
  // ownership and the queue is out of reach afterwards. They are played in the order given, one
  // for each question sent.
  auto inner = std::make_unique<FakeSession>(clock);
  for (auto& turn : turns) inner->then(std::move(turn));
  return std::make_unique<TrackedSession>(std::move(inner), std::move(log));
}

// A run of its own project root that every consult here is governed under.
struct GoverningRun {
  // The event sink captures `this`, so the object must stay where it was built; the mutex member
  // already rules out copying and moving. The sink takes the lock because a consult may be driven
  // from several threads, as in the two-thread test below.
  GoverningRun() {
    runner.project_root = root.path();
    runner.slug = "shop";
    runner.events = events::EventSink([this](events::EngineEvent event) {
      std::lock_guard lock(mutex);
      seen.push_back(std::move(event));
    });
  }
  // Copies the log texts out under the lock, in the order they arrived; other kinds of event are
  // passed over.
  std::vector<std::string> notices() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& event : seen)
      if (const auto* log = std::get_if<events::Log>(&event)) out.push_back(log->text);
    return out;
  }
  // Reads the audit back from disk, so it sees what was really written. No file yet means no tool
  // call was recorded, which is an empty list and not an error.
  std::vector<governance::ToolCallRecord> audit() const {
    const auto path = governance::tool_call_log_path(root.path());
    if (!std::filesystem::exists(path)) return {};
    return governance::read_tool_call_records(test_support::read_file(path));
  }
  // Declared first, so the directory exists when the constructor body hands its path to the
  // runner, and is destroyed after the runner and the recorded events.
  test_support::TempDir root;
  pipeline::AgentRunner runner;
  mutable std::mutex mutex;
  std::vector<events::EngineEvent> seen;
};

// A consult on a fork made on the spot from `turns`.
struct OpenConsult {
  // The raw pointer is taken before the fork is moved into the attempt, since the local unique_ptr
  // is null after that. From then on the consult owns the session.
  explicit OpenConsult(const FakeClock& clock, std::vector<test_support::TurnScript> turns)
      : log(std::make_shared<ForkLog>()) {
    auto fork = tracked_fork(clock, log, std::move(turns));
    session = fork.get();
    consult = std::make_unique<ForkConsult>(ForkAttempt(std::move(fork)), clock, governing.runner);
  }
  // Members are destroyed in reverse order, so the consult goes first and the run it was built on
  // is still there while it ends its fork.
  GoverningRun governing;
  // Shared with the tracked session, so that ends and frees can still be read once the fork itself
  // is gone.
  std::shared_ptr<ForkLog> log;
  // Not owned. It is good after close(), which keeps the session, but dangles once `consult` is
  // reset; from there on only `log` may be read.
  TrackedSession* session = nullptr;
  std::unique_ptr<ForkConsult> consult;
};

// One text is tried on both variables. A usable value gives the same seconds twice, while a
// rejected one gives each limit its own default, 30 and 120, so the two columns also show that the
// defaults are not mixed up.
struct SecondsCase {
  const char* value;  // null: unset
  std::uint64_t fork_secs;
  std::uint64_t review_secs;
};

class ConsultTimeouts : public ::testing::TestWithParam<SecondsCase> {};

// A limit is a whole number of seconds above zero, with an optional plus sign and blanks allowed
// only around it. Anything else gives the default instead of an error, and zero does too, so it
// cannot be used to switch a limit off.
TEST_P(ConsultTimeouts, ReadWholeTrimmedSecondsAndFallBackOnAnythingElse) {
  const SecondsCase& c = GetParam();
  ScopedEnv fork("TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS", c.value);
  ScopedEnv review("TOLVAR_REVIEW_TURN_TIMEOUT_SECS", c.value);
  EXPECT_EQ(fork_establish_timeout(), c.fork_secs);
  EXPECT_EQ(review_turn_timeout(), c.review_secs);
}

// The first nine rows fall back. Of these "4 5" shows that a number followed by more text is not
// cut down to 4, "2.5" that fractions are not rounded, and the row of 23 nines that a value too
// big for 64 bits neither wraps nor saturates. The last three are accepted: " 45 " and "+45" give
// 45, and a tab and newline around 7 give 7.
INSTANTIATE_TEST_SUITE_P(Values, ConsultTimeouts,
                         ::testing::Values(SecondsCase{nullptr, 30, 120}, SecondsCase{"", 30, 120},
                                           SecondsCase{"0", 30, 120}, SecondsCase{"abc", 30, 120},
                                           SecondsCase{"-5", 30, 120}, SecondsCase{"+", 30, 120},
                                           SecondsCase{"4 5", 30, 120}, SecondsCase{"2.5", 30, 120},
                                           SecondsCase{"99999999999999999999999", 30, 120},
                                           SecondsCase{" 45 ", 45, 45}, SecondsCase{"+45", 45, 45},
                                           SecondsCase{"\t7\n", 7, 7}));

// The session is given no fork function, which is how the fake stands for a base that cannot fork.
// The reason found while forking must travel unchanged through the consult into the verdict.
TEST(ForkWithTimeout, BaseWithoutForksGivesForkUnsupportedAndTheConsultNeverSends) {
  FakeClock clock;
  FakeSession live(clock);
  ForkAttempt attempt = fork_with_timeout(live, clock);
  ASSERT_TRUE(std::holds_alternative<state::NotReviewed>(attempt));
  EXPECT_EQ(std::get<state::NotReviewed>(attempt).reason, state::NotReviewedReason::ForkUnsupported);

  GoverningRun governing;
  ForkConsult consult(std::move(attempt), clock, governing.runner);
  // Text and JSON answers have no room for a reason, so both are just empty; only the verdict says
  // why nobody looked.
  EXPECT_EQ(consult.judge_text("anything"), std::nullopt);
  EXPECT_EQ(consult.judge_json("sys", "user"), std::nullopt);
  const team::RoleVerdict verdict = consult.judge("qa-engineer", "sys", "user", {});
  EXPECT_EQ(verdict.role, "qa-engineer");
  EXPECT_FALSE(verdict.accepts);
  EXPECT_EQ(verdict.not_reviewed, (state::NotReviewed{state::NotReviewedReason::ForkUnsupported, {}}));
  EXPECT_TRUE(verdict.blocking.empty());
  consult.close();
  // The consult must not fall back on the live session when it has no fork: a question sent there
  // would land in the main conversation.
  EXPECT_TRUE(live.record()->sent.empty());
}

TEST(ForkWithTimeout, ForkReadyInTimeIsReturnedWithoutWaitingOutTheLimit) {
  FakeClock clock;
  FakeSession live(clock);
  auto log = std::make_shared<ForkLog>();
  live.forks([&] { return tracked_fork(clock, log, {}); });
  const auto start = clock.now();
  ForkAttempt attempt = fork_with_timeout(live, clock);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::session::BaseSession>>(attempt));
  // The fake clock has not moved, so the call returned on the fork's arrival and did not sit out
  // the 30 seconds.
  EXPECT_EQ(clock.now(), start);
  EXPECT_EQ(live.record()->forks, 1);
}

// The fork function blocks until the test releases it, and the release comes after
// fork_with_timeout has returned, so the call can finish only if the fork is made on another
// thread. That thread is then left with a session nobody asked for any more and has to end and
// free it itself.
TEST(ForkWithTimeout, LateForkIsAbandonedAtTheDeadlineThenEndedAndFreedWhenItArrives) {
  ScopedEnv limit("TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS", "5");
  FakeClock clock;
  FakeSession live(clock);
  auto log = std::make_shared<ForkLog>();
  // Holds the fork back until the caller has given up, which makes the order of events certain
  // instead of a race.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const auto start = clock.now();
  live.forks([&] {
    clock.advance(6s);  // the handshake outlasts the limit…
    released.wait();    // …and only completes once the caller has given up
    return tracked_fork(clock, log, {});
  });

  ForkAttempt attempt = fork_with_timeout(live, clock);
  ASSERT_TRUE(std::holds_alternative<state::NotReviewed>(attempt));
  EXPECT_EQ(std::get<state::NotReviewed>(attempt).reason, state::NotReviewedReason::ForkHandshakeTimedOut);
  // At least five seconds, not exactly five: the fork function itself pushes the clock on by six.
  EXPECT_GE(clock.now() - start, 5s);
  // The fork function is still waiting here, so there is no session yet that could have been
  // freed.
  EXPECT_FALSE(log->freed);

  release.set_value();
  // The clean-up happens on the other thread in real time, so it is polled for. The end count is
  // read only after the free has been seen, which also requires the end to come first.
  EXPECT_TRUE(test_support::eventually([&] { return log->freed.load(); }));
  EXPECT_EQ(log->ends, 1);

  GoverningRun governing;
  ForkConsult consult(std::move(attempt), clock, governing.runner);
  const team::RoleVerdict verdict = consult.judge("architect", "sys", "user", {});
  EXPECT_FALSE(verdict.accepts);
  EXPECT_EQ(verdict.not_reviewed, (state::NotReviewed{state::NotReviewedReason::ForkHandshakeTimedOut, {}}));
}

// A fork call that answers with no session, or fails as it starts, leaves
// the seat's reason typed; only the base's own error words are kept.
TEST(ForkWithTimeout, AForkThatDoesNotComeUpSaysWhy) {
  FakeClock clock;
  FakeSession empty_handed(clock);
  // A null session is an answer, not an error, so it has its own reason and an empty detail.
  empty_handed.forks([]() -> std::unique_ptr<host::session::BaseSession> { return nullptr; });
  ForkAttempt none = fork_with_timeout(empty_handed, clock);
  ASSERT_TRUE(std::holds_alternative<state::NotReviewed>(none));
  EXPECT_EQ(std::get<state::NotReviewed>(none), (state::NotReviewed{state::NotReviewedReason::ForkUnusable, {}}));

  FakeSession refusing(clock);
  refusing.forks([]() -> std::unique_ptr<host::session::BaseSession> {
    // The exception does not leave fork_with_timeout. It becomes ForkDidNotStart, and its message
    // is kept with the kind of failure in front: "session start: base refused the fork".
    throw host::session::SessionError::start("base refused the fork");
  });
  ForkAttempt refused = fork_with_timeout(refusing, clock);
  ASSERT_TRUE(std::holds_alternative<state::NotReviewed>(refused));
  EXPECT_EQ(std::get<state::NotReviewed>(refused),
            (state::NotReviewed{state::NotReviewedReason::ForkDidNotStart, "session start: base refused the fork"}));
}

// The base here is able to fork, so a fork count of zero shows that the stop token is looked at
// before the fork is asked for, not after.
TEST(ForkWithTimeout, StoppedRunOpensNoFork) {
  FakeClock clock;
  FakeSession live(clock);
  live.forks([&] { return std::make_unique<FakeSession>(clock); });
  std::stop_source stopped;
  stopped.request_stop();
  ForkAttempt attempt = fork_with_timeout(live, clock, stopped.get_token());
  ASSERT_TRUE(std::holds_alternative<state::NotReviewed>(attempt));
  EXPECT_EQ(std::get<state::NotReviewed>(attempt).reason, state::NotReviewedReason::ForkAbandonedOnStop);
  EXPECT_EQ(live.record()->forks, 0);
}

TEST(ForkConsult, JudgeJsonComposesThePromptAndCutsTheFirstObjectOutOfProse) {
  FakeClock clock;
  // The object arrives in two pieces and has to be joined before it is cut out. Two closing braces
  // stand inside strings, one in "a } inside" and one after an escaped quote, and neither may end
  // the object. The scan stops at the brace that balances the first one, so the fence and the
  // second object are left out.
  OpenConsult open(clock, {{script::text("Sure! Here it is:\n```json\n{\"note\": \"a } inside\", "),
                            script::text("\"q\": \"say \\\"}\\\"\"}\n```\nand {\"second\": 1}", 2s), script::done()}});
  const auto object = open.consult->judge_json("Rate the plan.", "PLAN TEXT");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(*object, R"({"note": "a } inside", "q": "say \"}\""})");
  ASSERT_EQ(open.session->record()->sent.size(), 1u);
  // System part, demand, user part, with nothing added between them.
  EXPECT_EQ(open.session->record()->sent[0], std::string("Rate the plan.") + std::string(kDemand) + "PLAN TEXT");
}

// Three ways to have no object: no brace, a brace that is never balanced, and an empty text. Each
// ended its turn normally, so it is the content alone that gives no answer.
TEST(ForkConsult, JudgeJsonGivesNothingWithoutAClosedObject) {
  for (const char* reply : {"no braces at all", "{\"open\": \"never closed\"", ""}) {
    FakeClock clock;
    OpenConsult open(clock, {{script::text(reply), script::done()}});
    EXPECT_EQ(open.consult->judge_json("s", "u"), std::nullopt) << reply;
  }
}

// A consult is a read-only turn: a look is audited and the reply read on;
// an approval request is denied (a read-only fork changes nothing).
TEST(ForkConsult, JudgeTextReturnsTheReplyExactlyAuditsLooksAndDeniesRequests) {
  FakeClock clock;
  // Thinking, the tool use and its result add nothing to the reply; only the two text pieces are
  // joined. The turn closes as failed and the text is returned all the same, because a failed end
  // is still an end.
  OpenConsult open(clock, {{script::text("  build: make \n"), {0ms, host::session::event::Thinking{"hm"}},
                            script::tool_use("Read", {{"path", "x"}}), script::tool_result("x"),
                            script::approval("a1", "Bash", "ls"), script::text("test: make test\n\n"),
                            script::failed("turn limit")}});
  // Leading blanks and trailing newlines are kept: a text reply is not trimmed.
  EXPECT_EQ(open.consult->judge_text("what did you establish?"),
            std::optional<std::string>("  build: make \ntest: make test\n\n"));
  EXPECT_EQ(open.session->record()->sent, std::vector<std::string>{"what did you establish?"});
  // Exactly one answer goes back, for the request a1. The Read was announced without asking, so
  // there is nothing to answer for it.
  EXPECT_EQ(open.session->record()->approvals, (std::vector<std::pair<std::string, bool>>{{"a1", true}}));
  // The look is allowed; the request, denied, is audited as refused.
  const auto rows = open.governing.audit();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].tool, "Read");
  EXPECT_EQ(rows[0].decision, "allow");
  EXPECT_EQ(rows[1].tool, "Bash");
  EXPECT_EQ(rows[1].decision, "block");
}

// A base that runs its tools without asking is governed in a consult like in
// any turn: a command is judged and audited and the turn reads on; a write
// (here to the governance rules) is blocked, told, and ends the turn with no
// answer, interrupted and drained so the fork's next question reads only its
// own reply.
TEST(ForkConsult, AWriteInAConsultIsBlockedToldAndEndsTheTurnWithoutAnAnswer) {
  // The notices are searched for English words, so the language is pinned.
  test_support::ScopedLang english(i18n::Lang::En);
  FakeClock clock;
  // The text around the tool calls would join to {"a":1}, a complete object. Getting no answer
  // therefore shows that the write ended the turn, not that the JSON was bad.
  OpenConsult open(clock, {{script::text("{\"a\":"), script::tool_use("Bash", {{"command", "ls src"}}),
                            script::tool_use("Write", {{"file_path", ".tolvar/rules.toml"}, {"content", "[x]\n"}}),
                            script::text("1}"), script::done()},
                           {script::text("{\"b\": 2}"), script::done()}});
  EXPECT_EQ(open.consult->judge_json("Rate it.", "PLAN"), std::nullopt);
  EXPECT_EQ(open.session->record()->interrupts, 1);
  const auto rows = open.governing.audit();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].tool, "Bash");
  EXPECT_EQ(rows[0].decision, "allow");
  EXPECT_EQ(rows[1].tool, "Write");
  EXPECT_EQ(rows[1].decision, "block");
  // A blocked row also has to name the clause it was blocked under.
  EXPECT_FALSE(rows[1].clause.empty());
  bool told = false;
  for (const std::string& notice : open.governing.notices())
    told = told || (notice.starts_with("[gov] consult") && notice.find(".tolvar/rules.toml") != std::string::npos);
  EXPECT_TRUE(told);
  // If the rest of the interrupted turn had been left unread, this question would have met "1}"
  // and the old turn end, and found no object.
  EXPECT_EQ(open.consult->judge_json("Again.", "PLAN"), std::optional<std::string>("{\"b\": 2}"));
}

// A write that no check blocks is still refused in a read-only turn.
TEST(ForkConsult, AnOrdinaryWriteInAReviewEndsItAndTheSeatIsNotReviewed) {
  test_support::ScopedLang english(i18n::Lang::En);
  FakeClock clock;
  // The turn goes on to a well-formed verdict with a blocker in it. None of that may reach the
  // result, as a seat whose turn was refused has judged nothing.
  OpenConsult open(clock, {{script::tool_use("Write", {{"file_path", "src/x.ts"}, {"content", "export {};\n"}}),
                            script::text("{\"accepts\": false, \"blocking\": [\"bad\"]}"), script::done()}});
  const team::RoleVerdict verdict = open.consult->judge("qa-engineer", "SYSTEM", "USER", {});
  EXPECT_FALSE(verdict.accepts);
  EXPECT_EQ(verdict.not_reviewed, (state::NotReviewed{state::NotReviewedReason::TurnRefused, {}}));
  EXPECT_TRUE(verdict.blocking.empty());
  EXPECT_EQ(open.session->record()->interrupts, 1);
  const auto rows = open.governing.audit();
  ASSERT_EQ(rows.size(), 1u);
  // The audit records what the governance checks decided, and they allow this path. The refusal
  // comes from the turn being read-only and shows up in the notice and the verdict, not in this
  // row.
  EXPECT_EQ(rows[0].decision, "allow");
  bool told = false;
  for (const std::string& notice : open.governing.notices())
    told = told || (notice.starts_with("[gov] review") && notice.find("read-only turn") != std::string::npos &&
                    notice.find("src/x.ts") != std::string::npos);
  EXPECT_TRUE(told);
}

// Callers must tell the two results apart: an empty string means the fork answered with nothing,
// while an empty optional means there is no usable answer.
TEST(ForkConsult, EmptyTurnIsAnEmptyTextButNoJson) {
  FakeClock clock;
  OpenConsult open(clock, {{script::done()}, {script::done()}});
  EXPECT_EQ(open.consult->judge_text("p"), std::optional<std::string>(""));
  EXPECT_EQ(open.consult->judge_json("s", "u"), std::nullopt);
}

TEST(ForkConsult, FailedSendGivesNoReply) {
  FakeClock clock;
  auto log = std::make_shared<ForkLog>();
  auto inner = std::make_unique<FakeSession>(clock);
  // One failure for each of the two questions below. It has to be set on the inner session before
  // wrapping, which is why the fork is built by hand here.
  inner->fail_sends(2);
  auto fork = std::make_unique<TrackedSession>(std::move(inner), log);
  GoverningRun governing;
  ForkConsult consult(ForkAttempt(std::move(fork)), clock, governing.runner);
  EXPECT_EQ(consult.judge_text("p"), std::nullopt);
  // The seat whose question could not be sent says so, with the send's error.
  const team::RoleVerdict verdict = consult.judge("security-engineer", "s", "u", {});
  EXPECT_FALSE(verdict.accepts);
  ASSERT_TRUE(verdict.not_reviewed.has_value());
  EXPECT_EQ(verdict.not_reviewed->reason, state::NotReviewedReason::SendFailed);
  EXPECT_NE(verdict.not_reviewed->detail.find("broken pipe"), std::string::npos) << verdict.not_reviewed->detail;
}

// The turn end decides, not the text. A stream that closes without one loses the "half" already
// read, whereas an ended turn with no text gives an empty string.
TEST(ForkConsult, StreamEndingBeforeTheTurnEndGivesNoReplyEvenWithText) {
  FakeClock clock;
  OpenConsult open(clock, {{script::text("half"), Scripted::ended(1s)}});
  EXPECT_EQ(open.consult->judge_text("p"), std::nullopt);
}

TEST(ForkConsult, LateReplyIsNoReplyAndTheForkIsNeitherInterruptedNorEndedUntilClosed) {
  FakeClock clock;
  // The default limit is 120 seconds and the text comes at 121. The wait must stop at the limit
  // exactly, without reading on to the late text.
  OpenConsult open(clock, {{script::text("too late", 121s), script::done()}});
  const auto start = clock.now();
  EXPECT_EQ(open.consult->judge_text("p"), std::nullopt);
  EXPECT_EQ(clock.now() - start, 120s);
  // Running out of time only stops the waiting. The fork is left as it is until close() ends it.
  EXPECT_EQ(open.session->record()->interrupts, 0);
  EXPECT_EQ(open.log->ends, 0);
  open.consult->close();
  EXPECT_EQ(open.log->ends, 1);
}

TEST(ForkConsult, ReviewTurnLimitComesFromTheEnvironmentAndStartsAfterTheSend) {
  ScopedEnv limit("TOLVAR_REVIEW_TURN_TIMEOUT_SECS", "10");
  FakeClock clock;
  // The second turn would be in time, 9 seconds against a limit of 10. So when the second question
  // gets nothing, it is because it was not asked, not because it was slow.
  OpenConsult open(clock, {{script::text("slow", 11s), script::done()}, {script::text("quick", 9s), script::done()}});
  const auto start = clock.now();
  EXPECT_EQ(open.consult->judge_text("first"), std::nullopt);
  EXPECT_EQ(clock.now() - start, 10s);
  // The first turn may still answer on the fork: its late reply must not be
  // read as the answer to the second question, so nothing more is asked.
  EXPECT_EQ(open.consult->judge_text("second"), std::nullopt);
  EXPECT_EQ(open.session->record()->sent, std::vector<std::string>{"first"});
}

TEST(ForkConsult, ASecondConsultTurnWaitsForTheFirstToEnd) {
  FakeClock clock;
  // The first turn leaves a second between its text and its end. A consult that let go of the fork
  // at the text would let the other thread send in that gap.
  OpenConsult open(clock, {{script::text("one", 1s), script::done(1s)}, {script::text("two", 1s), script::done()}});
  std::optional<std::string> first;
  std::optional<std::string> second;
  // Both threads wait here for each other, so that the two questions are asked as close together
  // as possible.
  std::latch both_started(2);
  std::jthread a([&] {
    both_started.arrive_and_wait();
    first = open.consult->judge_text("first");
  });
  std::jthread b([&] {
    both_started.arrive_and_wait();
    second = open.consult->judge_text("second");
  });
  // Joined before the results are read: the threads write `first` and `second` without a lock, and
  // the join is what makes those writes visible here.
  a.join();
  b.join();
  EXPECT_EQ(open.log->overlapping_sends, 0);
  ASSERT_TRUE(first && second);
  // Whichever went first, each reply holds only its own turn's text.
  EXPECT_NE(*first, *second);
  EXPECT_TRUE((*first == "one" && *second == "two") || (*first == "two" && *second == "one"));
}

TEST(ForkConsult, CloseEndsTheForkOnceAndLaterTurnsGetNothing) {
  FakeClock clock;
  OpenConsult open(clock, {{script::text("x"), script::done()}});
  open.consult->close();
  open.consult->close();
  EXPECT_EQ(open.log->ends, 1);
  EXPECT_EQ(open.consult->judge_text("p"), std::nullopt);
  // The session can still be inspected because close() ends the fork without freeing it.
  EXPECT_TRUE(open.session->record()->sent.empty());
  open.consult.reset();  // the destructor does not end it again, and frees the fork
  EXPECT_EQ(open.log->ends, 1);
  EXPECT_TRUE(open.log->freed);
}

// The destructor does what close() would have done, so a consult dropped on an early return leaves
// no fork running.
TEST(ForkConsult, DroppingAnUnclosedConsultEndsItsFork) {
  FakeClock clock;
  OpenConsult open(clock, {});
  open.consult.reset();
  EXPECT_EQ(open.log->ends, 1);
  EXPECT_TRUE(open.log->freed);
}

TEST(ForkConsult, JudgeOpensWithTheReviewFirewallAndReadsTheVerdict) {
  FakeClock clock;
  // The two lists are cleaned differently. In `blocking` "  no tests " is trimmed and the blank
  // entry is dropped; in `fix`, which fills the remediation, " add tests " is trimmed but the
  // empty entry stays.
  OpenConsult open(clock, {{script::text("Verdict:\n```json\n{\"accepts\": false, \"blocking\": [\"  no tests \", \" "
                                         "\"], \"fix\": [\" add tests \", \"\"]}\n```"),
                            script::done()}});
  const team::RoleVerdict verdict = open.consult->judge("qa-engineer", "SYSTEM", "USER", {});
  EXPECT_EQ(verdict.role, "qa-engineer");
  EXPECT_FALSE(verdict.accepts);
  EXPECT_EQ(verdict.blocking, std::vector<std::string>{"no tests"});
  EXPECT_EQ(verdict.remediation, (std::vector<std::string>{"add tests", ""}));

  const std::string& sent = open.session->record()->sent.at(0);
  // The review preamble comes before the system text, so the fork meets it ahead of anything the
  // role prompt says. After it the prompt has the same three parts as a plain JSON question.
  EXPECT_TRUE(sent.starts_with("You are opening an INDEPENDENT, clean-room review."));
  EXPECT_TRUE(sent.ends_with("claimed.\n\nSYSTEM" + std::string(kDemand) + "USER")) << sent;
}

struct VerdictCase {
  // Becomes the last part of the test name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  const char* reply;
  bool accepts;
  std::vector<std::string> blocking;
  // The role expected in the verdict, which is the one passed in unless the reply names its own.
  std::string role;
  std::optional<state::NotReviewedReason> not_reviewed = {};  // the reason for a reply that is no verdict
};

class ReadVerdictReply : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(ReadVerdictReply, IsNotReviewedOrCleans) {
  const VerdictCase& c = GetParam();
  const team::RoleVerdict verdict = read_verdict_reply(c.reply, "architect");
  EXPECT_EQ(verdict.not_reviewed.has_value(), c.not_reviewed.has_value());
  // Checked on both sides, so that a mismatch is reported by the line above instead of reading an
  // empty optional.
  if (verdict.not_reviewed && c.not_reviewed) {
    EXPECT_EQ(verdict.not_reviewed->reason, *c.not_reviewed);
  }
  EXPECT_EQ(verdict.accepts, c.accepts);
  EXPECT_EQ(verdict.blocking, c.blocking);
  EXPECT_EQ(verdict.role, c.role);
}

// A missing `accepts` counts as false, so blocking_only is a real verdict. A reply with no closed
// object is ReplyNotJson; an object of the wrong shape is ReplyNotAVerdict, such as "true" in
// quotes, or `fix` and `remediation` together, which both name one field. In those cases the
// blockers are dropped too. A blank role falls back to "architect", while " ux " is kept with its
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadVerdictReply,
    ::testing::Values(VerdictCase{"prose_only", "Looks fine to me.", false, {}, "architect",
                                  state::NotReviewedReason::ReplyNotJson},
                      VerdictCase{"accepts_only", R"({"accepts": true})", true, {}, "architect"},
                      VerdictCase{"blocking_only", R"(ok {"blocking": ["x"]} bye)", false, {"x"}, "architect"},
                      VerdictCase{"fix_and_remediation", R"({"accepts": false, "blocking": ["x"], "fix": [],
                                  "remediation": []})", false, {}, "architect", state::NotReviewedReason::ReplyNotAVerdict},
                      VerdictCase{"quoted_flag", R"({"accepts": "true", "blocking": ["x"]})", false, {}, "architect",
                                  state::NotReviewedReason::ReplyNotAVerdict},
                      VerdictCase{"blank_role", R"({"role": "   ", "blocking": ["x"]})", false, {"x"}, "architect"},
                      VerdictCase{"own_role_kept", R"({"role": " ux ", "blocking": ["x"]})", false, {"x"}, " ux "},
                      VerdictCase{"unknown_artifact", R"({"provenance": [{"artifact": "frontend"}]})", false, {},
                                  "architect", state::NotReviewedReason::ReplyNotAVerdict},
                      VerdictCase{"unclosed", R"({"accepts": false, "blocking": ["x"])", false, {}, "architect",
                                  state::NotReviewedReason::ReplyNotJson}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvar::agent::session
