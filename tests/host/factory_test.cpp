#include "host/factory.hpp"
#include "host/session/codex_settings.hpp"

#include <gtest/gtest.h>

#include "fake_base.hpp"
#include "host/claude.hpp"
#include "host/codex.hpp"
#include "host/opencode.hpp"

namespace tolvar::host {
namespace {

using nlohmann::json;
using testing::FakeBase;
using testing::ScopedEnv;

TEST(WorkerTimeout, ParsesExactly) {
  const struct {
    const char* value;
    std::uint64_t secs;
  } cases[] = {{"+45", 45}, {"45s", 600}, {" 45", 600}, {"-5", 600}, {"", 600}, {"99999999999999999999", 600},
               {"0", 0}, {nullptr, 600}};
  for (const auto& c : cases) {
    ScopedEnv t("TOLVAR_WORKER_TIMEOUT", c.value);
    EXPECT_EQ(worker_timeout(), c.secs) << (c.value ? c.value : "unset");
  }
}

TEST(DriverFor, KnownIdsOnly) {
  for (const char* id : {"Codex", "claude", "", "offline"}) EXPECT_EQ(driver_for(id), nullptr) << id;
  EXPECT_EQ(driver_for("codex")->id(), "codex");
  EXPECT_EQ(driver_for("claude-code")->id(), "claude-code");
  EXPECT_EQ(driver_for("opencode")->id(), "opencode");
}

TEST(DriverFor, EnvironmentOverrides) {
  ScopedEnv bin("TOLVAR_CODEX_BIN", "/opt/codex");
  ScopedEnv sub("TOLVAR_CODEX_EXEC_SUBCMD", "");
  ScopedEnv oc("TOLVAR_OPENCODE_BIN", nullptr);
  ScopedEnv flag("TOLVAR_CLAUDE_PRINT_FLAG", "-p");
  ScopedEnv timeout("TOLVAR_WORKER_TIMEOUT", "+45");
  const auto codex = driver_for("codex");
  const auto& c = dynamic_cast<const CodexDriver&>(*codex);
  EXPECT_EQ(c.settings().binary, "/opt/codex");
  EXPECT_EQ(c.exec_subcommand(), "");
  EXPECT_EQ(c.settings().timeout, std::chrono::seconds(45));
  EXPECT_FALSE(c.settings().workspace);
  EXPECT_EQ(dynamic_cast<const OpenCodeDriver&>(*driver_for("opencode")).settings().binary, "opencode");
  EXPECT_EQ(dynamic_cast<const ClaudeCodeDriver&>(*driver_for("claude-code")).print_flag(), "-p");
}

// A variable set but blank names no program: the default one runs.
TEST(DriverFor, BlankProgramVariablesReadAsUnset) {
  ScopedEnv codex_bin("TOLVAR_CODEX_BIN", "  ");
  ScopedEnv opencode_bin("TOLVAR_OPENCODE_BIN", "");
  EXPECT_EQ(dynamic_cast<const CodexDriver&>(*driver_for("codex")).settings().binary, "codex");
  EXPECT_EQ(dynamic_cast<const OpenCodeDriver&>(*driver_for("opencode")).settings().binary, "opencode");
  EXPECT_EQ(session::codex::codex_bin(), "codex");
}

// Blanks around a program path are dropped: " /path/codex" finds the base.
TEST(DriverFor, ProgramVariablesAreTrimmed) {
  FakeBase fake;
  fake.steps(json{{"--version", json::array({{{"out", "codex-cli 0.177.3"}}})},
                  {"login", json::array({{{"out", "Logged in using an API key"}}})}});
  const std::string padded = "  " + testing::fake_bin("codex") + " \t";
  ScopedEnv codex_bin("TOLVAR_CODEX_BIN", padded.c_str());
  ScopedEnv opencode_bin("TOLVAR_OPENCODE_BIN", padded.c_str());
  ScopedEnv api_key("OPENAI_API_KEY", nullptr);
  ScopedEnv codex_home("CODEX_HOME", fake.dir().c_str());
  const auto codex = driver_for("codex");
  EXPECT_EQ(dynamic_cast<const CodexDriver&>(*codex).settings().binary, testing::fake_bin("codex"));
  EXPECT_EQ(dynamic_cast<const OpenCodeDriver&>(*driver_for("opencode")).settings().binary, testing::fake_bin("codex"));
  EXPECT_EQ(session::codex::codex_bin(), testing::fake_bin("codex"));
  EXPECT_EQ(codex->probe(), (ProbeOutcome{ProbeOutcome::Installed{"codex-cli 0.177.3", AuthStatus::LoggedIn}}));
}

TEST(BuildBrain, OfflineWithoutABase) {
  const auto brain = build_brain(std::nullopt, true, "sid", "/tmp");
  EXPECT_TRUE(brain->is_offline());
  const auto r = brain->complete({});
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.provider, "offline");
}

TEST(BuildBrain, UnknownBackendIsAnError) {
  try {
    build_brain("gemini", false, std::nullopt, "/tmp");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "unknown backend `gemini`");
  }
}

TEST(BuildBrain, AppliesConversationSettingsToTheDriver) {
  // The program name "claude" resolves through TOLVAR_CLAUDE_BIN at every
  // start, whenever the once-per-process program text was taken.
  ScopedEnv bin("TOLVAR_CLAUDE_BIN", testing::fake_bin("claude"));
  FakeBase fake;
  fake.steps(json::array({{{"replay", "claude-result.json"}}}));
  const auto brain = build_brain("claude-code", true, "sid-9", fake.dir());
  EXPECT_FALSE(brain->is_offline());
  EXPECT_EQ(brain->complete({}).text, "Plan: three steps.");
  const auto start = fake.starts().at(0);
  const auto argv = testing::argv_of(start);
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--resume"), argv.end());
  EXPECT_NE(std::find(argv.begin(), argv.end(), "sid-9"), argv.end());
  EXPECT_EQ(std::filesystem::canonical(start["cwd"].get<std::string>()), std::filesystem::canonical(fake.dir()));
  // A side request's clone starts a new conversation in the same workspace.
  const auto clone = brain->boxed_clone();
  clone->complete({});
  const auto again = testing::argv_of(fake.starts().at(1));
  EXPECT_EQ(std::find(again.begin(), again.end(), "--resume"), again.end());
  EXPECT_EQ(std::filesystem::canonical(fake.starts().at(1)["cwd"].get<std::string>()),
            std::filesystem::canonical(fake.dir()));
}

}  // namespace
}  // namespace tolvar::host
