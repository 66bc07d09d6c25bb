#include "agent/plan/brain_plan.hpp"

#include <utility>

#include "agent/plan/evidence_parse.hpp"
#include "agent/plan/kind_word.hpp"
#include "agent/state/reply_helpers.hpp"
#include "core/text.hpp"

namespace tolvar::agent::plan {

namespace {

std::optional<BrainPlan> read_whole(std::string_view text) {
  try {
    return json::read_document<BrainPlan>(text);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

struct SeatRow {
  std::string_view name;
  Seat seat;
};

constexpr SeatRow kSeatNames[] = {
    {"product-manager", Seat::ProductManager},
    {"product", Seat::ProductManager},
    {"pm", Seat::ProductManager},
    {"architect", Seat::Architect},
    {"architecture", Seat::Architect},
    {"tech-lead", Seat::Architect},
    {"techlead", Seat::Architect},
    {"uiux-designer", Seat::UiuxDesigner},
    {"uiux", Seat::UiuxDesigner},
    {"ui", Seat::UiuxDesigner},
    {"ux", Seat::UiuxDesigner},
    {"design", Seat::UiuxDesigner},
    {"designer", Seat::UiuxDesigner},
    {"frontend-engineer", Seat::FrontendEngineer},
    {"frontend", Seat::FrontendEngineer},
    {"fe", Seat::FrontendEngineer},
    {"backend-engineer", Seat::BackendEngineer},
    {"backend", Seat::BackendEngineer},
    {"be", Seat::BackendEngineer},
    {"qa-engineer", Seat::QaEngineer},
    {"qa", Seat::QaEngineer},
    {"test", Seat::QaEngineer},
    {"tester", Seat::QaEngineer},
    {"security-engineer", Seat::SecurityEngineer},
    {"security", Seat::SecurityEngineer},
    {"sec", Seat::SecurityEngineer},
    {"devops-engineer", Seat::DevopsEngineer},
    {"devops", Seat::DevopsEngineer},
    {"ops", Seat::DevopsEngineer},
    {"sre", Seat::DevopsEngineer},
    {"release", Seat::DevopsEngineer},
};

struct AcceptanceRow {
  std::string_view word;
  AcceptanceSpec acceptance;
};

// "turn-settled" is deliberately absent: a plan made from the base's reply
// never holds it.
constexpr AcceptanceRow kAcceptanceWords[] = {
    {"source-present", AcceptanceSpec::SourcePresent},
    {"source", AcceptanceSpec::SourcePresent},
    {"files", AcceptanceSpec::SourcePresent},
    {"files-exist", AcceptanceSpec::SourcePresent},
    {"build-test", AcceptanceSpec::BuildTest},
    {"build", AcceptanceSpec::BuildTest},
    {"test", AcceptanceSpec::BuildTest},
    {"tests", AcceptanceSpec::BuildTest},
    {"lint", AcceptanceSpec::BuildTest},
    {"contract", AcceptanceSpec::Contract},
    {"api-contract", AcceptanceSpec::Contract},
    {"api", AcceptanceSpec::Contract},
    {"design-tokens", AcceptanceSpec::DesignTokensPresent},
    {"design-tokens-present", AcceptanceSpec::DesignTokensPresent},
    {"design-system", AcceptanceSpec::DesignTokensPresent},
    {"tokens", AcceptanceSpec::DesignTokensPresent},
    {"review-clean", AcceptanceSpec::ReviewClean},
    {"review", AcceptanceSpec::ReviewClean},
    {"accepted", AcceptanceSpec::ReviewClean},
};

StepKind step_kind(std::string_view word) {
  const std::string w = text::to_lower_ascii(text::trim(word));
  if (w == "review" || w == "verify" || w == "check" || w == "qa") return StepKind::Review;
  return StepKind::Build;
}

AcceptanceSpec acceptance_for(std::string_view word, StepKind kind) {
  const std::string w = kind_word(word);
  for (const AcceptanceRow& row : kAcceptanceWords)
    if (row.word == w) return row.acceptance;
  return kind == StepKind::Review ? AcceptanceSpec::ReviewClean : AcceptanceSpec::SourcePresent;
}

}  // namespace

std::optional<Seat> parse_seat(std::string_view name) {
  const std::string w = kind_word(name);
  for (const SeatRow& row : kSeatNames)
    if (row.name == w) return row.seat;
  return std::nullopt;
}

std::optional<BrainPlan> read_brain_plan(std::string_view reply) {
  if (std::optional<BrainPlan> plan = read_whole(reply)) return plan;
  const std::optional<std::string> object = state::extract_first_json_object(reply);
  if (!object) return std::nullopt;
  return read_whole(*object);
}

std::vector<PlanStep> plan_from_brain_reply(std::string_view reply) {
  std::optional<BrainPlan> plan = read_brain_plan(reply);
  std::vector<PlanStep> out;
  if (!plan) return out;
  out.reserve(plan->steps.size());
  for (records::BrainStep& step : plan->steps) out.push_back(plan_step_from_brain_step(std::move(step)));
  return out;
}

PlanStep plan_step_from_brain_step(records::BrainStep step) {
  PlanStep out;
  out.kind = step_kind(step.kind);
  out.seat = parse_seat(step.seat).value_or(out.kind == StepKind::Review ? Seat::QaEngineer : Seat::FrontendEngineer);
  out.acceptance = acceptance_for(step.acceptance, out.kind);
  out.evidence = gather_evidence(step.evidence);
  out.id = std::move(step.id);
  out.title = std::move(step.title);
  out.depends_on = std::move(step.depends_on);
  out.status = StepStatus::Pending;
  return out;
}

}  // namespace tolvar::agent::plan
