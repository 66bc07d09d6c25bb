#include <gtest/gtest.h>

#include "agent/state/runtime_model.hpp"

namespace tolvar::agent::state {
namespace {

constexpr std::string_view kDidNot =
    "- The user did NOT name a runtime model: do NOT default to the dev base's vendor.";

TEST(RuntimeModel, Signals) {
  const std::pair<const char*, bool> cases[] = {
      {"A plain to-do list app", false},
      {"做一个智能客服系统", true},
      {"RAG search over my documents", true},
      {"a fragment shader and a dragon game", false},
      {"an AI app for notes", true},
      {"an AI  app for notes", false},
      {"an AI-application", true},
      {"AI agent for support", true},
      {"an agent for support", false},
      {"tune the AI prompt", true},
      {"built on ChatGPT", true},
  };
  for (const auto& [req, expected] : cases) EXPECT_EQ(app_calls_llm_at_runtime(req), expected) << req;
}

TEST(RuntimeModel, Vendors) {
  EXPECT_EQ(stated_runtime_model("use DeepSeek for summaries"), "DeepSeek (OpenAI-compatible API)");
  EXPECT_EQ(stated_runtime_model("ChatGPT or Claude"), "OpenAI (GPT, OpenAI-compatible API)");
  EXPECT_EQ(stated_runtime_model("接入通义千问"), "Qwen / 通义千问 (DashScope, OpenAI-compatible API)");
  EXPECT_EQ(stated_runtime_model("qwen2.5 model"), std::nullopt);
  EXPECT_EQ(stated_runtime_model("a todo app"), std::nullopt);
}

TEST(RuntimeModel, Directive) {
  EXPECT_EQ(runtime_model_directive("A plain to-do list app"), "");
  EXPECT_EQ(runtime_model_directive("qwen2.5 model"), "");
  const std::string cs = runtime_model_directive("做一个智能客服系统");
  EXPECT_TRUE(cs.starts_with("## App runtime model — USER-CONFIGURABLE, not the dev base\nThis build's app calls"));
  EXPECT_NE(cs.find(kDidNot), std::string::npos);
  EXPECT_FALSE(cs.ends_with("\n"));
  EXPECT_EQ(std::count(cs.begin(), cs.end(), '\n'), 4);
  const std::string ds = runtime_model_directive("use DeepSeek for summaries");
  EXPECT_TRUE(ds.ends_with(
      "\n- The user NAMED a runtime model — **DeepSeek (OpenAI-compatible API)**: default the app's config to THAT "
      "provider (its model id + base URL + the matching API-key env var). Honor the user's choice; do not substitute "
      "a different vendor."));
}

}  // namespace
}  // namespace tolvar::agent::state
