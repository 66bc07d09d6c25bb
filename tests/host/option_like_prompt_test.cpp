// A prompt that looks like an option reaches the base as a prompt. The fakes
// read their command lines as the real CLIs do: Claude Code answers
// "-v flag is broken" with its version and exit 0, OpenCode refuses the run.

#include <gtest/gtest.h>

#include "fake_base.hpp"
#include "host/claude.hpp"
#include "host/opencode.hpp"

namespace tolvar::host {
namespace {

using nlohmann::json;
using testing::FakeBase;
using testing::ScopedEnv;
using testing::ask;
using testing::fake_bin;

constexpr const char* kPrompts[] = {"-v flag is broken", "-h is ignored", "--help me", "- item list", "-"};

struct AnsweringBase {
  const char* name;
  std::function<std::unique_ptr<HostDriver>()> make;
  json answer;  // the script of a run that answers "done"
};

std::vector<AnsweringBase> answering_bases() {
  return {
      {"claude",
       [] { return std::make_unique<ClaudeCodeDriver>(fake_bin("claude"), "--print", std::chrono::seconds(120)); },
       json::array({{{"out", R"({"type":"result","subtype":"success","is_error":false,"result":"done"})"}}})},
      {"opencode", [] { return std::make_unique<OpenCodeDriver>(fake_bin("opencode"), std::chrono::seconds(120)); },
       json::array({{{"out", "done"}}})},
  };
}

TEST(OptionLikePrompt, ReachesEveryBaseAfterTheEndOfOptions) {
  ScopedEnv perms("TOLVAR_NO_SKIP_PERMS", nullptr);
  for (const auto& base : answering_bases()) {
    for (const char* prompt : kPrompts) {
      for (const bool streaming : {false, true}) {
        FakeBase fake;
        fake.steps(base.answer);
        auto driver = base.make();
        driver->set_workspace(fake.dir());
        const auto request = ask("", prompt);
        const auto response = streaming ? driver->complete_streaming(request, [](runtime::StreamEvent) {})
                                        : driver->complete(request);
        const std::string where = std::string(base.name) + (streaming ? " streaming " : " ") + prompt;
        EXPECT_EQ(response.text, "done") << where;
        const auto starts = fake.starts();
        ASSERT_EQ(starts.size(), 1u) << where;  // no second run after a misread first one
        const auto argv = testing::argv_of(starts[0]);
        ASSERT_GE(argv.size(), 2u) << where;
        EXPECT_EQ(argv[argv.size() - 2], "--") << where;
        EXPECT_EQ(argv.back(), prompt) << where;
      }
    }
  }
}

TEST(OptionLikePrompt, APromptOnStandardInputNeedsNoEndOfOptions) {
  ScopedEnv budget("TOLVAR_CMDLINE_BUDGET", "100");
  FakeBase fake;
  fake.steps(json::array({{{"out", "done"}}}));
  OpenCodeDriver driver(fake_bin("opencode"), std::chrono::seconds(120));
  const std::string prompt = "-v " + std::string(200, 'x');
  EXPECT_EQ(driver.complete(ask("", prompt)).text, "done");
  const auto start = fake.starts().at(0);
  EXPECT_EQ(start["stdin"], prompt);
  for (const auto& word : testing::argv_of(start)) EXPECT_NE(word, "--");
}

}  // namespace
}  // namespace tolvar::host
