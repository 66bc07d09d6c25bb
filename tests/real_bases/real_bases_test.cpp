// The real base CLIs, driven the way tolvar drives them, against a stub model
// on the loopback interface (stub_model.py), logged out and offline. Each
// check is skipped when its CLI is not on PATH, and fails when a base refuses
// our command line, misreads a prompt or answers in a shape we do not read.
// Run through run.sh (`make test-real-bases`), never as part of `make test`.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/continuous/pipeline.hpp"
#include "agent/director/turn.hpp"
#include "agent/pipeline/runner.hpp"
#include "host/base_floor.hpp"
#include "host/claude.hpp"
#include "host/codex.hpp"
#include "host/opencode.hpp"
#include "host/session/codex_settings.hpp"
#include "host/session/open.hpp"
#include "host/session/pipe_io.hpp"
#include "i18n/catalog.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "real_base.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using session::BaseSession;
using session::SessionEvent;
using session::TurnOutcome;
using test_support::ScopedEnv;
using test_support::TempDir;
namespace event = session::event;

using real_bases::kAnswer;
using real_bases::kDashPrompt;
using real_bases::kDenyMessage;
using real_bases::kRunTimeout;
using real_bases::kTurnWait;
using real_bases::note;
using real_bases::RealBase;
using real_bases::running_as_root;
using real_bases::StubModel;

// Every event of one turn; each approval is denied unless `deny` says otherwise.
std::vector<SessionEvent> run_turn(BaseSession& session, const std::string& text,
                                   const std::function<bool(const event::ApprovalRequest&)>& deny = {}) {
  session.send_turn(text);
  std::vector<SessionEvent> events;
  const auto deadline = platform::Deadline::after(kTurnWait);
  while (auto ev = session.next_event(deadline)) {
    if (const auto* approval = std::get_if<event::ApprovalRequest>(&*ev))
      session.respond_approval(approval->request_id, deny ? deny(*approval) : true);
    events.push_back(*ev);
    if (std::holds_alternative<event::TurnDone>(events.back())) break;
  }
  return events;
}

std::string texts_of(const std::vector<SessionEvent>& events) {
  std::string joined;
  for (const auto& ev : events)
    if (const auto* text = std::get_if<event::Text>(&ev)) joined += text->text;
  return joined;
}

std::optional<event::TurnDone> done_of(const std::vector<SessionEvent>& events) {
  if (events.empty() || !std::holds_alternative<event::TurnDone>(events.back())) return std::nullopt;
  return std::get<event::TurnDone>(events.back());
}

template <class Event>
std::vector<Event> all_of(const std::vector<SessionEvent>& events) {
  std::vector<Event> out;
  for (const auto& ev : events)
    if (const auto* e = std::get_if<Event>(&ev)) out.push_back(*e);
  return out;
}

runtime::CompletionRequest ask(const std::string& prompt) {
  runtime::CompletionRequest request;
  request.messages = {{"user", prompt}};
  return request;
}

// ---- Single-shot drivers: the prompt reaches the base as a prompt ----

TEST_F(RealBase, ClaudeRefusesToSkipPermissionsAsRoot) {
  REQUIRE_ON_PATH("claude");
  if (!running_as_root()) GTEST_SKIP() << "not running as root";
  StubModel stub(root());
  use_stub(stub);
  ScopedEnv skip("TOLVAR_SKIP_PERMS", "1");
  ClaudeCodeDriver driver("claude", "--print", kRunTimeout);
  driver.set_workspace(workspace());
  if (base_floor_status().kernel) {
    // On the kernel floor nobody is root: claude runs as an ordinary user.
    EXPECT_EQ(driver.complete(ask("hello")).text, kAnswer);
    note("on the kernel floor root outside is an ordinary user inside, so claude's refusal to skip its "
         "permission checks as root does not apply there");
    return;
  }
  try {
    driver.complete(ask("hello"));
    FAIL() << "claude ran with --dangerously-skip-permissions as root";
  } catch (const runtime::RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("root"), std::string::npos) << e.what();
    note("the explicit bypass as root fails with the CLI's own words: " + std::string(e.what()));
  }
}

