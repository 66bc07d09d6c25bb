// The intent card made from the router's plan.

#include <gtest/gtest.h>

#include <vector>

#include "agent/quality/intent_verdict.hpp"

namespace tolvar::agent::quality {
namespace {

using plan::Seat;

TEST(IntentVerdict, ReasonFollowsClassAndDebugDepth) {
  struct Case {
    const char* request_class;
    const char* depth;
    const char* reason;
  };
  const Case cases[] = {
      {"chat", "standard", "这是对话，直接回应，不进开发流程。"},
      {"explain", "fast", "这是一次讲解/答疑，只读理解，不改动工作区。"},
      {"quick_edit", "fast", "这是一个小修改，快速单写 + 定向校验即可。"},
      {"debug", "fast", "这是一个小排障，快速定位并修复。"},
      {"debug", "standard", "这是一个排障任务，影响面待定，进研发流程定位+修复+回归。"},
      {"build", "fast", "判定为完整构建：需求规模较大、涉及多个环节，交由多角色团队分阶段交付更稳妥。"},
  };
  for (const auto& c : cases) {
    const auto event = describe_intent_verdict({c.request_class, c.depth, {}, 0});
    EXPECT_EQ(event.reason, c.reason) << c.request_class << "/" << c.depth;
    EXPECT_EQ(event.intent_class, c.request_class);
    EXPECT_EQ(event.depth, c.depth);
    EXPECT_TRUE(event.team.empty());
  }
}

TEST(IntentVerdict, SeatsByNameInPlanOrderAndTheEstimateUnchanged) {
  const std::vector<Seat> team{Seat::SecurityEngineer, Seat::ProductManager, Seat::UiuxDesigner};
  const auto event = describe_intent_verdict({"build", "standard", team, 4294967295U});
  EXPECT_EQ(event.team, (std::vector<std::string>{"security-engineer", "product-manager", "uiux-designer"}));
  EXPECT_EQ(event.budget, 4294967295U);
}

}  // namespace
}  // namespace tolvar::agent::quality
