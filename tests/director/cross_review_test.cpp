/*
 * Runs teams of review seats, and the rework loop built on them, against scripted fork sessions. A
 * callback on the fixture's live session makes the forks, often on other threads, so shared state
 * sits behind mutexes or atomics, and gates hold a fork partway through its start. The tests then
 * compare returned lines, verdicts, notices, ledger rows and fork logs. Handshake limits run on
 * the fixture's clock, which tests advance by hand, while waits between threads use real time.
 * What a callback captures by reference must outlive the forks it makes.
 */
#include "agent/session/cross_review.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <functional>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "consult_fixture.hpp"
#include "process_fork.hpp"
#include "core/text.hpp"
#include "platform/process.hpp"
#include "support/scoped_env.hpp"
#include "agent/session/must_fix_directive.hpp"
#include "support/eventually.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::agent::session {
namespace {

using namespace std::chrono_literals;
using host::session::SessionError;
using test_support::FakeSession;
using test_support::ForkLog;
using test_support::ProcessFork;
using test_support::sleeping_child;
using test_support::RunFixture;
using test_support::TrackedSession;
namespace script = test_support::script;

// A seat with a fixed name whose prompts name it; `on_review` runs inside its
// review (on the review's own thread) before the judge is asked.
class TestSeat final : public team::RoleCritic {
 public:
  explicit TestSeat(std::string name, std::function<void(const team::CriticArtifacts&)> on_review = {})
      : name_(std::move(name)), on_review_(std::move(on_review)) {}
  std::string_view name() const override { return name_; }
  std::string system_prompt() const override { return "You review as " + name_ + "."; }
  std::string user_prompt(const team::CriticArtifacts& artifacts) const override {
    // Runs before the prompt exists, so a callback that throws ends the review with no question
    // built, and one that blocks holds the review at this point.
    if (on_review_) on_review_(artifacts);
    return "Requirement: " + std::string(artifacts.requirement);
  }