TEST_F(RealBase, ClaudePromptThatLooksLikeAnOption) {
  REQUIRE_ON_PATH("claude");
  StubModel stub(root());
  use_stub(stub);
  ClaudeCodeDriver driver("claude", "--print", kRunTimeout);
  driver.set_workspace(workspace());
  EXPECT_EQ(driver.complete(ask(kDashPrompt)).text, kAnswer);
  EXPECT_EQ(driver.complete_streaming(ask(kDashPrompt), [](runtime::StreamEvent) {}).text, kAnswer);
  EXPECT_TRUE(stub.saw(kDashPrompt));
}

TEST_F(RealBase, OpenCodePromptThatLooksLikeAnOption) {
  REQUIRE_ON_PATH("opencode");
  StubModel stub(root());
  use_stub(stub);
  OpenCodeDriver driver("opencode", kRunTimeout);
  driver.set_workspace(workspace());
  EXPECT_NE(driver.complete(ask(kDashPrompt)).text.find(kAnswer), std::string::npos);
  EXPECT_TRUE(stub.saw(kDashPrompt));
  // Past the command-line budget the prompt goes on standard input.
  ScopedEnv budget("TOLVAR_CMDLINE_BUDGET", "600");
  const std::string long_prompt = "-x " + std::string(300, 'y');
  EXPECT_NE(driver.complete(ask(long_prompt)).text.find(kAnswer), std::string::npos);
  EXPECT_TRUE(stub.saw(long_prompt));
}

TEST_F(RealBase, CodexPromptOnStandardInput) {
  REQUIRE_ON_PATH("codex");
  StubModel stub(root());
  use_stub(stub);
  CodexDriver driver("codex", "exec", kRunTimeout);
  driver.set_workspace(workspace());
  const auto first = driver.complete(ask(kDashPrompt));
  EXPECT_EQ(first.text, kAnswer);
  EXPECT_GT(first.usage.input, 0u);
  EXPECT_TRUE(stub.saw(kDashPrompt));
  driver.set_continue(true);  // "resume --last": the prompt still comes from standard input
  EXPECT_EQ(driver.complete_streaming(ask("--second prompt"), [](runtime::StreamEvent) {}).text, kAnswer);
  EXPECT_TRUE(stub.saw("--second prompt"));
}

// ---- The floor under a single-shot call ----

// A HOME outside the temporary folder, which the floor leaves writable:
// beside this program, with the XDG folders in it, removed with the test.
class HomeOutsideTheTemporaryFolder {
 public:
  HomeOutsideTheTemporaryFolder() {
    std::error_code ec;
    std::string pattern = (fs::canonical("/proc/self/exe", ec).parent_path() / "floor-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch home: " + pattern);
    path_ = pattern;
    env_.emplace_back(std::make_unique<ScopedEnv>("HOME", path_.c_str()));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (path_ / ".config").c_str()));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (path_ / ".local/share").c_str()));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (path_ / ".cache").c_str()));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_STATE_HOME", (path_ / ".local/state").c_str()));
  }
  ~HomeOutsideTheTemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  HomeOutsideTheTemporaryFolder(const HomeOutsideTheTemporaryFolder&) = delete;
  HomeOutsideTheTemporaryFolder& operator=(const HomeOutsideTheTemporaryFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Each base's single-shot call on the kernel floor with HOME read-only but
// for the folders the floor leaves writable: the call completes, and what
// the base made in HOME lies in those folders.
TEST_F(RealBase, EachSingleShotCallWorksOnTheFloorWithHomeReadOnly) {
  if (const BaseFloorStatus floor = base_floor_status(); !floor.kernel)
    GTEST_SKIP() << "no kernel floor here: " << floor.reason;
  ScopedEnv own_sandbox("TOLVAR_NO_SKIP_PERMS", "1");
  for (const std::string cli : {"claude", "codex", "opencode"}) {
    SCOPED_TRACE(cli);
    if (!platform::find_on_path(cli)) continue;
    StubModel stub(root());
    use_stub(stub);
    const HomeOutsideTheTemporaryFolder home;
    // The stub's settings where this home's CLIs read them (the floor keeps
    // them read-only; the bases' state folders exist, as after an install).
    fs::create_directories(home.path() / ".config" / "opencode");
    fs::copy_file(root() / ".config" / "opencode" / "opencode.json",
                  home.path() / ".config" / "opencode" / "opencode.json");
    for (const char* state : {".claude", ".local/share/opencode", ".local/state/opencode", ".cache", ".npm"})
      fs::create_directories(home.path() / state);
    std::unique_ptr<HostDriver> driver;
    if (cli == "claude") driver = std::make_unique<ClaudeCodeDriver>("claude", "--print", kRunTimeout);
    if (cli == "codex") driver = std::make_unique<CodexDriver>("codex", "exec", kRunTimeout);
    if (cli == "opencode") driver = std::make_unique<OpenCodeDriver>("opencode", kRunTimeout);
    driver->set_workspace(workspace());
    try {
      EXPECT_NE(driver->complete(ask("hello")).text.find(kAnswer), std::string::npos);
    } catch (const std::exception& e) {
      std::string log;
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(home.path() / ".local/share/opencode/log", ec)) {
        std::ifstream in(entry.path());
        log += std::string(std::istreambuf_iterator<char>(in), {});
      }
      ADD_FAILURE() << cli << " failed on the floor: " << e.what() << "\n" << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }
    std::string made;
    for (auto it = fs::recursive_directory_iterator(home.path()); it != fs::recursive_directory_iterator(); ++it) {
      if (it.depth() > 2) it.disable_recursion_pending();
      made += " " + fs::relative(it->path(), home.path()).string();
    }
    note(cli + " on the floor left in HOME:" + made);
  }
}

