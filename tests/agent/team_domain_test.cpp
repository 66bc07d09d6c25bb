// The lane of a requirement: its kind, its phases and the note shown with it.

#include <gtest/gtest.h>

#include <vector>

#include "agent/team/domain.hpp"

namespace tolvar::agent::team {
namespace {

using state::Phase;

// Spec and Quality stay in each of these lanes; only the two build phases can be dropped. Signals
// for one side remove the other, while signals for both sides, or for neither, keep both.
TEST(DomainLane, LightTasksNarrowBySignalWords) {
  struct Case {
    const char* requirement;
    std::vector<Phase> phases;
  };
  // "react api client" carries a word for each side and keeps both phases, as does "the numbers",
  // which carries none. Signals are plain substrings: " ui" includes its leading blank, so "ui" as
  // the first word does not count.
  const Case cases[] = {
      {"small tweak: restyle the landing page", {Phase::Spec, Phase::Frontend, Phase::Quality}},
      {"small tweak: add a --verbose flag to the cli", {Phase::Spec, Phase::Backend, Phase::Quality}},
      {"small tweak to the react api client", {Phase::Spec, Phase::Frontend, Phase::Backend, Phase::Quality}},
      {"small tweak to the numbers", {Phase::Spec, Phase::Frontend, Phase::Backend, Phase::Quality}},
      {"ui small tweak", {Phase::Spec, Phase::Frontend, Phase::Backend, Phase::Quality}},  // " ui" needs its blank
      {"small tweak to the ui", {Phase::Spec, Phase::Frontend, Phase::Quality}},
      {"small tweak in the javascript", {Phase::Spec, Phase::Backend, Phase::Quality}},  // "script" inside
  };
  for (const auto& c : cases) {
    const TaskProfile profile = classify_domain(c.requirement);
    EXPECT_EQ(profile.kind, TaskKind::Light) << c.requirement;
    EXPECT_EQ(profile.phases, c.phases) << c.requirement;
    // The note depends on the kind alone, so narrowing the phases must not change it.
    EXPECT_EQ(profile.note, lane_note(TaskKind::Light));
  }
}

TEST(DomainLane, OtherKindsKeepTheirWholeChain) {
  // The text speaks of a button's style, yet the backend phase stays: narrowing by signal words
  // applies to light tasks and not to bug fixes.
  const TaskProfile bugfix = classify_domain("修复按钮样式的 bug");
  EXPECT_EQ(bugfix.kind, TaskKind::Bugfix);
  EXPECT_EQ(bugfix.phases, (std::vector<Phase>{Phase::Spec, Phase::Frontend, Phase::Backend, Phase::Quality}));
  EXPECT_EQ(bugfix.note, "小修复 — 聚焦定位与最小改动，文档从简");

  const TaskProfile docs = classify_domain("写一份技术方案");
  EXPECT_EQ(docs.kind, TaskKind::DocsOnly);
  // The chain stops at the confirmation gate, so a documents task enters no build phase by itself.
  EXPECT_EQ(docs.phases, (std::vector<Phase>{Phase::Research, Phase::Docs, Phase::DocsConfirm}));

  const TaskProfile product = classify_domain("做一个待办应用");
  EXPECT_EQ(product.kind, TaskKind::Greenfield);
  EXPECT_EQ(product.phases.size(), 9U);
  EXPECT_EQ(product.note, "全新产品 — 走完整九阶段管线");

  const TaskProfile frontend = classify_domain("做一个 react 前端");
  EXPECT_EQ(frontend.kind, TaskKind::FrontendOnly);
  // Leaving out the backend does not remove the preview gate, which still has a result to show.
  EXPECT_FALSE(frontend.includes(Phase::Backend));
  EXPECT_TRUE(frontend.includes(Phase::PreviewConfirm));
}

TEST(DomainLane, EveryKindCarriesItsNote) {
  // Pins the wording for each kind. BackendOnly and Refactor appear nowhere else in these tests,
  // so a changed note of theirs would be noticed only here.
  const std::pair<TaskKind, std::string_view> notes[] = {
      {TaskKind::Greenfield, "全新产品 — 走完整九阶段管线"},
      {TaskKind::FrontendOnly, "偏前端 — 重点在前端实现与预览确认"},
      {TaskKind::BackendOnly, "偏后端 — 重点在后端实现与前后端契约对齐"},
      {TaskKind::Bugfix, "小修复 — 聚焦定位与最小改动，文档从简"},
      {TaskKind::Refactor, "重构 — 聚焦结构调整、保持行为不变"},
      {TaskKind::DocsOnly, "文档/调研为主 — 在文档确认门停下，由你决定是否继续实现"},
      {TaskKind::Light, "轻量档 — 极简流程：澄清简版→实现→验证，跳过调研/三文档/两道确认门/交付物料包"},
  };
  for (const auto& [kind, note] : notes) EXPECT_EQ(lane_note(kind), note) << task_kind_name(kind);
  // The classifier hands the note of the kind it found, also after narrowing.
  EXPECT_EQ(classify_domain("small tweak: restyle the landing page").note, lane_note(TaskKind::Light));
}

}  // namespace
}  // namespace tolvar::agent::team
