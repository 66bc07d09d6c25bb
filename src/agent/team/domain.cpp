#include "agent/team/domain.hpp"

#include <string>

#include "agent/quality/phase_chain.hpp"
#include "agent/quality/requirement_scale.hpp"

namespace tolvar::agent::team {

std::string_view lane_note(TaskKind kind) {
  switch (kind) {
    case TaskKind::Greenfield: return "全新产品 — 走完整九阶段管线";
    case TaskKind::FrontendOnly: return "偏前端 — 重点在前端实现与预览确认";
    case TaskKind::BackendOnly: return "偏后端 — 重点在后端实现与前后端契约对齐";
    case TaskKind::Bugfix: return "小修复 — 聚焦定位与最小改动,文档从简";
    case TaskKind::Refactor: return "重构 — 聚焦结构调整、保持行为不变";
    case TaskKind::DocsOnly: return "文档/调研为主 — 在文档确认门停下,由你决定是否继续实现";
    case TaskKind::Light:
      return "轻量档 — 极简流程:澄清简版→实现→验证,跳过调研/三文档/两道确认门/交付物料包";
  }
  return {};
}

TaskProfile classify_domain(std::string_view requirement) {
  const TaskKind kind = quality::classify_requirement_scale(requirement);
  return TaskProfile{kind, quality::lane_phases(kind, requirement), std::string(lane_note(kind))};
}

}  // namespace tolvar::agent::team