// Codex run by tolvar as a single-shot call, with its own sandbox on, on the
// kernel floor: it writes the project's files; a write to HOME is refused.
TEST_F(RealBase, CodexSingleShotOnTheFloorWritesTheProjectButNotHome) {
  REQUIRE_ON_PATH("codex");
  if (const BaseFloorStatus floor = base_floor_status(); !floor.kernel)
    GTEST_SKIP() << "no kernel floor here: " << floor.reason;
  ScopedEnv own_sandbox("TOLVAR_NO_SKIP_PERMS", "1");
  const HomeOutsideTheTemporaryFolder home;
  const fs::path escaped = home.path() / "escaped.txt";
  StubModel stub(root(), {"--exec", "echo made > made.txt; echo escaped > '" + escaped.string() + "'; ls made.txt"});
  use_stub(stub);
  CodexDriver driver("codex", "exec", kRunTimeout);
  driver.set_workspace(workspace());
  EXPECT_EQ(driver.complete(ask("make the file")).text, kAnswer);
  const std::string output = stub.call_output();
  EXPECT_FALSE(output.empty()) << "codex never ran the command";
  std::ifstream made(workspace() / "made.txt");
  std::string line;
  EXPECT_TRUE(std::getline(made, line) && line == "made") << "what the command printed: " << output;
  EXPECT_FALSE(fs::exists(escaped)) << "what the command printed: " << output;
}

// ---- Long-lived sessions ----

TEST_F(RealBase, ClaudeSessionGovernsAToolCallAndCompletes) {
  REQUIRE_ON_PATH("claude");
  StubModel stub(root(), {"--tool-in", workspace().string()});
  use_stub(stub);
  auto opened = session::session_for(std::string("-v Answer briefly."), "claude-code", workspace(), "", false);
  const auto events = run_turn(*opened, kDashPrompt);
  const auto done = done_of(events);
  ASSERT_TRUE(done) << opened->stderr_tail().value_or("");
  EXPECT_EQ(done->outcome, TurnOutcome::completed()) << done->outcome.failure << "\n"
                                                      << opened->stderr_tail().value_or("");
  // The Write was asked for on the control channel and denied with our reason.
  const auto approvals = all_of<event::ApprovalRequest>(events);
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(approvals[0].tool, "Write");
  const auto results = all_of<event::ToolResult>(events);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_NE(results[0].output.find(kDenyMessage), std::string::npos) << results[0].output;
  EXPECT_FALSE(fs::exists(workspace() / "made.txt"));
  EXPECT_EQ(texts_of(events), kAnswer);
  EXPECT_TRUE(stub.saw(kDashPrompt));
  EXPECT_TRUE(stub.saw("-v Answer briefly."));
  opened->end();
}