 private:
  std::string name_;
  std::function<void(const team::CriticArtifacts&)> on_review_;
};

// Forks handed out in seat order: each entry is a reply text for that seat's
// one turn, or none for a fork that fails to start.
class ForkQueue {
 public:
  // The callback keeps `this` and `fx` by reference, so the queue must live until the last fork is
  // made. Give at least one reply for each fork the test will cause, as each call takes the front
  // entry.
  ForkQueue(RunFixture& fx, std::vector<std::optional<std::string>> replies) {
    for (auto& reply : replies) replies_.push_back(std::move(reply));
    fx.live.forks([this, &fx]() -> std::unique_ptr<host::session::BaseSession> {
      std::optional<std::string> reply;
      {
        // Held just for the pop, since forks may be asked for on several threads; the session is
        // built outside the lock.
        std::lock_guard lock(mutex_);
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
      // Thrown before a log is made, so a refused fork leaves no entry in `logs`. Its text
      // reappears in the verdict after `session start: `.
      if (!reply) throw SessionError::start("base refused the fork");
      auto inner = std::make_unique<FakeSession>(fx.clock);
      inner->then({script::text(*reply, 1s), script::done()});
      auto log = std::make_shared<ForkLog>();
      {
        std::lock_guard lock(mutex_);
        logs.push_back(log);
      }
      return std::make_unique<TrackedSession>(std::move(inner), log);
    });
  }
  // One entry for each fork that came up, in the order they were made. Five replies of which one
  // is empty leave four logs.
  std::vector<std::shared_ptr<ForkLog>> logs;

 private:
  std::mutex mutex_;
  std::deque<std::optional<std::string>> replies_;
};

// Where a fork's call waits until the test opens it.
struct Gate {
  std::promise<void> open;
  // Declared after `open` because its initializer needs that promise, and members are initialised
  // in declaration order. A shared future can be waited on by several forks, and a wait after the
  // opening returns at once.
  std::shared_future<void> opened = open.get_future().share();
};

// Filled one by one because the critics are held by unique_ptr, which cannot be copied out of an
// initializer list.
team::ReviewTeam seats(std::initializer_list<std::string> names) {
  team::ReviewTeam out;
  for (const auto& name : names) out.push_back(std::make_unique<TestSeat>(name));
  return out;
}

std::vector<std::string> ledger_lines(const RunFixture& fx) {
  std::vector<std::string> out;
  const std::string ledger = test_support::read_file(fx.root.path() / ".tolvar" / "team-ledger.jsonl");
  // Blank lines are dropped, so a newline at the end of the ledger does not count as a row.
  for (auto line : text::split_lines(ledger))
    if (!line.empty()) out.emplace_back(line);
  return out;
}

TEST(CrossReview, VerdictsLinesAndLedgerComeInSeatOrder) {
  // Notices are compared word for word, so the language is fixed for this scope.
  test_support::ScopedLang en(i18n::Lang::En);
  RunFixture fx;
  // The test relies on forks being asked for in team order: the empty third entry is what refuses
  // backend-engineer its fork.
  ForkQueue forks(fx, {
                          R"({"accepts": true, "blocking": ["missing tests", "missing tests", "  a  "]})",
                          R"(Here: {"blocking": ["x"]})",
                          std::nullopt,
                          R"({"accepts": false})",
                          R"({"accepts": false, "blocking": ["missing tests"]})",
                      });
  const team::ReviewTeam team = seats({"frontend-engineer", "qa", "backend-engineer", "devops-engineer", "architect"});

  const auto lines = cross_review_seats(fx.run(), team, 1, state::ReviewNode::Quality);

  // Items are trimmed and deduplicated within a seat: frontend-engineer raised three, which give
  // `missing tests` once and `a` without its spaces. The same words from architect stay, since
  // each line carries its seat's name. The item from qa gives no line, although its notice counts
  // it.
  EXPECT_EQ(lines, (std::vector<std::string>{"[frontend-engineer] missing tests", "[frontend-engineer] a",
                                             "[architect] missing tests"}));
  const auto verdicts = fx.verdicts();
  ASSERT_EQ(verdicts.size(), 5u);
  EXPECT_EQ(verdicts[0].role, "frontend-engineer");
  EXPECT_EQ(verdicts[1].role, "qa");
  EXPECT_EQ(verdicts[2].role, "backend-engineer");
  EXPECT_FALSE(verdicts[2].accepts);  // its fork never came up: not reviewed, and says why
  EXPECT_EQ(verdicts[2].not_reviewed,
            (state::NotReviewed{state::NotReviewedReason::ForkDidNotStart, "session start: base refused the fork"}));
  EXPECT_TRUE(verdicts[2].blocking.empty());
  EXPECT_EQ(verdicts[3].role, "devops-engineer");
  // This seat refused without naming an item: its verdict is negative, but it adds no line above
  // and no notice below.
  EXPECT_FALSE(verdicts[3].accepts);
  EXPECT_EQ(verdicts[4].role, "architect");

  // Counts are of items as raised, before duplicates are dropped, hence 3 for frontend-engineer
  // against its two lines.
  EXPECT_EQ(fx.notices(), (std::vector<std::string>{
                              "[team] quality role-team cross-review (read-only forks, parallel): 5 critic(s) each "
                              "review from their own seat…",
                              "[team] frontend-engineer: raised 3 blocking item(s).",
                              "[team] qa: raised 1 blocking item(s).",
                              "[team] backend-engineer: not reviewed (the fork did not start: session start: base "
                              "refused the fork).",
                              "[team] architect: raised 1 blocking item(s).",
                          }));

  const auto ledger = ledger_lines(fx);
  ASSERT_EQ(ledger.size(), 5u);
  const char* roles[] = {"frontend-engineer", "qa", "backend-engineer", "devops-engineer", "architect"};
  EXPECT_NE(ledger[2].find("\"not_reviewed\":\"the fork did not start: session start: base refused the fork\""),
            std::string::npos)
      << ledger[2];
  for (std::size_t i = 0; i < ledger.size(); ++i) {
    EXPECT_NE(ledger[i].find(std::string("\"role\":\"") + roles[i] + "\""), std::string::npos) << ledger[i];
    EXPECT_NE(ledger[i].find("\"phase\":\"quality\""), std::string::npos) << ledger[i];
    // The ledger numbers rounds from one: the round passed in as 1 is written as 2.
    EXPECT_NE(ledger[i].find("\"round\":2"), std::string::npos) << ledger[i];
  }

  // Every fork that came up was closed, and the live session was never sent
  // to. Each review states what it judges: no fork carries the conversation.
  EXPECT_EQ(fx.live.record()->fresh_forks, 4);
  ASSERT_EQ(forks.logs.size(), 4u);
  for (const auto& log : forks.logs) {
    // Exactly one end for each fork: closing it twice would fail here as surely as leaving it
    // open.
    EXPECT_EQ(log->ends, 1);
    EXPECT_TRUE(log->freed);
  }
  EXPECT_TRUE(fx.live.record()->sent.empty());
}

TEST(CrossReview, SeatsReviewConcurrently) {
  RunFixture fx;
  ForkQueue forks(fx, {R"({"accepts": true})", R"({"accepts": true})", R"({"accepts": true})"});
  // Each review waits until all three are inside their reviews at once; run
  // one after the other, the first would wait out the bound alone.
  std::mutex mutex;
  std::condition_variable all_in;
  int inside = 0;
  bool all_met = true;
  auto meet = [&](const team::CriticArtifacts&) {
    std::unique_lock lock(mutex);
    // The count only grows, so a thread that wakes late still finds 3 and passes. The wait gives
    // up the mutex, which lets the other seats in.
    ++inside;
    all_in.notify_all();
    // A timeout clears a flag instead of throwing, so the review can run to its end and the test
    // reports the failure afterwards.
    if (!all_in.wait_for(lock, test_support::kEventWait, [&] { return inside == 3; })) all_met = false;
  };
  team::ReviewTeam team;
  for (const char* name : {"frontend-engineer", "backend-engineer", "qa-engineer"})
    team.push_back(std::make_unique<TestSeat>(name, meet));

  const auto lines = cross_review_seats(fx.run(), team, 0, state::ReviewNode::Quality);
  EXPECT_TRUE(lines.empty());
  // Read without the mutex, which relies on the reviews being over once cross_review_seats has
  // returned.
  EXPECT_TRUE(all_met);
  EXPECT_EQ(inside, 3);
}

// A base whose forks may come up side by side gets every seat's fork started
// at once: each fork waits until all three are being made; made one after the
// other, the first would wait out the bound alone. Verdicts keep seat order.
TEST(CrossReview, ForksComeUpTogetherWhenTheBaseAllowsIt) {
  test_support::ScopedLang en(i18n::Lang::En);
  RunFixture fx;
  fx.live.forks_concurrently(true);
  std::mutex mutex;
  std::condition_variable all_in;
  int forking = 0;
  bool all_met = true;
  fx.live.forks([&]() -> std::unique_ptr<host::session::BaseSession> {
    {
      std::unique_lock lock(mutex);
      ++forking;
      all_in.notify_all();
      if (!all_in.wait_for(lock, test_support::kEventWait, [&] { return forking == 3; })) all_met = false;
    }
    auto inner = std::make_unique<FakeSession>(fx.clock);
    // Each fork gives the same reply because forks made together may reach the seats in any order.
    // The seat names on the lines are what shows the order.
    inner->then({script::text(R"({"accepts": false, "blocking": ["missing tests"]})", 1s), script::done()});
    return inner;
  });
  const team::ReviewTeam team = seats({"frontend-engineer", "backend-engineer", "qa-engineer"});

  const auto lines = cross_review_seats(fx.run(), team, 0, state::ReviewNode::Quality);
  EXPECT_TRUE(all_met);
  EXPECT_EQ(fx.live.record()->fresh_forks, 3);
  EXPECT_EQ(lines, (std::vector<std::string>{"[frontend-engineer] missing tests", "[backend-engineer] missing tests",
                                             "[qa-engineer] missing tests"}));
  const auto verdicts = fx.verdicts();
  ASSERT_EQ(verdicts.size(), 3u);
  EXPECT_EQ(verdicts[0].role, "frontend-engineer");
  EXPECT_EQ(verdicts[2].role, "qa-engineer");
}

TEST(CrossReview, AForkThatMissesItsHandshakeIsNotReviewedAndLeavesNoProcessBehind) {
  test_support::ScopedLang en(i18n::Lang::En);
  // The handshake limit of 5 s is measured on the fixture's clock, so the 6 s advance inside the
  // fork call oversteps it without a real wait.
  test_support::ScopedEnv limit("TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS", "5");
  RunFixture fx;
  Gate gate;
  // Atomic because the callback that makes the fork may run on another thread than the one reading
  // it here.
  std::atomic<pid_t> pid{0};
  fx.live.forks([&]() -> std::unique_ptr<host::session::BaseSession> {
    platform::Child child = sleeping_child();
    pid = child.pid();
    fx.clock.advance(6s);  // the handshake outlasts the limit…
    gate.opened.wait();       // …and the fork only comes up once the seat has given up on it
    return std::make_unique<ProcessFork>(std::move(child));
  });
  const auto said_not_reviewed = [&] {
    const auto notices = fx.notices();
    return std::find(notices.begin(), notices.end(),
                     "[team] qa-engineer: not reviewed (the fork did not come up within its handshake limit).") !=
           notices.end();
  };
  // The review call below occupies this thread, so another one has to open the gate. It first
  // waits for the notice, which puts the seat's giving up before the fork's arrival. The result of
  // the wait is ignored: even if the notice never comes, the gate opens and the test can end with
  // a failed check instead of hanging.
  std::thread releaser([&] {
    (void)test_support::eventually(said_not_reviewed);
    gate.open.set_value();
  });

  const auto lines = cross_review_seats(fx.run(), seats({"qa-engineer"}), 0, state::ReviewNode::Quality);
  releaser.join();

  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(said_not_reviewed()) << fmt::format("{}", fx.notices());
  const auto verdicts = fx.verdicts();
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_FALSE(verdicts[0].accepts);
  // A missed handshake carries its reason alone, whereas a refused start also brings the error's
  // text.
  EXPECT_EQ(verdicts[0].not_reviewed, (state::NotReviewed{state::NotReviewedReason::ForkHandshakeTimedOut, {}}));
  // The review round has ended: the fork's process has been ended with it.
  ASSERT_GT(pid.load(), 0);
  // A killed process keeps its /proc entry until it is reaped, so a missing entry proves both the
  // kill and the reaping.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid.load())))
      << "the fork's process outlived the review";
}

// A fork that notes, when its question arrives, whether `marker` exists.
class TreeAtSend final : public host::session::BaseSession {
 public:
  // The counter is shared with the test because the session is owned by the review and may be gone
  // when the count is read. It is atomic because two seats can send at the same time.
  TreeAtSend(std::unique_ptr<FakeSession> inner, std::filesystem::path marker, std::shared_ptr<std::atomic<int>> saw)
      : inner_(std::move(inner)), marker_(std::move(marker)), saw_(std::move(saw)) {}
  void send_turn(const std::string& text) override {
    // Looked up before the text is passed on, so the count reflects the workspace at the moment
    // the question arrives. The other calls go straight to the inner session.
    if (std::filesystem::exists(marker_)) ++*saw_;
    inner_->send_turn(text);
  }
  std::optional<host::session::SessionEvent> next_event(platform::Deadline deadline, std::stop_token stop) override {
    return inner_->next_event(deadline, stop);
  }
  bool events_finished() const override { return inner_->events_finished(); }
  void respond_approval(const std::string& id, bool deny) override { inner_->respond_approval(id, deny); }
  void interrupt() override { inner_->interrupt(); }
  void end() override { inner_->end(); }
  std::optional<std::string> stderr_tail() const override { return inner_->stderr_tail(); }
  std::optional<std::uint32_t> exit_status() const override { return inner_->exit_status(); }
  std::optional<std::string> session_id() const override { return inner_->session_id(); }

