// Time-outs saturate: a huge setting means "practically never", never an
// overflow into a wait that has already passed. Each reader of a time-out
// setting runs a real exchange with a fake base under a huge value.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "fake_base.hpp"
#include "host/auth_probe.hpp"
#include "host/factory.hpp"
#include "host/session/codex_session.hpp"
#include "host/session/open.hpp"
#include "platform/deadline.hpp"
#include "session/fake_base.hpp"

namespace tolvar::host {
namespace {

using nlohmann::json;
using testing::FakeBase;
using testing::ScopedEnv;

// The first value fits a signed 64-bit count of seconds, but as nanoseconds it is 10^19, past the
// signed limit of about 9.22 * 10^18. The second is the largest signed 64-bit value and the third
// the largest unsigned one, so a reader that parses into a signed type meets its own edge as well.
constexpr const char* kHugeValues[] = {"10000000000", "9223372036854775807", "18446744073709551615"};

TEST(TimeLimits, DeadlinesSaturateInsteadOfWrappingAround) {
  using namespace std::chrono;
  using platform::Deadline;
  // The largest unsigned count must come out as the fixed cap rather than wrap to a negative
  // duration, while 45 below passes through unchanged.
  EXPECT_EQ(platform::saturating_seconds(std::numeric_limits<std::uint64_t>::max()),
            duration_cast<steady_clock::duration>(platform::kPracticallyNever));
  EXPECT_EQ(platform::saturating_seconds(45), seconds(45));
  // seconds::max() cannot even be converted to nanoseconds, let alone added to the current time,
  // so the cap has to apply before both steps.
  for (const auto huge : {seconds(10'000'000'000LL), seconds::max()}) {
    const Deadline deadline = Deadline::after(huge);
    EXPECT_TRUE(deadline.is_never()) << huge.count();
    EXPECT_FALSE(deadline.expired()) << huge.count();
  }
  EXPECT_TRUE(Deadline::after(hours::max()).is_never());
  // The low end stays exact: zero seconds has passed at once, and an ordinary 30 seconds must not
  // be mistaken for "never".
  EXPECT_TRUE(Deadline::after(seconds(0)).expired());
  EXPECT_FALSE(Deadline::after(seconds(30)).is_never());
}

TEST(TimeLimits, HugeWorkerAndIdleTimeOutsLetARunFinish) {
  ScopedEnv bin("TOLVAR_CODEX_BIN", testing::fake_bin("codex"));
  for (const char* huge : kHugeValues) {
    // Declared inside the loop, so both settings are destroyed before the next value is put in
    // place.
    ScopedEnv worker("TOLVAR_WORKER_TIMEOUT", huge);
    ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", huge);
    FakeBase fake;
    fake.steps(json::array({{{"out", R"({"type":"item.completed","item":{"type":"agent_message","text":"done"}})"}}}));
    auto driver = driver_for("codex");
    driver->set_workspace(fake.dir());
    EXPECT_EQ(driver->complete(testing::ask()).text, "done") << huge;
    // The streaming call has its own way of waiting for output, so it is run under the same
    // settings; its events are dropped because the returned text is enough to show that the run
    // finished.
    EXPECT_EQ(driver->complete_streaming(testing::ask(), [](runtime::StreamEvent) {}).text, "done") << huge;
  }
}

TEST(TimeLimits, HugeAuthProbeTimeOutLetsTheProbeAnswer) {
  for (const char* huge : kHugeValues) {
    ScopedEnv probe("TOLVAR_AUTH_PROBE_SECS", huge);
    FakeBase fake;
    fake.steps(json::array({{{"out", "Logged in"}}}));
    // The fake's step has no line end but the expected text does, so the probe hands back the
    // output untrimmed.
    EXPECT_EQ(run_probe(testing::fake_bin("codex"), {"login", "status"}, true).text, "Logged in\n") << huge;
  }
}

TEST(TimeLimits, HugeHandshakeTimeOutLetsCodexOpen) {
  ScopedEnv bin("TOLVAR_CODEX_BIN", session::testing::fixture("fake_lines.py"));
  for (const char* huge : kHugeValues) {
    ScopedEnv handshake("TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS", huge);
    // The two thread ids differ so that the checks below can tell the opened session from its
    // fork.
    session::testing::FakeDir fake(R"(== *
expect method=initialize
send {"id":{{id}},"result":{}}
expect method=thread/start
send {"id":{{id}},"result":{"thread":{"id":"th-1"}}}
expect method=thread/fork
send {"id":{{id}},"result":{"thread":{"id":"th-fork"}}}
)");
    auto opened = session::codex::open_codex_session(fake.workspace(), "", false);
    EXPECT_EQ(opened->session_id(), "th-1") << huge;
    auto fork = opened->fork();  // a fork's handshake reads the same setting
    EXPECT_EQ(fork->session_id(), "th-fork") << huge;
  }
}

TEST(TimeLimits, HugeServeTimeOutLetsOpenCodeStart) {
  ScopedEnv bin("TOLVAR_OPENCODE_BIN", session::testing::fixture("fake_opencode.py"));
  for (const char* huge : kHugeValues) {
    ScopedEnv serve("TOLVAR_OPENCODE_SERVE_TIMEOUT_SECS", huge);
    session::testing::FakeDir fake("");
    auto opened = session::session_for(std::nullopt, "opencode", fake.workspace(), "", false);
    // No turn has been started, so the interrupt meets an idle session and must still return
    // normally.
    EXPECT_NO_THROW(opened->interrupt()) << huge;
    opened->end();
  }
}

}  // namespace
}  // namespace tolvar::host