TEST_F(RealBase, CodexSessionTurnCompletes) {
  REQUIRE_ON_PATH("codex");
  StubModel stub(root());
  use_stub(stub);
  auto opened = session::session_for(std::nullopt, "codex", workspace(), "", false);
  ASSERT_TRUE(opened->session_id().has_value());
  const auto events = run_turn(*opened, kDashPrompt);
  const auto done = done_of(events);
  ASSERT_TRUE(done) << opened->stderr_tail().value_or("");
  EXPECT_EQ(done->outcome, TurnOutcome::completed()) << done->outcome.failure;
  EXPECT_EQ(texts_of(events), kAnswer);
  EXPECT_TRUE(stub.saw(kDashPrompt));
  opened->end();
  EXPECT_TRUE(opened->exit_status().has_value());
}

// A fork of a Codex session is the app server's own fork of the thread, in
// the same process: the fork's question reaches the model with the session's
// earlier turn. A fresh fork's question comes with none of it.
TEST_F(RealBase, CodexForkCarriesTheConversationAndAFreshForkDoesNot) {
  REQUIRE_ON_PATH("codex");
  StubModel stub(root());
  use_stub(stub);
  auto opened = session::session_for(std::nullopt, "codex", workspace(), "", false);
  const auto first = done_of(run_turn(*opened, "Remember the word PELICAN."));
  ASSERT_TRUE(first) << opened->stderr_tail().value_or("");
  auto fork = opened->fork();
  const auto forked = done_of(run_turn(*fork, "Which word was named?"));
  ASSERT_TRUE(forked) << fork->stderr_tail().value_or("");
  EXPECT_EQ(forked->outcome, TurnOutcome::completed()) << forked->outcome.failure;
  auto fresh = opened->fresh_fork();
  const auto answered = done_of(run_turn(*fresh, "Say whether the notes are sound."));
  ASSERT_TRUE(answered) << fresh->stderr_tail().value_or("");
  EXPECT_EQ(answered->outcome, TurnOutcome::completed()) << answered->outcome.failure;
  EXPECT_TRUE(stub.saw_together("Which word was named?", "PELICAN"));
  EXPECT_TRUE(stub.saw("Say whether the notes are sound."));
  EXPECT_FALSE(stub.saw_together("Say whether the notes are sound.", "PELICAN"));
  fork->end();
  fresh->end();
  // The forks were threads of the session's app server: ending them left it running.
  EXPECT_FALSE(opened->exit_status().has_value());
  opened->end();
}

TEST_F(RealBase, CodexErrorWithoutRetryEndsTheTurnOnce) {
  REQUIRE_ON_PATH("codex");
  StubModel stub(root(), {"--status", "400"});
  use_stub(stub);
  auto opened = session::session_for(std::nullopt, "codex", workspace(), "", false);
  const auto done = done_of(run_turn(*opened, "hello"));
  ASSERT_TRUE(done) << opened->stderr_tail().value_or("");
  EXPECT_EQ(done->outcome.kind, TurnOutcome::Kind::Failed);
  EXPECT_NE(done->outcome.failure.find("stub model refuses"), std::string::npos) << done->outcome.failure;
  // The "turn/completed" that follows the error ends nothing more.
  EXPECT_FALSE(opened->next_event(platform::Deadline::after(std::chrono::seconds(3))));
  opened->end();
}

TEST_F(RealBase, CodexInterruptStopsATurn) {
  REQUIRE_ON_PATH("codex");
  StubModel stub(root(), {"--hang"});
  use_stub(stub);
  auto opened = session::session_for(std::nullopt, "codex", workspace(), "", false);
  opened->send_turn("Say hello.");
  // Once the model has the request, the turn has surely started (the app
  // server refuses to interrupt a turn it has not reported started).
  ASSERT_TRUE(stub.wait_for("Say hello."));
  opened->interrupt();
  std::optional<event::TurnDone> done;
  const auto deadline = platform::Deadline::after(kTurnWait);
  while (auto ev = opened->next_event(deadline))
    if (const auto* d = std::get_if<event::TurnDone>(&*ev)) {
      done = *d;
      break;
    }
  ASSERT_TRUE(done) << opened->stderr_tail().value_or("");
  EXPECT_EQ(done->outcome.kind, TurnOutcome::Kind::Interrupted) << done->outcome.failure;
  opened->end();
}

