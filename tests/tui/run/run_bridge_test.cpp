/*
 * Drives the blocks of a run as the UI does and checks what they send, write and open.
 * start_session_block and start_phase_block return a BackgroundTask that reports through a
 * Recorder, and the tests wait for the task before they judge its events; the run_ functions are
 * called directly on the test's thread. BaseServices supplies the driver, so a test decides there
 * whether the base is installed, broken or hanging. A session or phase block that fails tells it
 * in one aborted line, while one stopped by the user sends nothing.
 */
#include "tui/run/run_bridge.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "agent/pipeline/worker_errors.hpp"
#include "agent/road/outcome.hpp"
#include "agent/road/run.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "host/claude.hpp"
#include "host/driver.hpp"
#include "host/fake_base.hpp"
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
  // The sink keeps a pointer to this recorder, so the recorder must outlive the task it is given
  // to; the tests declare it before the task, which is therefore destroyed first.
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
  // Returns a copy made under the lock, so a caller can loop over it without holding up the task.
  std::vector<events::EngineEvent> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Guards events_, which the task's thread writes and the test's thread reads; mutable because
  // the const readers lock it too.
  mutable std::mutex mutex_;
  std::vector<events::EngineEvent> events_;
};

// The requirement and slug are the ones command_line_stop uses, so both surfaces are asked for the
// same run.
agent::pipeline::RunnerConfig config_for(const std::filesystem::path& root, std::string backend) {
  agent::pipeline::RunnerConfig config;
  config.project_root = root;
  config.requirement = "a todo app";
  config.slug = "todo";
  config.backend = std::move(backend);
  return config;
}

// A base as the road's preparation sees it: installed and logged in, or
// with its program missing from PATH.
class FakeDriver : public host::HostDriver {
 public:
  explicit FakeDriver(bool installed) : installed_(installed) {}
  std::string id() const override { return "claude-code"; }
  std::string display_name() const override { return "Claude Code"; }
  // The path given here ends up in the stop message, where the missing base test looks for it, and
  // 2.0.1 is the version the ready line reports.
  host::ProbeOutcome probe() const override {
    if (!installed_) return {host::ProbeOutcome::NotInstalled{"/nowhere/claude"}};
    return {host::ProbeOutcome::Installed{"2.0.1", host::AuthStatus::LoggedIn}};
  }
  host::AuthStatus probe_auth() const override {
    return installed_ ? host::AuthStatus::LoggedIn : host::AuthStatus::NotInstalled;
  }
  std::string install_hint() const override { return "install it"; }
  std::string login_hint() const override { return "log in"; }
  void set_continue(bool) override {}
  void set_session_id(std::optional<std::string>) override {}
  void set_workspace(std::filesystem::path) override {}
  bool runtime_flag() const override { return false; }
  // No test here expects a request to reach this driver; one that does fails with this text
  // instead of getting a made-up answer.
  runtime::CompletionResponse complete(runtime::CompletionRequest, std::stop_token) const override {
    throw std::runtime_error("the fake base answers no request");
  }

 private:
  bool installed_;
};

// Each call of driver_for makes a new driver and ignores the name asked for. The flag is captured
// by value because the services outlive this function. The hook step reports no path and touches
// no file.
agent::road::BaseServices base_services(bool installed) {
  agent::road::BaseServices services;
  services.driver_for = [installed](std::string_view) { return std::make_unique<FakeDriver>(installed); };
  services.ensure_claude_hooks = [](const std::filesystem::path&) -> std::optional<std::filesystem::path> {
    return std::nullopt;
  };
  return services;
}