 private:
  std::unique_ptr<FakeSession> inner_;
  std::filesystem::path marker_;
  std::shared_ptr<std::atomic<int>> saw_;
};

// Forks started before the gate's own work come up then, and are asked only
// once that work is done: every question sees the file the gate wrote after
// the forks were up, and no seat starts a fork of its own.
TEST(EarlyForks, StartBeforeTheGatesWorkAndAreAskedAfterItsWrites) {
  test_support::ScopedLang en(i18n::Lang::En);
  RunFixture fx;
  fx.live.forks_concurrently(true);
  const std::filesystem::path marker = fx.root.path() / "Dockerfile";
  auto saw = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> made{0};
  std::atomic<int> made_after_write{0};
  fx.live.forks([&]() -> std::unique_ptr<host::session::BaseSession> {
    if (std::filesystem::exists(marker)) ++made_after_write;
    auto inner = std::make_unique<FakeSession>(fx.clock);
    inner->then({script::text(R"({"accepts": true})", 1s), script::done()});
    // Counted after the marker check above, so once the test sees 2, both forks have looked for
    // the file and a later write cannot be mistaken for an early one.
    ++made;
    return std::make_unique<TreeAtSend>(std::move(inner), marker, saw);
  });
  const team::ReviewTeam team = seats({"backend-engineer", "qa-engineer"});

  // One fork for each seat is started here, ahead of the review; the review gets them through the
  // pointer passed as its last argument.
  EarlyForks early(fx.live, fx.clock, {}, team.size(), ForkContext::Fresh);
  // The write must wait for both forks; if it came first, a slow fork would find the marker and
  // raise made_after_write.
  ASSERT_TRUE(test_support::eventually([&] { return made.load() == 2; }));
  test_support::write_file(marker, "FROM node:20\n");  // the gate's own write

  const auto lines = cross_review_seats(fx.run(), team, 0, state::ReviewNode::Quality, &early);
  EXPECT_TRUE(lines.empty());
  // Still 2 after the review: a seat that ignored its early fork and started another would make it
  // 3.
  EXPECT_EQ(made.load(), 2);
  EXPECT_EQ(made_after_write.load(), 0);
  EXPECT_EQ(fx.live.record()->fresh_forks, 2);
  EXPECT_EQ(saw->load(), 2) << "a question went out before the gate's write";
  const auto verdicts = fx.verdicts();
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_TRUE(verdicts[0].accepts);
  EXPECT_TRUE(verdicts[1].accepts);
}


// A gate that ends before its review (a cancel, a failure) ends the forks it
// started early: one that came up is ended and freed, and one still coming
// up has its process killed. Nothing is asked on either.
TEST(EarlyForks, ASetDroppedBeforeTheReviewEndsEveryForkItStarted) {
  // Nothing advances the clock in this test, so the slow fork cannot end by reaching this limit;
  // dropping the set has to end it.
  test_support::ScopedEnv limit("TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS", "30");
  RunFixture fx;
  fx.live.forks_concurrently(true);
  Gate gate;
  std::atomic<pid_t> pid{0};
  std::atomic<int> calls{0};
  auto log = std::make_shared<ForkLog>();
  std::shared_ptr<const FakeSession::Record> came_up;
  fx.live.forks([&]() -> std::unique_ptr<host::session::BaseSession> {
    // The atomic increment picks one call as the fork that comes up, whichever thread gets there
    // first; the other becomes the slow one with a real process.
    if (calls++ == 0) {
      auto tracked = std::make_unique<TrackedSession>(std::make_unique<FakeSession>(fx.clock), log);
      // Taken before the session is handed over, so what was sent on it can still be read after
      // the set has freed it.
      came_up = tracked->record();
      return tracked;
    }
    platform::Child child = sleeping_child();
    pid = child.pid();
    gate.opened.wait();  // still coming up when the set goes
    return std::make_unique<ProcessFork>(std::move(child));
  });
  // Declared outside the block because it must keep running while `early` is destroyed at the
  // block's end. It is joined only afterwards.
  std::thread releaser;
  {
    EarlyForks early(fx.live, fx.clock, {}, 2, ForkContext::Fresh);
    // The call count reaches 2 before the child process exists, so the pid is awaited as well.
    ASSERT_TRUE(test_support::eventually([&] { return pid.load() > 0 && calls.load() == 2; }));
    // The process dies when the set abandons its fork (a zombie until its
    // fork call, released only then, reaps it).
    releaser = std::thread([&] {
      (void)test_support::eventually([&] { return test_support::process_ended(pid.load()); });
      // Opened after the wait for the process to end, so the kill has to come from dropping the
      // set and not from the fork call returning.
      gate.open.set_value();
    });
  }
  releaser.join();
  // The fork that had come up is ended once and freed, though no seat ever took it.
  EXPECT_EQ(log->ends.load(), 1);
  EXPECT_TRUE(log->freed.load());
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid.load())))
      << "an early fork's process outlived its set";
  ASSERT_NE(came_up, nullptr);
  EXPECT_TRUE(came_up->sent.empty()) << "a question went out on a fork nobody took";
}

