#include "agent/director/step_evidence.hpp"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "agent/plan/evidence_notes.hpp"
#include "agent/plan/step_purpose.hpp"
#include "agent/proof/tree_proof.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/state/artifact_versions.hpp"
#include "core/overload.hpp"

namespace tolvar::agent::director {
namespace fs = std::filesystem;

namespace {

template <class Contract>
bool declares(const plan::PlanStep& step) {
  return std::any_of(step.evidence.begin(), step.evidence.end(),
                     [](const plan::EvidenceContract& c) { return std::holds_alternative<Contract>(c); });
}

std::optional<plan::FloorResult> as_floor(const std::optional<AcceptanceCheck>& check) {
  if (!check) return std::nullopt;
  return plan::FloorResult{check->ran, check->passed, check->lines};
}

std::string upper_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::optional<plan::RuntimeProofView> as_view(const std::optional<proof::RuntimeProof>& proof) {
  if (!proof) return std::nullopt;
  plan::RuntimeProofView view;
  // An app that booted and was probed is judged route by route, even when
  // another route failed it: only a proof that probed nothing is neutral.
  view.verified = proof->verified || !proof->routes.empty();
  for (const proof::RouteProbe& route : proof->routes) view.routes.push_back({route.path, route.ok, route.status});
  return view;
}

// The pieces of a path between "/"s.
std::vector<std::string_view> path_pieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) pieces.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return pieces;
}

bool is_parameter_piece(std::string_view piece) {
  return piece.starts_with(':') || (piece.size() >= 2 && ((piece.front() == '{' && piece.back() == '}') ||
                                                          (piece.front() == '<' && piece.back() == '>')));
}

// Whether the probed (concrete) path is an instance of the declared one.
bool probes_declared_path(std::string_view probed, std::string_view declared) {
  const std::vector<std::string_view> got = path_pieces(probed);
  const std::vector<std::string_view> wanted = path_pieces(declared);
  if (got.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (!is_parameter_piece(wanted[i]) && got[i] != wanted[i]) return false;
  return true;
}

// The proof as one declared route sees it: only the probes of its method on
// an instance of its path, named by the declared path, so "GET
// /api/notes/{id}" is judged on the probe of "GET /api/notes/1".
std::optional<plan::RuntimeProofView> view_of_route(const std::optional<proof::RuntimeProof>& proof,
                                                    const plan::RouteResponds& declared) {
  std::optional<plan::RuntimeProofView> view = as_view(proof);
  if (!view) return view;
  view->routes.clear();
  const std::string method = upper_ascii(declared.method);
  for (const proof::RouteProbe& route : proof->routes) {
    if (upper_ascii(route.method) != method || !probes_declared_path(route.path, declared.path)) continue;
    view->routes.push_back({declared.path, route.ok, route.status});
  }
  return view;
}

plan::CheckOutcome from_drift(state::DriftVerdict verdict) {
  return std::visit(Overload{[](state::DriftSkip) -> plan::CheckOutcome { return plan::CheckSkip{}; },
                             [](state::DriftPass) -> plan::CheckOutcome { return plan::CheckPass{}; },
                             [](state::DriftGap gap) -> plan::CheckOutcome { return plan::CheckGap{gap.note}; }},
                    std::move(verdict));
}

}  // namespace

StepCheck verify_step_evidence(const state::RunContext& context, const events::EventSink& sink,
                               const plan::PlanStep& step, const StepCheckers& checkers) {
  const fs::path& root = context.project_root;
  StepCheck result;

  const AcceptanceCheck source = checkers.verify(context, sink, VerifyKind::SourcePresent);
  if (plan::step_purpose(step) == plan::StepPurpose::Code && source.ran) {
    if (!source.passed) return StepCheck{source.lines, false, false};
    result.positive_evidence = true;
  }

  std::optional<AcceptanceCheck> build;
  if (declares<plan::BuildClean>(step) || declares<plan::TestPasses>(step))
    build = checkers.verify(context, sink, VerifyKind::BuildTest);
  std::optional<AcceptanceCheck> contract;
  if (declares<plan::ContractMatches>(step)) contract = checkers.verify(context, sink, VerifyKind::Contract);
  // A build that failed means a fix turn, whatever the proof says.
  if (checkers.after_build_checks && (!build || !build->ran || build->passed)) checkers.after_build_checks();
  std::optional<proof::RuntimeProof> runtime;
  if (declares<plan::RouteResponds>(step)) {
    if (checkers.runtime_proof) {
      runtime = checkers.runtime_proof(root);
    } else {
      // The declared routes are probed with the project's own: each is judged on a probe that ran.
      proof::RuntimeProofOptions options;
      for (const plan::EvidenceContract& entry : step.evidence)
        if (const auto* route = std::get_if<plan::RouteResponds>(&entry))
          options.probes.also_probe.push_back({upper_ascii(route->method), route->path});
      // Proven once per tree: the delivery's proof of the same tree takes
      // this record instead of starting the app again.
      proof::TreeProof proven = proof::prove_tree(root, options);
      if (!proven.recalled) {
        try {
          proof::write_runtime_proof(root, proven.proof);
        } catch (const std::exception&) {
          // An unwritten record changes nothing of this verdict; the delivery proves again.
        }
      }
      runtime = std::move(proven.proof);
    }
  }
  const plan::SourceLister list_sources =
      checkers.list_sources ? plan::SourceLister(checkers.list_sources) : plan::SourceLister(quality::real_source_files);

  for (const plan::EvidenceContract& entry : step.evidence) {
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
              return plan::route_responds_gap_note(view_of_route(runtime, c), c.method, c.path, c.status);
            },
            [&](const plan::Malformed& c) -> plan::CheckOutcome {
              return plan::CheckGap{fmt::format(
                  "declared evidence is under-specified ({}) — name the concrete file/route/needle so this step has "
                  "a falsifiable acceptance bar",
                  c.detail)};
            },
        },
        entry);
    if (std::holds_alternative<plan::CheckPass>(outcome)) result.positive_evidence = true;
    if (const auto* gap = std::get_if<plan::CheckGap>(&outcome)) result.gaps.push_back(gap->note);
  }
  result.passed = result.gaps.empty();
  return result;
}

}  // namespace tolvar::agent::director
