#include "agent/quality/intent_verdict.hpp"

#include <string>

#include "core/json/codec.hpp"

namespace tolvar::agent::quality {

namespace {

std::string_view intent_reason(std::string_view request_class, std::string_view depth) {
  if (request_class == "chat") return "这是对话,直接回应,不进开发流程。";
  if (request_class == "explain") return "这是一次讲解/答疑,只读理解,不改动工作区。";
  if (request_class == "quick_edit") return "这是一个小修改,快速单写 + 定向校验即可。";
  if (request_class == "debug") {
    if (depth == "fast") return "这是一个小排障,快速定位并修复。";
    return "这是一个排障任务,影响面待定,进研发流程定位+修复+回归。";
  }
  return "判定为完整构建:需求规模较大、涉及多个环节,交由多角色团队分阶段交付更稳妥。";
}

}  // namespace

events::IntentDecided describe_intent_verdict(const RouteDecision& route) {
  events::IntentDecided event;
  event.intent_class = std::string(route.request_class);
  event.depth = std::string(route.depth);
  for (const plan::Seat seat : route.team) event.team.emplace_back(json::enum_name(seat));
  event.reason = std::string(intent_reason(route.request_class, route.depth));
  event.budget = route.tool_calls;
  return event;
}

}  // namespace tolvar::agent::quality
