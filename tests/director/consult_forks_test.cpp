// The director's consults own their forks: whatever state a fork is in when
// the consult ends (still coming up past its limit, coming up when the run is
// stopped, up but never answering), the consult returns only once the fork's
// process is gone and the thread that made it has ended.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "agent/director/fact_extract.hpp"
#include "agent/director/replan.hpp"
#include "agent/director/wrap_up.hpp"
#include "agent/learning/lessons.hpp"
#include "agent/session/consult.hpp"
#include "consult_fixture.hpp"
#include "process_fork.hpp"
#include "platform/process.hpp"
#include "support/fake_session.hpp"
#include "support/temp_dir.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::agent::director {
namespace {

using namespace std::chrono_literals;
using host::session::BaseSession;
using host::session::SessionError;
using test_support::FakeClock;
using test_support::FakeSession;

// A real process standing in for the fork's base: it never writes, so a
// handshake read on its output ends only when the process does.
platform::Child silent_base() {
  platform::SpawnOptions options;
  options.program = "sleep";
  options.args = {"600"};
  options.stderr_mode = platform::Stdio::Null;
  return platform::Child::spawn(options);
}

// Blocks until `child` closes its output (it dies).
void wait_for_handshake(platform::Child& child) {
  char byte = 0;
  while (::read(child.stdout_pipe().get(), &byte, 1) < 0 && errno == EINTR) {
  }
}

// A fork that is up at once on a silent base and never answers a turn; its
// end kills the base.
class SilentFork final : public test_support::ChildFork {
 public:
  SilentFork(platform::Child child, std::function<void()> on_send)
      : ChildFork(std::move(child)), on_send_(std::move(on_send)) {}
  void send_turn(const std::string&) override {
    if (on_send_) on_send_();
  }
  std::optional<host::session::SessionEvent> next_event(platform::Deadline, std::stop_token stop) override {
    // Never answers: the wait ends with the run's stop.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
    return std::nullopt;
  }
  bool events_finished() const override { return false; }

 private:
  std::function<void()> on_send_;
};

enum class ForkState { PastItsLimit, ComingUpAtTheStop, UpButSilent };

// What the forks of one run did: the base processes they started, and how
// many fork calls have returned.
struct ForkTrace {
  std::mutex mutex;
  std::vector<pid_t> bases;
  std::atomic<int> calls = 0;
  std::atomic<int> returned = 0;

  std::vector<pid_t> started() {
    std::lock_guard lock(mutex);
    return bases;
  }
};

// A run whose live session's forks all end up in `state`.
struct HangingForkRun {
  explicit HangingForkRun(ForkState state) {
    runner.project_root = root.path();
    runner.requirement = "Ship the signup flow";
    runner.events = events::EventSink([](events::EngineEvent) {});
    live.forks([this, state]() -> std::unique_ptr<BaseSession> {
      ++trace.calls;
      platform::Child base = silent_base();
      {
        std::lock_guard lock(trace.mutex);
        trace.bases.push_back(base.pid());
      }
      if (state == ForkState::UpButSilent) {
        ++trace.returned;
        return std::make_unique<SilentFork>(std::move(base), [this] { stop.request_stop(); });
      }
      if (state == ForkState::PastItsLimit) {
        clock.advance(std::chrono::seconds(session::fork_establish_timeout() + 1));
      } else {
        stop.request_stop();
      }
      wait_for_handshake(base);  // only the end of the base ends this call
      ++trace.returned;
      throw SessionError::start("the base ended during the handshake");
    });
  }

  session::SessionRun run() const {
    return session::SessionRun{runner, live, clock, clock.later(std::chrono::hours(1)), stop.get_token()};
  }

  test_support::TempDir root;
  FakeClock clock;
  mutable FakeSession live{clock};
  pipeline::AgentRunner runner;
  std::stop_source stop;
  ForkTrace trace;
};

const BlockedStep kStrandingBlock{"b", "Title b", {"declared build-clean but the build/test failed"}};

plan::PlanStep stranding_step(std::string id, std::vector<std::string> deps) {
  plan::PlanStep s;
  s.id = std::move(id);
  s.title = "Title " + s.id;
  s.status = deps.empty() ? plan::StepStatus::Blocked : plan::StepStatus::Pending;
  s.depends_on = std::move(deps);
  s.acceptance = plan::AcceptanceSpec::BuildTest;
  return s;
}

// Lessons close enough to each other that the reconcile asks about them.
void put_related_lessons(const std::filesystem::path& root) {
  std::string text;
  for (int day = 1; day <= 3; ++day) {
    learning::Lesson l;
    l.domain = "cache";
    l.title = "Lesson " + std::to_string(day);
    l.fix = "Invalidate on write";
    l.first_seen = "2025-01-0" + std::to_string(day) + "T00:00:00Z";
    l.keywords = {"cache", "redis"};
    l.trust = 0.5F;
    l.occurrences = 1;
    text += learning::lesson_line(l) + "\n";
  }
  test_support::write_file(learning::lesson_store_dir(root) / learning::kQualityFailuresStore, text);
}

struct ConsultCase {
  const char* name;
  std::function<void(HangingForkRun&)> consult;
};

const std::vector<ConsultCase>& consults() {
  static const std::vector<ConsultCase> cases = {
      {"fact_extraction", [](HangingForkRun& f) { maybe_extract_facts(f.run(), std::nullopt, 1, {}); }},
      {"replan",
       [](HangingForkRun& f) {
         plan::Plan plan;
         plan.steps = {stranding_step("b", {}), stranding_step("c", {"b"})};
         bool used = false;
         replan_around_blocked_step(f.run(), plan, kStrandingBlock, used);
       }},
      {"memory_reconcile",
       [](HangingForkRun& f) {
         put_related_lessons(f.root.path());
         reconcile_memory(f.run());
       }},
  };
  return cases;
}

struct StateCase {
  const char* name;
  ForkState state;
};

class DirectorConsultForks : public ::testing::TestWithParam<std::tuple<std::size_t, StateCase>> {};

TEST_P(DirectorConsultForks, LeaveNoProcessOrThreadBehind) {
  const ConsultCase& consult = consults()[std::get<0>(GetParam())];
  const StateCase& state = std::get<1>(GetParam());
  // A short limit keeps the real waits short; the clock is simulated anyway.
  const test_support::ScopedEnv limit("TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS", "5");
  HangingForkRun f(state.state);

  consult.consult(f);

  ASSERT_GE(f.trace.calls.load(), 1) << consult.name << ": no fork was asked for";
  EXPECT_EQ(f.trace.returned.load(), f.trace.calls.load())
      << consult.name << ": a fork call still runs after the consult returned";
  for (const pid_t base : f.trace.started()) {
    EXPECT_NE(::kill(base, 0), 0) << consult.name << ": base process " << base << " outlived the consult";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Consults, DirectorConsultForks,
    ::testing::Combine(::testing::Values(0u, 1u, 2u),
                       ::testing::Values(StateCase{"past_its_limit", ForkState::PastItsLimit},
                                         StateCase{"coming_up_at_the_stop", ForkState::ComingUpAtTheStop},
                                         StateCase{"up_but_silent", ForkState::UpButSilent})),
    [](const auto& info) {
      return std::string(consults()[std::get<0>(info.param)].name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace tolvar::agent::director