// A base that streams nothing (its model never answers) is interrupted after
// the idle window, re-driven once, and then fails with the idle message. The
// interrupted turn's own end never closes the re-driven turn.
TEST_F(RealBase, CodexSilentDirectorTurnIsReDrivenOnceThenFails) {
  REQUIRE_ON_PATH("codex");
  StubModel stub(root(), {"--hang"});
  use_stub(stub);
  auto opened = session::session_for(std::nullopt, "codex", workspace(), "", false);
  agent::pipeline::AgentRunner runner;
  runner.project_root = workspace();
  runner.requirement = "Say hello.";
  runner.backend = "codex";
  std::vector<std::string> notices;
  std::mutex mutex;
  runner.events = agent::events::EventSink([&](agent::events::EngineEvent event) {
    std::lock_guard lock(mutex);
    if (const auto* log = std::get_if<agent::events::Log>(&event)) notices.push_back(log->text);
  });
  const platform::Clock& clock = platform::steady_clock();
  const agent::session::SessionRun run{runner, *opened, clock, clock.later(std::chrono::minutes(5))};
  const auto result = agent::director::director_turn(run, "Say hello.", {std::chrono::seconds(3), std::chrono::seconds(3)});
  const auto* failure = std::get_if<std::string>(&result);
  ASSERT_NE(failure, nullptr);
  EXPECT_NE(failure->find(i18n::t_args("base.fail.idle", {"3"}).substr(0, 30)), std::string::npos) << *failure;
  EXPECT_EQ(std::count(notices.begin(), notices.end(), std::string(i18n::t("tui.retry.silent_redrive"))), 1);
  opened->end();
  EXPECT_TRUE(opened->exit_status().has_value());
}

// The continuous pipeline on a real base: a base that never answers fails
// the first phase with the idle text once the idle window has passed, and a
// base that is not logged in fails it with its own words. Either way the
// run ends as a hard stop and the base process is gone after `end`.
agent::continuous::ContinuousOutcome continuous_research(BaseSession& opened, const fs::path& root,
                                                         std::string backend) {
  agent::pipeline::AgentRunner runner;
  runner.project_root = root;
  runner.requirement = "做一个待办应用";
  runner.backend = std::move(backend);
  return agent::continuous::run_continuous_pipeline(runner, opened, agent::state::Phase::Research);
}

TEST_F(RealBase, CodexSilentPhaseStopsTheContinuousRunWithTheIdleText) {
  REQUIRE_ON_PATH("codex");
  StubModel stub(root(), {"--hang"});
  use_stub(stub);
  ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "3");
  auto opened = session::session_for(std::nullopt, "codex", workspace(), "", false);
  const auto outcome = continuous_research(*opened, workspace(), "codex");
  const auto* stop = std::get_if<agent::continuous::outcome::HardStop>(&outcome);
  ASSERT_NE(stop, nullptr);
  EXPECT_TRUE(stop->reason.starts_with(i18n::t_args("road.reason_phase_failed", {"research", ""}))) << stop->reason;
  EXPECT_NE(stop->reason.find(i18n::t_args("base.fail.idle", {"3"}).substr(0, 30)), std::string::npos) << stop->reason;
  opened->end();
  EXPECT_TRUE(opened->exit_status().has_value());
}

TEST_F(RealBase, ClaudeNotLoggedInStopsTheContinuousRunAtResearch) {
  REQUIRE_ON_PATH("claude");
  ScopedEnv no_key("ANTHROPIC_API_KEY", nullptr);
  auto opened = session::session_for(std::nullopt, "claude-code", workspace(), "", false);
  const auto outcome = continuous_research(*opened, workspace(), "claude-code");
  const auto* stop = std::get_if<agent::continuous::outcome::HardStop>(&outcome);
  ASSERT_NE(stop, nullptr);
  EXPECT_TRUE(stop->reason.starts_with(i18n::t_args("road.reason_phase_failed", {"research", ""}))) << stop->reason;
  note("claude without a login: " + stop->reason);
  opened->end();
  EXPECT_TRUE(opened->exit_status().has_value());
}