// An early fork that could not start is the seat's reason, as a fork started
// at the review is; and the handshake bound counts from the review, not from
// the early start, so a long gate costs no seat its review.
TEST(EarlyForks, AFailedStartIsReportedAndTheBoundCountsFromTheReview) {
  test_support::ScopedLang en(i18n::Lang::En);
  test_support::ScopedEnv limit("TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS", "5");
  RunFixture fx;
  fx.live.forks_concurrently(true);
  Gate gate;
  std::atomic<int> calls{0};
  fx.live.forks([&]() -> std::unique_ptr<host::session::BaseSession> {
    // Either early fork may make the first call, so the refusal is not tied to a seat.
    if (calls++ == 0) throw SessionError::start("base refused the fork");
    gate.opened.wait();
    auto inner = std::make_unique<FakeSession>(fx.clock);
    inner->then({script::text(R"({"accepts": true})", 1s), script::done()});
    return inner;
  });
  const team::ReviewTeam team = seats({"backend-engineer", "qa-engineer"});
  EarlyForks early(fx.live, fx.clock, {}, team.size(), ForkContext::Fresh);
  ASSERT_TRUE(test_support::eventually([&] { return calls.load() == 2; }));
  // Both fork calls have begun by now. Were the 5 s limit counted from the early start, the held
  // fork would already be too late.
  fx.clock.advance(6s);  // the gate's own work outlasts the handshake limit
  // Holds the second fork until the review has shown its first notice, so it is still coming up
  // when the review starts and its time is really measured from there.
  std::thread releaser([&] {
    (void)test_support::eventually([&] {
      const auto notices = fx.notices();
      return !notices.empty();  // the review has begun
    });
    gate.open.set_value();
  });
  const auto lines = cross_review_seats(fx.run(), team, 0, state::ReviewNode::Quality, &early);
  releaser.join();
  EXPECT_TRUE(lines.empty());
  const auto verdicts = fx.verdicts();
  ASSERT_EQ(verdicts.size(), 2u);
  // The forks start side by side, so either seat may hold the refused one.
  const bool first_refused = !verdicts[0].accepts;
  // If seat 0 was refused, seat 1 is the reviewed one, otherwise the other way round. The checks
  // below need one of each: two refusals fail on `reviewed`, two acceptances fail on `refused`.
  const auto& refused = verdicts[first_refused ? 0 : 1];
  const auto& reviewed = verdicts[first_refused ? 1 : 0];
  EXPECT_FALSE(refused.accepts);
  EXPECT_EQ(refused.not_reviewed,
            (state::NotReviewed{state::NotReviewedReason::ForkDidNotStart, "session start: base refused the fork"}));
  EXPECT_TRUE(reviewed.accepts) << "the early fork was timed from its start, not from the review";
  EXPECT_FALSE(reviewed.not_reviewed.has_value());
}