// The reasons of the aborted-block lines among `logs`.
std::vector<std::string> aborted_reasons(const std::vector<std::string>& logs) {
  // Logs that are not aborted lines are skipped and the order of the rest is kept, so one reason
  // back means the block aborted exactly once.
  std::vector<std::string> reasons;
  for (const std::string& log : logs) {
    if (const auto reason = events::block_aborted_reason(log)) reasons.emplace_back(*reason);
  }
  return reasons;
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
  auto slot = std::make_shared<agent::road::ParkedSession>();
  // The base passes its preparation and the failure comes only here, when the session is opened;
  // that is why a ready line precedes the aborted one.
  const agent::road::SessionOpener refuse = [](const std::string&, const std::filesystem::path&, const std::string&,
                                               bool) -> std::unique_ptr<host::session::BaseSession> {
    throw host::session::SessionError::start("claude exited with code 1");
  };
  BackgroundTask task =
      start_session_block({config_for(root.path(), "claude-code"), agent::state::Phase::Research}, slot,
                          base_services(true), recorder.sink(), {}, refuse);
  ASSERT_TRUE(task.wait_for(2 * test_support::kEventWait));
  // The base was made ready as the command line's road makes it, and said so.
  const std::vector<std::string> logs = recorder.logs();
  ASSERT_EQ(logs.size(), 2u) << ::testing::PrintToString(logs);
  EXPECT_EQ(logs[0], i18n::t_args("run_line.backend_ready", {"Claude Code", "2.0.1"}));
  const auto reason = events::block_aborted_reason(logs[1]);
  ASSERT_TRUE(reason);
  // The kind of error supplies "session start: " and the opener the rest. More text may follow the
  // bracket, so only the beginning is compared.
  EXPECT_TRUE(reason->starts_with("continuous session unavailable (session start: claude exited with code 1)"))
      << std::string(*reason);
  EXPECT_FALSE(slot->session);
  EXPECT_FALSE(std::filesystem::exists(agent::state::workflow_state_path(root.path())));
}

// A base whose session is to tell its version, so that its start runs no
// probe; the probe it runs once asked gives `probed`.
class UnprobedDriver : public FakeDriver {
 public:
  explicit UnprobedDriver(host::ProbeOutcome probed) : FakeDriver(true), probed_(std::move(probed)) {}
  // Asked to leave the version to the session, it answers installed with an empty version, and
  // whatever probed_ holds stays hidden. Any other report gives probed_, which is how the later
  // probe finds the base broken or working.
  host::ProbeOutcome probe_at_start(std::stop_token, host::VersionReport report) const override {
    if (report == host::VersionReport::BySession)
      return {host::ProbeOutcome::Installed{"", host::AuthStatus::LoggedIn}};
    return probed_;
  }

 private:
  host::ProbeOutcome probed_;
};

// A session that does not open on a base no probe has run on: one that
// cannot even print its version is refused in the words a probed start
// refuses it in; one that prints it is told in the session's own words.
TEST(RunBridge, ASessionThatCannotOpenOnAnUnprobedBaseIsToldAsAProbedStartWouldTellIt) {
  test_support::ScopedLang lang(i18n::Lang::En);
  const std::string broken = "`claude` exited with code 127: env: 'node': No such file or directory";
  // The same failed opening gives two different reasons, decided by the later probe. If that probe
  // fails, its message is told and the opener's "exited with code 1" is dropped; if it succeeds,
  // the opener's words are kept.
  const struct {
    host::ProbeOutcome probed;
    std::string reason;
  } cases[] = {
      {{host::ProbeOutcome::Failed{broken}}, i18n::t_args("cmd_error.base_unhealthy", {"claude-code", broken})},
      {{host::ProbeOutcome::Installed{"2.0.1 (Claude Code)", host::AuthStatus::LoggedIn}},
       i18n::t_args("continuous.tui_session_unavailable", {"session start: claude exited with code 1"})},
  };
  for (const auto& c : cases) {
    TempDir root;
    Recorder recorder;
    agent::road::BaseServices services = base_services(true);
    services.driver_for = [&c](std::string_view) { return std::make_unique<UnprobedDriver>(c.probed); };
    const agent::road::SessionOpener refuse = [](const std::string&, const std::filesystem::path&, const std::string&,
                                                 bool) -> std::unique_ptr<host::session::BaseSession> {
      throw host::session::SessionError::start("claude exited with code 1");
    };
    BackgroundTask task = start_session_block({config_for(root.path(), "claude-code"), agent::state::Phase::Research},
                                              std::make_shared<agent::road::ParkedSession>(), services,
                                              recorder.sink(), {}, refuse);
    ASSERT_TRUE(task.wait_for(2 * test_support::kEventWait));
    const std::vector<std::string> logs = recorder.logs();
    ASSERT_EQ(logs.size(), 2u) << ::testing::PrintToString(logs);
    // No version is known at this point, so the ready line is the one that names the base alone.
    EXPECT_EQ(logs[0], i18n::t_args("run_line.backend_ready_unreported", {"Claude Code"}));
    EXPECT_EQ(aborted_reasons(logs), std::vector<std::string>{c.reason});
  }
}

