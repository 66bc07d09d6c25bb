#include "agent/quality/gate_scope.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "core/slug.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace {

struct JudgedBy {
  std::string_view check;
  std::vector<Asked> artefacts;
};

const std::vector<JudgedBy>& judged_table() {
  static const std::vector<JudgedBy> table = {
      {"Research content", {Asked::ResearchBrief}},
      {"Discovery section", {Asked::ResearchBrief}},
      {"PRD content", {Asked::Prd}},
      {"Acceptance criteria depth", {Asked::Prd}},
      {"Architecture content", {Asked::Architecture}},
      {"UI/UX content", {Asked::UiuxSpec}},
      {"Dark mode support", {Asked::UiuxSpec}},
      {"Design system completeness", {Asked::UiuxSpec}},
      {"Execution plan", {Asked::ExecutionPlan}},
      {"API audit log", {Asked::FrontendCallLog}},
      {"PRD\xE2\x86\x94" "Architecture alignment", {Asked::Prd, Asked::Architecture}},
      {"PRD routes\xE2\x86\x94" "contract coverage", {Asked::Prd}},
      {"Pagination strategy", {Asked::Architecture, Asked::Pagination}},
      {"Error handling convention", {Asked::Architecture}},
      {"API URL consistency", {Asked::Architecture}},
  };
  return table;
}

constexpr std::string_view kDocumentKinds[] = {"research", "prd", "architecture", "uiux", "execution-plan"};
constexpr Asked kDocumentAsks[] = {Asked::ResearchBrief, Asked::Prd, Asked::Architecture, Asked::UiuxSpec,
                                   Asked::ExecutionPlan};

// The document a path names, when it is one of the run's.
void add_named_document(std::string_view path, const std::string& slug, std::set<Asked>& asked) {
  const std::string_view trimmed = text::trim(path);
  for (std::size_t i = 0; i < std::size(kDocumentKinds); ++i)
    if (trimmed == "output/" + slug + "-" + std::string(kDocumentKinds[i]) + ".md") asked.insert(kDocumentAsks[i]);
}

bool names_pagination(std::string_view text) {
  const std::string lowered = text::to_lower_ascii(text);
  return lowered.find("paginat") != std::string::npos || lowered.find("\xE5\x88\x86\xE9\xA1\xB5") != std::string::npos ||
         lowered.find("\xE5\x88\x86\xE9\xA0\x81") != std::string::npos;
}

}  // namespace

GateScope lane_scope(const std::vector<state::Phase>& lane) {
  GateScope scope{{Asked::FrontendCallLog}, "gate_detail.na_lean"};
  if (std::find(lane.begin(), lane.end(), state::Phase::Docs) != lane.end())
    scope.asked.insert({Asked::ResearchBrief, Asked::Prd, Asked::Architecture, Asked::UiuxSpec, Asked::ExecutionPlan,
                        Asked::Pagination});
  return scope;
}

GateScope plan_scope(const plan::Plan& plan, std::string_view slug, std::string_view requirement) {
  GateScope scope{{}, "gate_detail.na_not_asked"};
  const std::string safe = sanitize_slug(slug);
  bool pagination = names_pagination(requirement);
  for (const plan::PlanStep& step : plan.steps) {
    if (names_pagination(step.title)) pagination = true;
    if (step.kind == plan::StepKind::Build) {
      if (step.seat == plan::Seat::ProductManager) scope.asked.insert(Asked::Prd);
      if (step.seat == plan::Seat::Architect) scope.asked.insert({Asked::Prd, Asked::Architecture});
      if (step.seat == plan::Seat::UiuxDesigner) scope.asked.insert(Asked::UiuxSpec);
    }
    for (const plan::EvidenceContract& entry : step.evidence) {
      if (const auto* exists = std::get_if<plan::FileExists>(&entry)) add_named_document(exists->path, safe, scope.asked);
      if (const auto* contains = std::get_if<plan::FileContains>(&entry)) {
        add_named_document(contains->path, safe, scope.asked);
        if (names_pagination(contains->needle)) pagination = true;
      }
    }
  }
  if (pagination) scope.asked.insert(Asked::Pagination);
  return scope;
}

std::vector<Asked> judged_artefacts(std::string_view check_name) {
  for (const JudgedBy& row : judged_table())
    if (row.check == check_name) return row.artefacts;
  return {};
}

}  // namespace tolvar::agent::quality
