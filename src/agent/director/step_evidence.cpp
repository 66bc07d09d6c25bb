#include "agent/director/step_evidence.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "agent/phases/director_verify.hpp"
#include "agent/plan/evidence_notes.hpp"
#include "agent/proof/runtime_proof.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/quality/spec_gaps.hpp"
#include "agent/state/artifact_versions.hpp"
#include "agent/verify/verification.hpp"
#include "core/overload.hpp"

namespace tolvar::agent::director {
namespace fs = std::filesystem;

namespace {

ProducerCheck from_phase_check(phases::VerifyCheckResult result) {
  return ProducerCheck{std::move(result.lines), result.ran, result.passed};
}

ProducerCheck build_test_check(const fs::path& root) {
  const std::vector<verify::VerifyOutcome> outcomes = verify::run_verification(root);
  ProducerCheck check;
  check.passed = true;
  for (const verify::VerifyOutcome& outcome : outcomes) {
    if (outcome.skipped) continue;
    check.ran = true;
    if (outcome.passed) {
      check.details.push_back(outcome.step + ": ok");
    } else {
      check.details.push_back(fmt::format("{}: FAILED (exit {})", outcome.step, outcome.exit_code));
      check.passed = false;
    }
  }
  if (!check.ran) {
    check.details = {"no project manifest — build/test skipped"};
    check.passed = true;
  }
  return check;
}

bool is_engineering_seat(plan::Seat seat) { return seat >= plan::Seat::FrontendEngineer; }

template <class Contract>
bool declares(const plan::PlanStep& step) {
  return std::any_of(step.evidence.begin(), step.evidence.end(),
                     [](const plan::EvidenceContract& c) { return std::holds_alternative<Contract>(c); });
}

std::optional<plan::FloorResult> as_floor(const std::optional<ProducerCheck>& check) {
  if (!check) return std::nullopt;
  return plan::FloorResult{check->ran, check->passed, check->details};
}

std::optional<plan::RuntimeProofView> as_view(const std::optional<proof::RuntimeProof>& proof) {
  if (!proof) return std::nullopt;
  plan::RuntimeProofView view;
  view.verified = proof->verified;
  for (const proof::RouteProbe& route : proof->routes) view.routes.push_back({route.path, route.ok, route.status});
  return view;
}

plan::CheckOutcome from_drift(state::DriftVerdict verdict) {
  return std::visit(Overload{[](state::DriftSkip) -> plan::CheckOutcome { return plan::CheckSkip{}; },
                               [](state::DriftPass) -> plan::CheckOutcome { return plan::CheckPass{}; },
                               [](state::DriftGap gap) -> plan::CheckOutcome { return plan::CheckGap{gap.note}; }},
                    std::move(verdict));
}

}  // namespace

ProducerCheck verify_step_acceptance(const state::RunContext& run, const events::EventSink& sink,
                                     std::string_view kind) {
  sink.emit(events::Log{"team · verify " + std::string(kind)});
  const fs::path& root = run.project_root;
  if (kind == "build-test") return build_test_check(root);
  if (kind == "source-present") return from_phase_check(phases::describe_source_presence(root, run.requirement));
  if (kind == "contract") return from_phase_check(phases::floor_findings_lines(quality::collect_spec_gaps(run).gaps));
  if (kind == "design-tokens-present") {
    std::vector<fs::path> token_files;
    quality::find_design_token_files(root, token_files, 0);
    return from_phase_check(phases::check_design_tokens_present(root, token_files));
  }
  return ProducerCheck{{}, false, true};
}

EvidenceVerdict verify_step_evidence(const state::RunContext& run, const events::EventSink& sink,
                                     const plan::PlanStep& step, bool build_step, const EvidenceProducers& producers) {
  const fs::path& root = run.project_root;
  EvidenceVerdict verdict;

  const ProducerCheck source = producers.acceptance(run, sink, "source-present");
  if (build_step && is_engineering_seat(step.seat) && source.ran) {
    if (!source.passed) return EvidenceVerdict{source.details, false, false};
    verdict.proven = true;
  }

  std::optional<ProducerCheck> build;
  if (declares<plan::BuildClean>(step) || declares<plan::TestPasses>(step))
    build = producers.acceptance(run, sink, "build-test");
  std::optional<ProducerCheck> contract;
  if (declares<plan::ContractMatches>(step)) contract = producers.acceptance(run, sink, "contract");
  std::optional<proof::RuntimeProof> runtime;
  if (declares<plan::RouteResponds>(step))
    runtime = producers.runtime_proof ? producers.runtime_proof(root) : proof::run_runtime_proof(root);
  const auto list_sources = producers.list_sources ? producers.list_sources : quality::real_source_files;

  for (const plan::EvidenceContract& contract_entry : step.evidence) {
    const plan::CheckOutcome outcome = std::visit(
        Overload{
            [&](const plan::SourcePresent&) -> plan::CheckOutcome {
              if (!source.ran) return plan::CheckSkip{};
              if (source.passed) return plan::CheckPass{};
              return plan::CheckGap{"declared source-present evidence but no real source files exist on disk"};
            },
            [&](const plan::BuildClean&) { return plan::build_clean_gap_note(as_floor(build)); },
            [&](const plan::ContractMatches&) { return from_drift(state::contract_drift_note(contract)); },
            [&](const plan::FileExists& c) { return plan::file_exists_gap_note(root, c.path); },
            [&](const plan::FileContains& c) { return plan::file_contains_gap_note(root, c.path, c.needle); },
            [&](const plan::TestPasses& c) {
              return plan::test_passes_gap_note(root, c.name, as_floor(build), list_sources);
            },
            [&](const plan::RouteResponds& c) {
              return plan::route_responds_gap_note(as_view(runtime), c.method, c.path, c.status);
            },
            [&](const plan::Malformed& c) -> plan::CheckOutcome {
              return plan::CheckGap{fmt::format(
                  "declared evidence is under-specified ({}) — name the concrete file/route/needle so this step has "
                  "a falsifiable acceptance bar",
                  c.detail)};
            },
        },
        contract_entry);
    if (std::holds_alternative<plan::CheckPass>(outcome)) verdict.proven = true;
    if (const auto* gap = std::get_if<plan::CheckGap>(&outcome)) verdict.gaps.push_back(gap->note);
  }
  verdict.complete = verdict.gaps.empty();
  return verdict;
}

}  // namespace tolvar::agent::director