// Another process holding the run lock of `root` until the object goes.
class OtherRun {
 public:
  // Returns only once the child has tried for the lock and reported the outcome, so owned() is
  // final from then on. The ready pipe carries that one byte to the parent; the finish pipe
  // carries none, and only its closing is awaited.
  explicit OtherRun(const std::filesystem::path& root) {
    int ready[2];
    int finish[2];
    if (::pipe(ready) != 0 || ::pipe(finish) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    // The child first closes the ends it does not use. A copy of finish[1] kept open here would
    // stop its read below from ever seeing the end of the pipe.
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(finish[1]);
      agent::state::RunLock lock = agent::state::acquire_run_lock(root);
      const char owned = lock.owned() ? 'o' : 'u';
      (void)::write(ready[1], &owned, 1);
      // The _exit below skips destructors and exit handlers, so the child does not clean up
      // objects it has copied from the test process, such as the temporary directory.
      char byte = 0;
      (void)::read(finish[0], &byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    // Kept open for the object's life, since closing it is the signal that lets the child go.
    finish_ = finish[1];
    // If the child ends before it writes, the read gets nothing, this stays 0 and the lock counts
    // as not held.
    char owned = 0;
    (void)::read(ready[0], &owned, 1);
    ::close(ready[0]);
    owned_ = owned == 'o';
  }
  // Closing comes before the wait: the other way round the child would still sit in its read and
  // waitpid would not return. After the wait the child is gone and reaped.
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
  // The state is at spec while the block below starts at research, so a block that wrote its own
  // state would show up in the comparison at the end.
  const std::string recorded = R"({"phase":"spec","active_gate":"","last_transition_at":"2026-01-01T00:00:00Z","spec_version":"TOLVAR_HOST_SPEC_V1"})";
  test_support::write_file(agent::state::workflow_state_path(root.path()), recorded);
  // Declared after root, so the child has ended before the directory goes. The lock is taken once
  // the state is written and before the block starts.
  OtherRun other(root.path());
  ASSERT_TRUE(other.owned());
  FakeClock clock;
  // Taken from the fake session before that is moved away, and shared, so it can still be read
  // when the session is gone.
  std::shared_ptr<const FakeSession::Record> record;
  Recorder recorder;
  auto slot = std::make_shared<agent::road::ParkedSession>();
  const agent::road::SessionOpener open = [&](const std::string&, const std::filesystem::path&, const std::string&,
                                              bool) {
    auto session = std::make_unique<FakeSession>(clock);
    record = session->record();
    return std::unique_ptr<host::session::BaseSession>(std::move(session));
  };
  BackgroundTask task =
      start_session_block({config_for(root.path(), "claude-code"), agent::state::Phase::Research}, slot,
                          base_services(true), recorder.sink(), {}, open);
  ASSERT_TRUE(task.wait_for(2 * test_support::kEventWait));
  const std::vector<std::string> reasons = aborted_reasons(recorder.logs());
  ASSERT_EQ(reasons.size(), 1u) << ::testing::PrintToString(recorder.logs());
  EXPECT_NE(reasons[0].find("another run is holding this workspace (base claude-code)"), std::string::npos)
      << reasons[0];
  // The block has to end the session it opened; an empty slot alone could also mean that it was
  // dropped while still running.
  EXPECT_TRUE(record->ended);
  EXPECT_FALSE(slot->session);
  // The other run's recorded state is left exactly as it was.
  EXPECT_EQ(test_support::read_file(agent::state::workflow_state_path(root.path())), recorded);
}

TEST(RunBridge, TheOfflinePerPhasePathRunsOneBlockToItsGate) {
  TempDir root;
  // HOME is the temporary directory and the project a folder below it; the empty backend in the
  // config makes the run offline.
  test_support::ScopedEnv home("HOME", root.path().string());
  Recorder recorder;
  // Block 0: intake, research and documents, up to the documents gate.
  BackgroundTask task = start_phase_block({config_for(root.path() / "app", ""), agent::pipeline::block::Initial{}},
                                          host_base_services(), recorder.sink());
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

// The words the command line's road stops with for `services`: a new run
// (`run`) or a recorded one taken up at its gate (`continue`).
std::string command_line_stop(const std::filesystem::path& root, bool recorded_run,
                              const agent::road::BaseServices& services) {
  // Both streams are filled and dropped: only the exception counts, as error_display_text turns it
  // into the words to compare.
  std::ostringstream out;
  std::ostringstream err;
  const agent::road::RoadSurface surface{services, {}, [](const events::EngineEvent&, agent::road::EventStyle) {
                                           return std::string();
                                         }};
  try {
    // The recorded state is filled in memory and no file is made for it, as the caller checks
    // afterwards that the project has none.
    if (recorded_run) {
      agent::road::ResumeRequest request;
      request.project_root = root;
      request.state.requirement = "a todo app";
      request.state.backend = "claude-code";
      request.gate = agent::state::Gate::DocsConfirm;
      (void)agent::road::resume_run(request, {out, err}, surface);
    } else {
      agent::road::StartRequest request;
      request.root = root;
      request.text = "a todo app";
      request.slug = "todo";
      request.backend = "claude-code";
      (void)agent::road::start_run(request, {out, err}, surface);
    }
  } catch (const std::exception& error) {
    return agent::pipeline::error_display_text(error);
  }
  // Reached only if the road did not throw. The text matches no aborted reason, so the caller's
  // comparison fails and shows it.
  return "(the command line's road did not stop)";
}

// A base whose program is missing stops every UI block (and the UI's
// director build) with the words the command line's road stops `run` and
// `continue` with, before anything of the run is written: both surfaces
// prepare the base on the one road.
TEST(RunBridge, TheUiAndTheCommandLineStopOnAMissingBaseInTheSameWords) {
  test_support::ScopedLang lang(i18n::Lang::En);
  enum class Road { PhaseBlock, SessionBlock, DirectorBuild };
  // block is read only for phase blocks and start only for session blocks; elsewhere they are
  // fillers. recorded_run picks the command line's road to compare with: `continue` if true, `run`
  // if false.
  struct Case {
    const char* name;
    Road road;
    agent::pipeline::Block block;
    agent::state::Phase start;
    bool recorded_run;
  };
  const Case cases[] = {
      {"a new run's first block", Road::PhaseBlock, agent::pipeline::block::Clarify{}, agent::state::Phase::Research,
       false},
      {"a quick change", Road::PhaseBlock, agent::pipeline::block::Light{}, agent::state::Phase::Research, false},
      {"the block after a gate", Road::PhaseBlock, agent::pipeline::block::AfterGate{agent::state::Gate::DocsConfirm},
       agent::state::Phase::Research, true},
      {"a redone phase", Road::PhaseBlock, agent::pipeline::block::Redo{agent::state::Phase::Frontend},
       agent::state::Phase::Research, true},
      {"a continuous run's first stretch", Road::SessionBlock, agent::pipeline::block::Clarify{},
       agent::state::Phase::Research, false},
      {"a continuous stretch after a gate", Road::SessionBlock, agent::pipeline::block::Clarify{},
       agent::state::Phase::Spec, true},
      {"the director's build of a chat", Road::DirectorBuild, agent::pipeline::block::Clarify{},
       agent::state::Phase::Research, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    test_support::ScopedEnv home("HOME", (root.path() / "home").string());
    const std::filesystem::path project = root.path() / "project";
    std::filesystem::create_directories(project);
    const agent::road::BaseServices missing = base_services(false);
    Recorder recorder;
    bool opened = false;
    std::vector<std::string> reasons;
    // The failure is taken from the one GoalFailed result instead of an aborted line, so its
    // message goes into reasons by hand.
    if (c.road == Road::DirectorBuild) {
      agent::director::GoalRunRequest request;
      request.context = agent::pipeline::new_runner(config_for(project, "claude-code"));
      request.context.events = recorder.sink();
      std::vector<agent::director::GoalTurnResult> results;
      agent::road::run_goal_block(std::move(request), missing,
                                  [&results](agent::director::GoalTurnResult result) { results.push_back(result); });
      ASSERT_EQ(results.size(), 1u);
      const auto* failed = std::get_if<agent::director::GoalFailed>(&results[0]);
      ASSERT_TRUE(failed);
      reasons.push_back(failed->message);
    } else if (c.road == Road::SessionBlock) {
      agent::road::ParkedSession parked;
      agent::road::run_session_block({config_for(project, "claude-code"), c.start}, parked,
                                     {missing, recorder.sink()},
                                     [&opened](const std::string&, const std::filesystem::path&, const std::string&,
                                               bool) -> std::unique_ptr<host::session::BaseSession> {
                                       opened = true;
                                       return nullptr;
                                     });
    } else {
      agent::road::run_phase_block({config_for(project, "claude-code"), c.block}, {missing, recorder.sink()});
    }
    if (c.road != Road::DirectorBuild) reasons = aborted_reasons(recorder.logs());
    ASSERT_EQ(reasons.size(), 1u) << ::testing::PrintToString(recorder.logs());
    // This runs the command line's road on the same project, so the check for a state file below
    // covers both surfaces.
    EXPECT_EQ(reasons[0], command_line_stop(project, c.recorded_run, missing));
    EXPECT_NE(reasons[0].find("`/nowhere/claude` is not on PATH"), std::string::npos) << reasons[0];
    EXPECT_FALSE(opened);
    EXPECT_FALSE(std::filesystem::exists(agent::state::workflow_state_path(project)));
  }
}

// The base's preparation waits on a child that never answers (its login
// status, or the short call of a base that is not logged in); the user's
// stop ends the block at once, with nothing sent, written or opened, and
// the child ended.
TEST(RunBridge, AStopEndsABlockWhoseBasePreparationWaitsOnAChild) {
  using nlohmann::json;
  const json hang = json::array({json{{"sleep", 300}}});
  const json version = json::array({json{{"out", "2.1.0 (Claude Code)"}}});
  // A status that says not logged in and exits with 1 sends the preparation on to its short call,
  // so there the --print child is the one that hangs. In the login status case the auth child
  // itself hangs, and no --print step is given.
  const json not_logged_in =
      json::array({json{{"out", R"({"loggedIn": false, "authMethod": "none"})"}}, json{{"exit", 1}}});
  struct Case {
    const char* name;
    bool session_block;
    const char* hanging;  // the first word of the child that never answers
    json steps;
  };
  const Case cases[] = {
      {"a phase block in its short call", false, "--print",
       json{{"--version", version}, {"auth", not_logged_in}, {"--print", hang}}},
      {"a continuous stretch in its short call", true, "--print",
       json{{"--version", version}, {"auth", not_logged_in}, {"--print", hang}}},
      {"a phase block in its login status", false, "auth", json{{"--version", version}, {"auth", hang}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    test_support::ScopedEnv home("HOME", (root.path() / "home").string());
    test_support::ScopedEnv cache("XDG_CACHE_HOME", (root.path() / "cache").string());
    // Bounds far beyond the test's own wait: only the stop can end the block in time.
    test_support::ScopedEnv first_answer("TOLVAR_FIRST_ANSWER_SECS", "3600");
    test_support::ScopedEnv status_secs("TOLVAR_AUTH_PROBE_SECS", "3600");
    // A deque builds its elements in place and does not move them as it grows, so the guards need
    // not be movable. The names cover logins and settings of the machine running the test, which
    // could otherwise make the base look logged in.
    std::deque<test_support::ScopedEnv> no_login;
    for (const char* name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CONFIG_DIR",
                             "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY"})
      no_login.emplace_back(name, nullptr);
    host::testing::FakeBase fake;
    fake.steps(c.steps);
    const std::filesystem::path project = root.path() / "project";
    std::filesystem::create_directories(project);
    agent::road::BaseServices services = base_services(true);
    // Here the real Claude Code driver runs, with the fake program as its child, so the stop has
    // an actual process to end.
    services.driver_for = [](std::string_view) {
      return std::make_unique<host::ClaudeCodeDriver>(host::testing::fake_bin("claude"), "--print",
                                                      std::chrono::seconds(3600));
    };
    Recorder recorder;
    bool opened = false;
    const agent::road::SessionOpener open = [&opened](const std::string&, const std::filesystem::path&,
                                                      const std::string&,
                                                      bool) -> std::unique_ptr<host::session::BaseSession> {
      opened = true;
      return nullptr;
    };
    BackgroundTask task =
        c.session_block
            ? start_session_block({config_for(project, "claude-code"), agent::state::Phase::Research},
                                  std::make_shared<agent::road::ParkedSession>(), services, recorder.sink(), {}, open)
            : start_phase_block({config_for(project, "claude-code"), agent::pipeline::block::Clarify{}}, services,
                                recorder.sink());
    // The child that never answers has started.
    ASSERT_TRUE(test_support::eventually([&] {
      for (const json& start : fake.starts())
        if (host::testing::argv_of(start).front() == c.hanging) return true;
      return false;
    })) << json(fake.records()).dump();
    // The block must still be waiting on its child just before the stop: had it failed by itself,
    // the stop would have nothing to end and the test would prove nothing.
    EXPECT_FALSE(task.finished());
    EXPECT_TRUE(fake.any_running());
    task.request_stop();
    ASSERT_TRUE(task.wait_for(test_support::kEventWait));
    // Ended and reaped, with nothing it started left behind.
    EXPECT_FALSE(fake.any_running());
    // Nothing of the block was sent: the UI tells the stop in its own words.
    EXPECT_TRUE(recorder.all().empty()) << ::testing::PrintToString(recorder.logs());
    EXPECT_FALSE(opened);
    EXPECT_FALSE(std::filesystem::exists(agent::state::workflow_state_path(project)));
  }
}

// A light block and a redone phase end at their quality gate; the others
// end where the pipeline says, and a block that waits at a gate has no ending.
TEST(RunBridge, ABlockEndsWhereItsKindSays) {
  // The gate decides before the kind does: with an open gate both Clarify and Light give no
  // ending, although Light would otherwise end at its verdict.
  agent::pipeline::PipelineOutcome at_gate;
  at_gate.gate = agent::state::Gate::DocsConfirm;
  agent::pipeline::PipelineOutcome gate_ran;
  gate_ran.quality = agent::quality::GateVerdict{};
  EXPECT_FALSE(agent::road::phase_block_ending(at_gate, agent::pipeline::block::Clarify{}, false));
  EXPECT_FALSE(agent::road::phase_block_ending(at_gate, agent::pipeline::block::Light{}, false));
  // Light and Redo take their ending from the verdict through gate_outcome, so the same verdict
  // gives both the same ending.
  const auto light = agent::road::phase_block_ending(gate_ran, agent::pipeline::block::Light{}, true);
  ASSERT_TRUE(light);
  EXPECT_EQ(*light, agent::road::gate_outcome(*gate_ran.quality, true));
  const auto redo =
      agent::road::phase_block_ending(gate_ran, agent::pipeline::block::Redo{agent::state::Phase::Quality}, true);
  ASSERT_TRUE(redo);
  EXPECT_EQ(*redo, *light);
  // Initial is neither of those two, so its ending comes from the whole pipeline outcome, not from
  // the verdict alone.
  EXPECT_EQ(agent::road::phase_block_ending(gate_ran, agent::pipeline::block::Initial{}, true),
            agent::road::pipeline_outcome(gate_ran, true));
}

}  // namespace
}  // namespace tolvar::tui