// An early set dropped, or a consult that ends, ends its own forks only:
// another fork of the same session still coming up beside it (a seat's, a
// done step's facts) is neither abandoned nor waited for, and comes up for
// its own caller.
TEST(EarlyForks, EndingLeavesAnotherForkOfTheSessionComingUp) {
  struct Case {
    const char* name;
    std::function<void(RunFixture&)> end_one;
  };
  // Each entry starts something that forks the same session and lets it go out of scope before
  // returning.
  const std::vector<Case> cases{
      {"an early set dropped", [](RunFixture& fx) { EarlyForks early(fx.live, fx.clock, {}, 1, ForkContext::Fresh); }},
      {"a consult ended",
       [](RunFixture& fx) {
         RunConsult consult(fx.run(), ForkContext::Fresh);
         // The answer shows that the consult's own fork came up and was used while the one beside
         // it was still held.
         EXPECT_EQ(consult->judge_text("What did the step settle?"), std::optional<std::string>("facts"));
       }},
  };
  for (const Case& c : cases) {
    test_support::ScopedEnv limit("TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS", "5");
    RunFixture fx;
    fx.live.forks_concurrently(true);
    Gate gate;
    std::atomic<bool> beside_asked{false};
    fx.live.forks([&]() -> std::unique_ptr<host::session::BaseSession> {
      // exchange returns the old value, so only the first call finds false and waits; later forks
      // pass straight through.
      if (!beside_asked.exchange(true)) gate.opened.wait();  // the fork beside, slow to come up
      auto fork = std::make_unique<FakeSession>(fx.clock);
      fork->then({script::text("facts"), script::done()});
      return fork;
    });
    StartedFork beside = start_fork(fx.live, fx.clock, {}, ForkContext::Fresh);
    // The first call must belong to `beside`. Without this wait, the fork made by end_one could
    // arrive first and be the one held at the gate.
    ASSERT_TRUE(test_support::eventually([&] { return beside_asked.load(); })) << c.name;
    c.end_one(fx);  // returns without waiting for the fork beside
    gate.open.set_value();
    ForkAttempt attempt = await_fork(std::move(beside), fx.clock);
    // get_if gives null when the attempt holds something other than a session, which is how a fork
    // ended by mistake shows up here.
    auto* session = std::get_if<std::unique_ptr<host::session::BaseSession>>(&attempt);
    ASSERT_NE(session, nullptr) << c.name << ": a fork that was not its own was abandoned";
    (*session)->end();
    // A dropped set's fork may still be in its callback, which uses this iteration's locals by
    // reference, so it has to finish before they go.
    wait_for_abandoned_forks(fx.live);
  }
}