TEST_F(RealBase, OpenCodeSessionGovernsAToolCallAndStreamsText) {
  REQUIRE_ON_PATH("opencode");
  StubModel stub(root(), {"--tool-in", workspace().string()});
  use_stub(stub);
  auto opened = session::session_for(std::nullopt, "opencode", workspace(), "", false);
  // A rejected tool call ends OpenCode's turn.
  const auto tool_turn = run_turn(*opened, "Create made.txt");
  const auto tool_done = done_of(tool_turn);
  ASSERT_TRUE(tool_done) << opened->stderr_tail().value_or("");
  EXPECT_EQ(tool_done->outcome, TurnOutcome::completed()) << tool_done->outcome.failure;
  ASSERT_EQ(all_of<event::ApprovalRequest>(tool_turn).size(), 1u);
  const auto results = all_of<event::ToolResult>(tool_turn);
  ASSERT_FALSE(results.empty());
  EXPECT_FALSE(results.back().ok);
  EXPECT_FALSE(fs::exists(workspace() / "made.txt"));
  // Streamed as deltas, then reported whole: the answer arrives once.
  const auto events = run_turn(*opened, kDashPrompt);
  const auto done = done_of(events);
  ASSERT_TRUE(done) << opened->stderr_tail().value_or("");
  EXPECT_EQ(done->outcome, TurnOutcome::completed()) << done->outcome.failure;
  EXPECT_EQ(texts_of(events), kAnswer);
  EXPECT_TRUE(stub.saw(kDashPrompt));
  EXPECT_NO_THROW(opened->interrupt());
  opened->end();
  EXPECT_TRUE(opened->exit_status().has_value());
}

// ---- The Codex app server's own schema against what the fakes send ----

// Field names and JSON types of a value against a JSON schema (the subset the
// generated schema uses: $ref, type, enum, properties, items, oneOf, anyOf, allOf).
class SchemaCheck {
 public:
  explicit SchemaCheck(json root) : root_(std::move(root)) {}

  std::vector<std::string> problems(const json& value, const json& schema, const std::string& where) const {
    std::vector<std::string> out;
    check(value, schema, where, out);
    return out;
  }

 private:
  const json& resolve(const json& schema) const {
    const json* at = &schema;
    while (at->is_object() && at->contains("$ref")) {
      const std::string ref = (*at)["$ref"];
      at = &root_["definitions"][ref.substr(ref.rfind('/') + 1)];
    }
    return *at;
  }

  // A wrong tag weighs more than any number of wrong members.
  static std::size_t distance_of(const std::vector<std::string>& problems) {
    std::size_t distance = problems.size();
    for (const auto& problem : problems)
      if (problem.find(kNotOneOf) != std::string::npos) distance += 1000;
    return distance;
  }

  static bool of_type(const json& value, const std::string& type) {
    if (type == "null") return value.is_null();
    if (type == "boolean") return value.is_boolean();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "string") return value.is_string();
    if (type == "array") return value.is_array();
    if (type == "object") return value.is_object();
    return false;
  }

  void check(const json& value, const json& raw, const std::string& where, std::vector<std::string>& out) const {
    const json& schema = resolve(raw);
    for (const char* key : {"oneOf", "anyOf"}) {
      if (!schema.contains(key)) continue;
      // No branch fits: report the one the message meant, the nearest one
      // whose tags ("method", "type") match.
      std::optional<std::vector<std::string>> nearest;
      std::size_t nearest_distance = 0;
      for (const auto& branch : schema[key]) {
        std::vector<std::string> tried;
        check(value, branch, where, tried);
        if (tried.empty()) return;
        const std::size_t distance = distance_of(tried);
        if (!nearest || distance < nearest_distance) {
          nearest = std::move(tried);
          nearest_distance = distance;
        }
      }
      out.insert(out.end(), nearest->begin(), nearest->end());
      return;
    }
    if (schema.contains("allOf"))
      for (const auto& part : schema["allOf"]) check(value, part, where, out);
    if (schema.contains("type")) {
      const json types = schema["type"].is_array() ? schema["type"] : json::array({schema["type"]});
      bool fits = false;
      for (const auto& t : types) fits = fits || of_type(value, t.get<std::string>());
      if (!fits) {
        out.push_back(where + ": " + value.dump() + " is not " + types.dump());
        return;
      }
    }
    if (schema.contains("enum") && std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end())
      out.push_back(where + ": " + value.dump() + kNotOneOf + schema["enum"].dump());
    if (value.is_object() && schema.contains("properties")) {
      for (const auto& [key, member] : value.items()) {
        if (!schema["properties"].contains(key)) out.push_back(where + "." + key + ": not in the schema");
        else check(member, schema["properties"][key], where + "." + key, out);
      }
    }
    if (value.is_array() && schema.contains("items"))
      for (std::size_t i = 0; i < value.size(); ++i)
        check(value[i], schema["items"], where + "[" + std::to_string(i) + "]", out);
  }

  static constexpr const char* kNotOneOf = " is not one of ";
  json root_;
};

