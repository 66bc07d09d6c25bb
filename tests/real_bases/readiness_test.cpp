// The readiness check a run makes before its first turn, on the real CLIs
// with a fresh, empty home: each says in its own words that it is not logged
// in; a model endpoint that refuses every connection ends at the bound with
// the base's own retry notice.

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "host/factory.hpp"
#include "host/readiness.hpp"
#include "real_base.hpp"

namespace tolvar::host::real_bases {
namespace {

constexpr auto kBound = std::chrono::seconds(20);

ReadinessOutcome ready(const std::string& id) {
  const std::unique_ptr<HostDriver> driver = driver_for(id);
  if (!driver) throw std::runtime_error("no driver for " + id);
  return check_readiness(*driver, driver->probe_auth(), kBound);
}

TEST_F(RealBase, ABaseThatIsNotLoggedInSaysSoInItsOwnWords) {
  // No login by the environment either, whatever the runner was given.
  const ScopedEnv no_anthropic("ANTHROPIC_API_KEY", nullptr);
  const ScopedEnv no_openai("OPENAI_API_KEY", nullptr);
  const struct {
    const char* program;
    const char* id;
    const char* words;
  } cases[] = {{"codex", "codex", "Not logged in. Run `codex login`"},
               {"claude", "claude-code", "Not logged in"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    if (!platform::find_on_path(c.program)) {
      note(std::string(c.program) + " is not on PATH: its readiness case is skipped");
      continue;
    }
    const ReadinessOutcome outcome = ready(c.id);
    note(std::string(c.program) + " said: " + outcome.words);
    // On a loaded machine the status command may outlive its time-out; the
    // short call then decides all the same.
    if (outcome.auth == AuthStatus::NoAnswer) note(std::string(c.program) + "'s login status gave no answer in time");
    else EXPECT_EQ(outcome.auth, AuthStatus::NotLoggedIn);
    EXPECT_EQ(outcome.state, Readiness::Refused);
    EXPECT_NE(outcome.words.find(c.words), std::string::npos) << outcome.words;
  }
}

TEST_F(RealBase, CodexOnAnEndpointThatRefusesEndsAtTheBoundWithItsRetryNotice) {
  REQUIRE_ON_PATH("codex");
  // A provider that needs no login, on a port nothing listens on.
  std::ofstream(root() / "codex-home" / "config.toml")
      << "model_provider = \"stub\"\nmodel = \"gpt-5\"\n[model_providers.stub]\nname = \"stub\"\n"
      << "base_url = \"http://127.0.0.1:9/v1\"\nwire_api = \"responses\"\n";
  const ReadinessOutcome outcome = ready("codex");
  note("codex said: " + outcome.words);
  EXPECT_EQ(outcome.state, Readiness::NoAnswer);
  EXPECT_NE(outcome.words.find("Reconnecting"), std::string::npos) << outcome.words;
}

// OpenCode with no credential and its model on a port nothing listens on
// retries without a word on its output and says why only in its log: the
// bound ends the call with those words.
TEST_F(RealBase, OpenCodeOnAnEndpointThatRefusesEndsAtTheBoundInItsOwnWords) {
  REQUIRE_ON_PATH("opencode");
  const fs::path config = root() / ".config" / "opencode";
  fs::create_directories(config);
  std::ofstream(config / "opencode.json")
      << R"({"provider": {"stub": {"npm": "@ai-sdk/openai-compatible", "name": "stub",)"
      << R"( "options": {"baseURL": "http://127.0.0.1:9/v1", "apiKey": "stub"}, "models": {"m": {"name": "m"}}}},)"
      << R"( "model": "stub/m", "share": "disabled", "autoupdate": false})";
  const auto started = std::chrono::steady_clock::now();
  const ReadinessOutcome outcome = ready("opencode");
  note("opencode said: " + outcome.words);
  EXPECT_NE(outcome.auth, AuthStatus::LoggedIn);
  EXPECT_EQ(outcome.state, Readiness::NoAnswer);
  EXPECT_NE(outcome.words.find("stub/m: stream error"), std::string::npos) << outcome.words;
  EXPECT_NE(outcome.words.find("ECONNREFUSED"), std::string::npos) << outcome.words;
  // The status command's own time-out and the call's bound, with room for the kill.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kBound + std::chrono::seconds(10));
}

}  // namespace
}  // namespace tolvar::host::real_bases