TEST(CrossReview, SeatThatThrowsIsNotReviewedUnderItsNameAndOthersGoOn) {
  test_support::ScopedLang en(i18n::Lang::En);
  RunFixture fx;
  // The first reply is never read, since security-engineer throws while building its prompt. It
  // must be queued all the same: that seat takes a fork, and backend-engineer needs the second
  // entry.
  ForkQueue forks(fx, {R"({"accepts": true})", R"({"blocking": ["no input validation"]})"});
  team::ReviewTeam team;
  team.push_back(std::make_unique<TestSeat>(
      "security-engineer", [](const team::CriticArtifacts&) { throw std::runtime_error("seat bug"); }));
  team.push_back(std::make_unique<TestSeat>("backend-engineer"));

  const auto lines = cross_review_seats(fx.run(), team, 0, state::ReviewNode::PreviewGate);
  EXPECT_EQ(lines, std::vector<std::string>{"[backend-engineer] no input validation"});
  const auto verdicts = fx.verdicts();
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].role, "security-engineer");
  EXPECT_FALSE(verdicts[0].accepts);
  // The exception's own text is not carried into the verdict, which names only the kind of
  // failure.
  EXPECT_EQ(verdicts[0].not_reviewed, (state::NotReviewed{state::NotReviewedReason::ReviewFailed, {}}));
  ASSERT_EQ(forks.logs.size(), 2u);
  EXPECT_EQ(forks.logs[0]->ends, 1);  // the failed seat's fork is closed too
  // The preview gate is written to the ledger as `preview`, and round 0 as 1.
  EXPECT_NE(ledger_lines(fx).at(0).find("\"phase\":\"preview\""), std::string::npos);
  EXPECT_NE(ledger_lines(fx).at(0).find("\"round\":1"), std::string::npos);
}