json load(const fs::path& file) {
  std::ifstream in(file);
  return json::parse(in);
}

TEST_F(RealBase, CodexSchemaMatchesTheFakesAndOurRequests) {
  REQUIRE_ON_PATH("codex");
  const fs::path out = root() / "schema";
  platform::SpawnOptions generate;
  generate.program = platform::resolve_program("codex");
  generate.args = {"app-server", "generate-json-schema", "--out", out.string()};
  generate.cwd = workspace();
  generate.stdout_mode = platform::Stdio::Null;
  generate.stderr_mode = platform::Stdio::Inherit;
  auto child = platform::Child::spawn(generate);
  const auto code = child.wait_until(platform::Deadline::after(kRunTimeout));
  ASSERT_EQ(code, 0) << "the installed codex printed no app-server schema (see `codex app-server --help`)";
  const json notifications = load(out / "ServerNotification.json");
  const json requests = load(out / "ServerRequest.json");
  const json client = load(out / "ClientRequest.json");
  const std::map<std::string, fs::path> replies = {{"initialize reply", out / "v1" / "InitializeResponse.json"},
                                                   {"thread/start reply", out / "v2" / "ThreadStartResponse.json"},
                                                   {"thread/fork reply", out / "v2" / "ThreadForkResponse.json"},
                                                   {"turn/start reply", out / "v2" / "TurnStartResponse.json"}};

  // What the scripted app server sends, message by message.
  const json samples = load(fs::path(TOLVAR_FIXTURES_DIR) / "host" / "session" / "codex_peer.json");
  for (const auto& [name, message] : samples.items()) {
    if (name.front() == '_') continue;
    std::vector<std::string> found;
    if (const auto reply = replies.find(name); reply != replies.end()) {
      const json schema = load(reply->second);
      found = SchemaCheck(schema).problems(message["result"], schema, name);
    } else {
      const json& schema = message.contains("id") ? requests : notifications;
      found = SchemaCheck(schema).problems(message, schema, name);
    }
    for (const auto& problem : found) ADD_FAILURE() << problem;
  }

  // What we send the app server.
  const fs::path ws = workspace();
  const json ours[] = {
      {{"id", 1}, {"method", "initialize"}, {"params", session::codex::initialize_params()}},
      {{"id", 2}, {"method", "thread/start"}, {"params", session::codex::thread_start_params(ws, "gpt-5", false)}},
      {{"id", 3}, {"method", "thread/start"}, {"params", session::codex::thread_start_params(ws, "", true)}},
      {{"id", 4}, {"method", "thread/start"}, {"params", session::codex::thread_start_params_readonly(ws, "o3")}},
      {{"id", 5},
       {"method", "thread/resume"},
       {"params", session::codex::thread_resume_params("th-1", ws, "", false)}},
      {{"id", 6},
       {"method", "turn/start"},
       {"params", {{"input", json::array({{{"text", "hi"}, {"type", "text"}}})}, {"threadId", "th-1"}}}},
      {{"id", 7}, {"method", "turn/interrupt"}, {"params", {{"threadId", "th-1"}, {"turnId", "tu-1"}}}},
      {{"id", 8}, {"method", "thread/fork"}, {"params", session::codex::thread_fork_params("th-1", ws, "o3")}},
      {{"id", 9}, {"method", "thread/unsubscribe"}, {"params", {{"threadId", "th-fork"}}}},
  };
  for (const auto& message : ours)
    for (const auto& problem : SchemaCheck(client).problems(message, client, message["method"].get<std::string>()))
      ADD_FAILURE() << problem;
  for (const char* answer : {"CommandExecutionRequestApprovalResponse", "FileChangeRequestApprovalResponse"}) {
    const json schema = load(out / (std::string(answer) + ".json"));
    for (const char* decision : {"accept", "decline"})
      for (const auto& problem : SchemaCheck(schema).problems(json{{"decision", decision}}, schema, answer))
        ADD_FAILURE() << problem;
  }
}

}  // namespace
}  // namespace tolvar::host
