// The fake bases choose their answer by what the prompt says and can write
// files as the base would; each driver reads that answer, and sees the write
// as the base's tool call, in its own CLI's single-shot protocol.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "fake_base.hpp"
#include "host/claude.hpp"
#include "host/codex.hpp"
#include "host/opencode.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::host {
namespace {

using nlohmann::json;
using runtime::StreamEvent;
using testing::FakeBase;
using testing::ScopedEnv;
using testing::ask;
using testing::fake_bin;

struct Base {
  const char* name;
  std::function<std::unique_ptr<HostDriver>()> make;
};

constexpr std::chrono::seconds kTimeout(20);

std::vector<Base> bases() {
  return {
      {"claude", [] { return std::make_unique<ClaudeCodeDriver>(fake_bin("claude"), "--print", kTimeout); }},
      {"codex", [] { return std::make_unique<CodexDriver>(fake_bin("codex"), "exec", kTimeout); }},
      {"opencode", [] { return std::make_unique<OpenCodeDriver>(fake_bin("opencode"), kTimeout); }},
  };
}

const json kRules = json::array({
    {{"prompt", "Write the PRD"},
     {"steps", json::array({{{"write", "output/demo-prd.md"}, {"content", "# PRD\n"}}, {{"reply", "PRD written"}}})}},
    {{"prompt", "review"}, {"steps", json::array({{{"reply", "looks fine"}}})}},
});

// The rule indices the fake recorded, in order.
std::vector<int> rules_taken(const FakeBase& fake) {
  std::vector<int> out;
  for (const auto& r : fake.records())
    if (r["event"] == "rule") out.push_back(r["index"].get<int>());
  return out;
}

class PromptRules : public ::testing::TestWithParam<Base> {
 protected:
  PromptRules() : rules_("FAKE_BASE_RULES", kRules.dump().c_str()), perms_("TOLVAR_NO_SKIP_PERMS", nullptr) {
    driver_ = GetParam().make();
    driver_->set_workspace(fake_.dir());
  }
  std::filesystem::path written() const { return fake_.dir() / "output" / "demo-prd.md"; }

  FakeBase fake_;
  ScopedEnv rules_;
  ScopedEnv perms_;
  std::unique_ptr<HostDriver> driver_;
};

TEST_P(PromptRules, ThePromptChoosesTheReplyAndTheWrite) {
  fake_.steps(json::array({{{"out", "unscripted"}}}));
  const auto reply = driver_->complete(ask("", "Please Write the PRD for a todo app"));
  EXPECT_NE(reply.text.find("PRD written"), std::string::npos) << reply.text;
  if (std::string(GetParam().name) != "opencode") {
    EXPECT_EQ(reply.text, "PRD written");
  }
  EXPECT_EQ(test_support::read_file(written()), "# PRD\n");

  std::filesystem::remove(written());
  EXPECT_EQ(driver_->complete(ask("", "Now review the code")).text.find("looks fine"), 0u);
  EXPECT_FALSE(std::filesystem::exists(written()));
  // No rule matches: the plain script answers.
  EXPECT_EQ(driver_->complete(ask("", "something else")).text.find("unscripted"), 0u);
  EXPECT_EQ(rules_taken(fake_), (std::vector<int>{0, 1}));
}

TEST_P(PromptRules, StreamingShowsTheWriteAsAToolCall) {
  std::vector<StreamEvent> events;
  const auto reply = driver_->complete_streaming(ask("", "Write the PRD"),
                                                 [&](StreamEvent e) { events.push_back(std::move(e)); });
  EXPECT_NE(reply.text.find("PRD written"), std::string::npos) << reply.text;
  EXPECT_EQ(test_support::read_file(written()), "# PRD\n");
  const StreamEvent::ToolUse* write = nullptr;
  for (const auto& e : events)
    if (const auto* use = std::get_if<StreamEvent::ToolUse>(&e.value); use && use->name == "Write") write = use;
  ASSERT_NE(write, nullptr);
  EXPECT_TRUE(write->summary.ends_with("output/demo-prd.md")) << write->summary;
  if (write->edit) {
    EXPECT_EQ(write->edit->new_text, "# PRD\n");
  }
}

INSTANTIATE_TEST_SUITE_P(EachBase, PromptRules, ::testing::ValuesIn(bases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvar::host
