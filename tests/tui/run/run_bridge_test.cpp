#include "tui/run/run_bridge.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "host/session/session.hpp"
#include "support/eventually.hpp"
#include "support/fake_session.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;
namespace events = agent::events;
using test_support::FakeClock;
using test_support::FakeSession;
using test_support::TempDir;

// Every event the task sent, in order.
class Recorder {
 public:
  events::EventSink sink() {
    return events::EventSink([this](events::EngineEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    });
  }
  std::vector<std::string> logs() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& event : events_) {
      if (const auto* log = std::get_if<events::Log>(&event)) out.push_back(log->text);
    }
    return out;
  }
  std::vector<events::EngineEvent> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<events::EngineEvent> events_;
};

agent::pipeline::RunnerConfig config_for(const std::filesystem::path& root, std::string backend) {
  agent::pipeline::RunnerConfig config;
  config.project_root = root;
  config.requirement = "a todo app";
  config.slug = "todo";
  config.backend = std::move(backend);
  return config;
}

TEST(RunBridge, TheSelectedBackendIsNoneForOfflineEmptyOrUnset) {
  App app;
  EXPECT_EQ(selected_backend(app), std::nullopt);
  app.backend = "";
  EXPECT_EQ(selected_backend(app), std::nullopt);
  app.backend = "offline";
  EXPECT_EQ(selected_backend(app), std::nullopt);
  app.backend = "codex";
  EXPECT_EQ(selected_backend(app), "codex");
}

TEST(RunBridge, ASessionThatCannotOpenIsOneAbortedLineAndNothingWritten) {
  test_support::ScopedLang lang(i18n::Lang::En);
  TempDir root;
  Recorder recorder;
  auto slot = std::make_shared<RunSessionSlot>();
  const SessionOpener refuse = [](const std::string&, const std::filesystem::path&, const std::string&,
                                  bool) -> std::unique_ptr<host::session::BaseSession> {
    throw host::session::SessionError::start("codex exited with code 1");
  };
  BackgroundTask task = run_pipeline_task(config_for(root.path(), "codex"), slot, recorder.sink(),
                                          agent::state::Phase::Research, false, {}, refuse);
  ASSERT_TRUE(task.wait_for(2 * test_support::kEventWait));
  const std::vector<std::string> logs = recorder.logs();
  ASSERT_EQ(logs.size(), 1u) << ::testing::PrintToString(logs);
  const auto reason = events::block_aborted_reason(logs[0]);
  ASSERT_TRUE(reason);
  EXPECT_TRUE(reason->starts_with("continuous session unavailable (session start: codex exited with code 1)"))
      << std::string(*reason);
  EXPECT_FALSE(slot->session);
  EXPECT_FALSE(std::filesystem::exists(agent::state::workflow_state_path(root.path())));
}

// Another process holding the run lock of `root` until the object goes.
class OtherRun {
 public:
  explicit OtherRun(const std::filesystem::path& root) {
    int ready[2];
    int finish[2];
    if (::pipe(ready) != 0 || ::pipe(finish) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(finish[1]);
      agent::state::RunLock lock = agent::state::acquire_run_lock(root);
      const char owned = lock.owned() ? 'o' : 'u';
      (void)::write(ready[1], &owned, 1);
      char byte = 0;
      (void)::read(finish[0], &byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    finish_ = finish[1];
    char owned = 0;
    (void)::read(ready[0], &owned, 1);
    ::close(ready[0]);
    owned_ = owned == 'o';
  }
  ~OtherRun() {
    ::close(finish_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool owned() const { return owned_; }

 private:
  pid_t pid_ = -1;
  int finish_ = -1;
  bool owned_ = false;
};

TEST(RunBridge, AWorkspaceHeldByAnotherRunEndsTheSessionInsteadOfParkingIt) {
  test_support::ScopedLang lang(i18n::Lang::En);
  TempDir root;
  const std::string recorded = R"({"phase":"spec","active_gate":"","last_transition_at":"2026-01-01T00:00:00Z","spec_version":"TOLVAR_HOST_SPEC_V1"})";
  test_support::write_file(agent::state::workflow_state_path(root.path()), recorded);
  OtherRun other(root.path());
  ASSERT_TRUE(other.owned());
  FakeClock clock;
  std::shared_ptr<const FakeSession::Record> record;
  Recorder recorder;
  auto slot = std::make_shared<RunSessionSlot>();
  const SessionOpener open = [&](const std::string&, const std::filesystem::path&, const std::string&, bool) {
    auto session = std::make_unique<FakeSession>(clock);
    record = session->record();
    return std::unique_ptr<host::session::BaseSession>(std::move(session));
  };
  BackgroundTask task = run_pipeline_task(config_for(root.path(), "codex"), slot, recorder.sink(),
                                          agent::state::Phase::Research, false, {}, open);
  ASSERT_TRUE(task.wait_for(2 * test_support::kEventWait));
  const std::vector<std::string> logs = recorder.logs();
  ASSERT_EQ(logs.size(), 1u) << ::testing::PrintToString(logs);
  const auto reason = events::block_aborted_reason(logs[0]);
  ASSERT_TRUE(reason);
  EXPECT_NE(reason->find("another run is holding this workspace (base codex)"), std::string::npos) << *reason;
  EXPECT_TRUE(record->ended);
  EXPECT_FALSE(slot->session);
  // The other run's recorded state is left exactly as it was.
  EXPECT_EQ(test_support::read_file(agent::state::workflow_state_path(root.path())), recorded);
}

TEST(RunBridge, TheOfflinePerPhasePathRunsOneBlockToItsGate) {
  TempDir root;
  test_support::ScopedEnv home("HOME", root.path().string());
  Recorder recorder;
  // Block 0: intake, research and documents, up to the documents gate.
  BackgroundTask task = spawn_pipeline_runner(config_for(root.path() / "app", ""), std::nullopt, recorder.sink(), 0, 0);
  ASSERT_TRUE(task.wait_for(120s));
  bool started = false;
  std::optional<agent::state::Gate> gate;
  for (const auto& event : recorder.all()) {
    if (std::holds_alternative<events::RunStarted>(event)) started = true;
    if (const auto* opened = std::get_if<events::GateOpened>(&event)) gate = opened->gate;
  }
  for (const std::string& log : recorder.logs()) EXPECT_FALSE(events::block_aborted_reason(log)) << log;
  EXPECT_TRUE(started);
  ASSERT_TRUE(gate);
  EXPECT_EQ(*gate, agent::state::Gate::DocsConfirm);
}

}  // namespace
}  // namespace tolvar::tui