TEST(CrossReview, DocsGateShowsTheDocumentsOnlyAndLaterNodesTheWorkspace) {
  RunFixture fx;
  test_support::write_file(fx.root.path() / "src" / "server.py", "print('hello')\n");
  std::mutex mutex;
  std::vector<std::string> seen_code;
  auto record = [&](const team::CriticArtifacts& artifacts) {
    std::lock_guard lock(mutex);
    // Copied into a string of its own, so the text stays valid after the review's artifacts are
    // gone.
    seen_code.emplace_back(artifacts.code);
  };
  // One reply for each of the two reviews by the single seat.
  ForkQueue forks(fx, {R"({"accepts": true})", R"({"accepts": true})"});
  team::ReviewTeam team;
  team.push_back(std::make_unique<TestSeat>("product-manager", record));
  cross_review_seats(fx.run(), team, 0, state::ReviewNode::DocsGate);
  cross_review_seats(fx.run(), team, 0, state::ReviewNode::Quality);
  // The reviews run one after the other, so index 0 belongs to the docs gate and index 1 to
  // quality.
  ASSERT_EQ(seen_code.size(), 2u);
  EXPECT_EQ(seen_code[0], "");
  EXPECT_NE(seen_code[1].find("server.py"), std::string::npos);
}

TEST(CrossReview, EmptyTeamShowsTheHeaderAndOpensNoFork) {
  test_support::ScopedLang en(i18n::Lang::En);
  RunFixture fx;
  // Even with nobody to review, the header is announced with a count of 0.
  const auto lines = cross_review_seats(fx.run(), team::ReviewTeam{}, 0, state::ReviewNode::DocsGate);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(fx.live.record()->forks, 0);
  EXPECT_EQ(fx.notices(), std::vector<std::string>{"[team] docs gate role-team cross-review (read-only forks, "
                                                   "parallel): 0 critic(s) each review from their own seat…"});
}

// A seat's reply raising `n` distinct blocking findings.
std::optional<std::string> raising(int n) {
  // raising(2) gives `{"accepts": false, "blocking": ["finding number 0", "finding number 1"]}`,
  // and raising(0) accepts with an empty list.
  std::string reply = std::string(R"({"accepts": )") + (n == 0 ? "true" : "false") + R"(, "blocking": [)";
  for (int i = 0; i < n; ++i) reply += (i ? ", " : "") + std::string("\"finding number ") + std::to_string(i) + "\"";
  return reply + "]}";
}

struct ReworkCase {
  // Becomes part of the GoogleTest name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<int> findings;  // per review round
  // How many directives reach the main session. The number of reviews is the length of `findings`.
  int rework_turns;
  std::string last_notice;
};

class TeamRework : public ::testing::TestWithParam<ReworkCase> {};

TEST_P(TeamRework, ReviewsAndReworksUntilCleanStuckOrOutOfRounds) {
  test_support::ScopedLang en(i18n::Lang::En);
  const ReworkCase& c = GetParam();
  RunFixture fx;
  std::vector<std::optional<std::string>> replies;
  // With a single seat each round takes one fork, so reply i is the outcome of review i. The
  // rework turns themselves change nothing.
  for (int n : c.findings) replies.push_back(raising(n));
  ForkQueue forks(fx, replies);
  // Three turns are queued while no case wants more than two, so a loop that ran one turn too many
  // would get its answer and be caught by the count below.
  for (int i = 0; i < 3; ++i) fx.live.then({script::text("fixed", 1s), script::done()});

  inject_team_rework(fx.run(), state::ReviewNode::Quality, seats({"qa-engineer"}));

  EXPECT_EQ(fx.live.record()->forks, static_cast<int>(c.findings.size()));
  const auto& sent = fx.live.record()->sent;
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(c.rework_turns));
  // The clean case sends no directive, so there is nothing to compare.
  if (!sent.empty()) {
    std::vector<std::string> first_findings;
    for (int i = 0; i < c.findings[0]; ++i) first_findings.push_back("[qa-engineer] finding number " + std::to_string(i));
    // Only the first directive is compared; it must list the first round's findings in order, each
    // with its seat's name in front.
    EXPECT_EQ(sent[0], review_must_fix_directive(state::ReviewNode::Quality, first_findings));
  }
  ASSERT_FALSE(fx.notices().empty());
  EXPECT_EQ(fx.notices().back(), c.last_notice);
}

