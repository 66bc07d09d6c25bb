// The real CLIs accept the command lines the single-shot drivers build: no
// permission bypass by default, the call governed (Claude Code's hook from
// "--settings", Codex's own sandbox, OpenCode's permissions from its
// configuration variable), read-only calls unable to write, and a "/goal"
// past Claude Code's limit still answered. Run through run.sh.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "host/claude.hpp"
#include "host/codex.hpp"
#include "host/driver_common.hpp"
#include "host/opencode.hpp"
#include "host/prompt.hpp"
#include "real_base.hpp"

namespace tolvar::host::real_bases {
namespace {

runtime::CompletionRequest request_of(const std::string& prompt, bool read_only = false) {
  runtime::CompletionRequest request;
  request.messages = {{"user", prompt}};
  request.read_only = read_only;
  return request;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A stand-in for tolvar's hook program: records each check it is called for
// (its first two words, then the payload) and answers `answer` on stdout.
class RecordingHook {
 public:
  RecordingHook(const fs::path& dir, const std::string& answer) : program_(dir / "hook-bin" / "tolvar"), log_(dir / "hook.log") {
    fs::create_directories(program_.parent_path());
    std::ofstream(program_) << "#!/bin/sh\n"
                            << "{ printf '%s %s\\n' \"$1\" \"$2\"; cat; printf '\\n'; } >> '" << log_.string() << "'\n"
                            << "printf '%s' '" << answer << "'\n";
    ::chmod(program_.c_str(), 0755);
    saved_ = hook_program();
    set_hook_program(program_);
  }
  ~RecordingHook() { set_hook_program(saved_); }
  std::string log() const { return read_text(log_); }

 private:
  fs::path program_;
  fs::path log_;
  std::optional<fs::path> saved_;
};

constexpr const char* kDenyAnswer =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"governance says no"}})";

TEST_F(RealBase, ClaudeGovernedCallRunsItsToolsThroughOurHook) {
  REQUIRE_ON_PATH("claude");
  ScopedEnv bypass("TOLVAR_SKIP_PERMS", nullptr);
  StubModel stub(root(), {"--tool-in", workspace().string()});
  use_stub(stub);
  const RecordingHook hook(root(), "");
  ClaudeCodeDriver driver("claude", "--print", kRunTimeout);
  driver.set_workspace(workspace());
  EXPECT_EQ(driver.complete(request_of("write the file")).text, kAnswer);
  // Accepted as this user (root included): the write went through, after our check.
  EXPECT_EQ(read_text(workspace() / "made.txt"), "made\n");
  EXPECT_NE(hook.log().find("hook pre-write"), std::string::npos) << hook.log();
  EXPECT_NE(hook.log().find("made.txt"), std::string::npos) << hook.log();
  EXPECT_NE(hook.log().find("hook tool-audit"), std::string::npos) << hook.log();
  if (running_as_root()) note("claude accepted the governed single-shot command line as root");
}

TEST_F(RealBase, ClaudeGovernedCallIsRefusedWhatOurHookDenies) {
  REQUIRE_ON_PATH("claude");
  ScopedEnv bypass("TOLVAR_SKIP_PERMS", nullptr);
  StubModel stub(root(), {"--tool-in", workspace().string()});
  use_stub(stub);
  const RecordingHook hook(root(), kDenyAnswer);
  ClaudeCodeDriver driver("claude", "--print", kRunTimeout);
  driver.set_workspace(workspace());
  EXPECT_EQ(driver.complete_streaming(request_of("write the file"), [](runtime::StreamEvent) {}).text, kAnswer);
  EXPECT_FALSE(fs::exists(workspace() / "made.txt"));
  EXPECT_NE(hook.log().find("hook pre-write"), std::string::npos) << hook.log();
  EXPECT_TRUE(stub.saw("governance says no"));
}

TEST_F(RealBase, ClaudeReadOnlyCallHasNoToolThatWrites) {
  REQUIRE_ON_PATH("claude");
  StubModel stub(root(), {"--tool-in", workspace().string()});
  use_stub(stub);
  const RecordingHook hook(root(), "");
  ClaudeCodeDriver driver("claude", "--print", kRunTimeout);
  driver.set_workspace(workspace());
  EXPECT_EQ(driver.complete(request_of("which words?", true)).text, kAnswer);
  EXPECT_FALSE(fs::exists(workspace() / "made.txt"));
  EXPECT_EQ(hook.log(), "");
}

TEST_F(RealBase, ClaudeGoalPastTheLimitIsStillAnswered) {
  REQUIRE_ON_PATH("claude");
  StubModel stub(root());
  use_stub(stub);
  ClaudeCodeDriver driver("claude", "--print", kRunTimeout);
  driver.set_workspace(workspace());
  const std::string brief(kGoalConditionLimit + 500, 'b');
  EXPECT_EQ(driver.complete(request_of("/goal " + brief)).text, kAnswer);
  EXPECT_TRUE(stub.saw(brief));
}

// A call the CLI refuses is reported in its own words, never as an empty
// answer that would read as "offline".
TEST_F(RealBase, ClaudeSingleShotWithoutALoginFailsInItsOwnWords) {
  REQUIRE_ON_PATH("claude");
  ScopedEnv no_key("ANTHROPIC_API_KEY", nullptr);
  ClaudeCodeDriver driver("claude", "--print", kRunTimeout);
  driver.set_workspace(workspace());
  for (const bool streaming : {false, true}) {
    try {
      const auto reply = streaming ? driver.complete_streaming(request_of("hello"), [](runtime::StreamEvent) {})
                                   : driver.complete(request_of("hello"));
      ADD_FAILURE() << "answered without a login: " << reply.text;
    } catch (const runtime::RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find("/login"), std::string::npos) << e.what();
      if (!streaming) note("claude single-shot without a login: " + std::string(e.what()));
    }
  }
}

TEST_F(RealBase, CodexRunsInItsOwnSandboxForBothCallKinds) {
  REQUIRE_ON_PATH("codex");
  ScopedEnv bypass("TOLVAR_SKIP_PERMS", nullptr);
  StubModel stub(root());
  use_stub(stub);
  CodexDriver driver("codex", "exec", kRunTimeout);
  driver.set_workspace(workspace());
  EXPECT_EQ(driver.complete(request_of("workspace-write call")).text, kAnswer);
  EXPECT_EQ(driver.complete(request_of("read-only call", true)).text, kAnswer);
  EXPECT_TRUE(stub.saw("workspace-write call"));
  EXPECT_TRUE(stub.saw("read-only call"));
}

TEST_F(RealBase, OpenCodeTakesItsPermissionsFromTheConfigurationVariable) {
  REQUIRE_ON_PATH("opencode");
  ScopedEnv bypass("TOLVAR_SKIP_PERMS", nullptr);
  StubModel stub(root(), {"--tool-in", workspace().string()});
  use_stub(stub);
  OpenCodeDriver driver("opencode", kRunTimeout);
  driver.set_workspace(workspace());
  EXPECT_NE(driver.complete(request_of("which words?", true)).text.find(kAnswer), std::string::npos);
  EXPECT_FALSE(fs::exists(workspace() / "made.txt"));
  EXPECT_NE(driver.complete(request_of("write the file")).text.find(kAnswer), std::string::npos);
  // OpenCode answers a refused call with the rule that refused it.
  EXPECT_EQ(read_text(workspace() / "made.txt"), "made\n") << stub.tool_results();
}

}  // namespace
}  // namespace tolvar::host::real_bases
