/*
 * Checks how typed text is sorted, into a phase by its accepted spellings and into document work
 * or not by word lists, and pins the contents of the lean plan. The calls are compared with fixed
 * tables and need no files or environment. The plan and the delivery check belong together: the
 * lean phases are passed to delivery_if_absent, which reports the delivery phase they lack.
 */
#include "agent/phases/classifiers.hpp"

#include <gtest/gtest.h>

namespace tolvar::agent::phases {
namespace {

using state::Phase;

TEST(ParsePhase, AcceptedSpellings) {
  // Outer blanks, letter case and the separator in "docs confirm" make no difference, but
  // spellings are not guessed: "documentation" and "front end" match nothing.
  const std::vector<std::pair<std::string, std::optional<Phase>>> cases{
      {"  FE ", Phase::Frontend},
      {"Preview Confirm", Phase::PreviewConfirm},
      {"Docs-Confirm", Phase::DocsConfirm},
      {"docs confirm", Phase::DocsConfirm},
      {"docsconfirm", Phase::DocsConfirm},
      {"Quality Gate", Phase::Quality},
      {"qa", Phase::Quality},
      {"plan", Phase::Spec},
      {"API", Phase::Backend},
      {"release", Phase::Delivery},
      {"documents", Phase::Docs},
      {"research", Phase::Research},
      {"documentation", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"ＤＯＣＳ", std::nullopt},  // full-width letters are not lower-cased
      {"front end", std::nullopt},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(parse_phase(typed), expected) << typed;
}

TEST(ParsePhase, NamesAndUnknownMessage) {
  // The order is part of the result, and the message below lists the names in the same order.
  EXPECT_EQ(phase_names(), (std::vector<std::string_view>{"research", "docs", "docs_confirm", "spec", "frontend",
                                                            "preview_confirm", "backend", "quality", "delivery"}));
  EXPECT_EQ(unknown_phase_message("nope"),
            "unknown phase `nope`. Valid phases: research, docs, docs_confirm, spec, frontend, preview_confirm, "
            "backend, quality, delivery");
}

TEST(DocumentTask, WordTablesHaveTheirSizes) {
  // The sizes are pinned so that a word lost or added by accident shows up; a deliberate change to
  // a table must update its count here.
  EXPECT_EQ(document_file_words().size(), 33u);
  EXPECT_EQ(document_deliverable_words().size(), 43u);
  EXPECT_EQ(document_veto_words().size(), 69u);
}

TEST(DocumentTask, Table) {
  // Naming a document is not enough: the PRD request also asks for a login page to be built, and
  // the answer is false.
  const std::vector<std::pair<std::string, bool>> cases{
      {"Write a README for this repository", true},
      {"帮我写一份技术方案文档", true},
      {"Write the PRD and build the login page", false},
      {"Build a todo app", false},
      {"Update the changelog of the store module", false},
      {"Restore the CHANGELOG formatting", false},  // "store" inside "restore" vetoes
      {"Draft a Proposal for the offsite", true},
      {"写一份周报", true},
      {"ＲＥＡＤＭＥ please", false},  // full-width letters lower-case to full-width, no match
  };
  for (const auto& [request, expected] : cases) EXPECT_EQ(is_document_task(request), expected) << request;
}

TEST(LeanFlow, FixedRecordAndDeliveryCheck) {
  const auto lean = lean_flow_plan();
  EXPECT_EQ(lean.phases, (std::vector<Phase>{Phase::Spec, Phase::Frontend, Phase::Backend, Phase::Quality}));
  EXPECT_EQ(lean.kind, team::TaskKind::Light);
  EXPECT_EQ(lean.note, "轻量档 — 极简流程：澄清简版→实现→验证，跳过调研/三文档/两道确认门/交付物料包");

  const std::vector<Phase> all(state::kAllPhases.begin(), state::kAllPhases.end());
  EXPECT_TRUE(delivery_if_absent(all).empty());
  // Only the missing phase comes back, not the completed list: the four lean phases give just
  // Delivery, and so does an empty plan.
  EXPECT_EQ(delivery_if_absent(lean.phases), std::vector<Phase>{Phase::Delivery});
  EXPECT_EQ(delivery_if_absent({}), std::vector<Phase>{Phase::Delivery});
}

}  // namespace
}  // namespace tolvar::agent::phases