// With {4, 4} the second review is no better than the first, so the loop stops after one rework.
// With {4, 2, 1} the count keeps falling, but two reworks use up the budget and one item stays as
// advice. {3, 0} ends with the passed notice, while {0} never reworks, so its last notice is the
// seat's own.
INSTANTIATE_TEST_SUITE_P(
    Rounds, TeamRework,
    ::testing::Values(
        ReworkCase{"no_convergence", {4, 4}, 1,
                   "[team] quality still has 4 blocking item(s) (rework budget reached / no convergence); kept as "
                   "advisory, proceeding."},
        ReworkCase{"budget_reached", {4, 2, 1}, 2,
                   "[team] quality still has 1 blocking item(s) (rework budget reached / no convergence); kept as "
                   "advisory, proceeding."},
        ReworkCase{"passed_after_rework", {3, 0}, 1,
                   "[team] quality review passed (no blocking items after 1 rework round(s)) — proceeding."},
        ReworkCase{"clean_at_once", {0}, 0, "[team] qa-engineer: passed, no blocking items."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TeamRework, ReworkTurnNotDrivenEndsTheLoopSilently) {
  test_support::ScopedLang en(i18n::Lang::En);
  RunFixture fx;
  // The second reply must stay unused: reading it would mean that a review followed the
  // interrupted rework.
  ForkQueue forks(fx, {raising(2), raising(1)});
  fx.live.then({script::text("stopping", 1s), script::interrupted()});
  inject_team_rework(fx.run(), state::ReviewNode::PreviewGate, seats({"frontend-engineer"}));
  EXPECT_EQ(fx.live.record()->forks, 1);
  EXPECT_EQ(fx.live.record()->sent.size(), 1u);
  // The announcement of round 1 stays the last notice, since an interrupted rework adds no closing
  // line.
  EXPECT_EQ(fx.notices().back(),
            "[team] preview gate review raised 2 blocking item(s) — injecting a rework directive into the main "
            "session (round 1)…");
}

TEST(TeamRework, TheReworkTurnsToolCallsAreToldUnderTheNodesPhase) {
  test_support::ScopedLang en(i18n::Lang::En);
  struct Case {
    state::ReviewNode node;
    std::string_view notice;
  };
  // The phase names here differ from those the review uses: the preview gate is `preview_confirm`
  // in these notices, but `preview gate` in the review's notices and `preview` in the ledger.
  const std::vector<Case> cases{{state::ReviewNode::Quality, "[gov] quality phase: base tool call tripped "},
                                {state::ReviewNode::PreviewGate, "[gov] preview_confirm phase: base tool call tripped "},
                                {state::ReviewNode::DocsGate, "[gov] docs_confirm phase: base tool call tripped "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(state::continuous_node_label(c.node));
    RunFixture fx;
    // One finding brings about a rework turn and the clean second review ends the loop, so the
    // tool call is played once.
    ForkQueue forks(fx, {raising(1), raising(0)});
    fx.live.then({script::tool_use("Bash", {{"command", "rm -rf /"}}), script::tool_result("denied", false),
                  script::done()});
    inject_team_rework(fx.run(), c.node, seats({"qa-engineer"}));
    ASSERT_EQ(fx.live.record()->sent.size(), 1u);
    const auto notices = fx.notices();
    // The rest of the notice is left open, and a count of exactly 1 also rules out the same call
    // being reported twice.
    const auto told = std::count_if(notices.begin(), notices.end(),
                                    [&](const std::string& line) { return line.starts_with(c.notice); });
    EXPECT_EQ(told, 1) << fmt::format("{}", fmt::join(notices, "\n"));
  }
}

TEST(TeamRework, EmptyTeamDoesNothing) {
  RunFixture fx;
  inject_team_rework(fx.run(), state::ReviewNode::Quality, team::ReviewTeam{});
  // No event at all, unlike cross_review_seats, which shows its header for an empty team too.
  EXPECT_TRUE(fx.events().empty());
  EXPECT_EQ(fx.live.record()->forks, 0);
}

TEST(MustFixDirective, ListsEveryIssueThenABlankLineBeforeTheClose) {
  // Issues keep the order they were given in, each on a line of its own behind a dash.
  EXPECT_EQ(review_must_fix_directive(state::ReviewNode::DocsGate, {"[pm] no personas", "[architect] no API"}),
            "The review team flagged MUST-FIX issues in the three core documents (PRD / architecture / UI-UX). Fix "
            "EVERY one of them now by editing the files directly — do not ask me, do not narrate, just apply the "
            "fixes and re-run any build/test you already ran. Issues:\n- [pm] no personas\n- [architect] no API\n"
            "\nWhen all are fixed, end your turn.");
  // With no issues the list part vanishes but the blank line stays, so `Issues:` is followed by
  // two newlines and then the closing sentence.
  EXPECT_TRUE(review_must_fix_directive(state::ReviewNode::PreviewGate, {})
                  .ends_with("the delivered frontend code. Fix EVERY one of them now by editing the files directly — "
                             "do not ask me, do not narrate, just apply the fixes and re-run any build/test you "
                             "already ran. Issues:\n\nWhen all are fixed, end your turn."));
}

}  // namespace
}  // namespace tolvar::agent::session
