#include "agent/pipeline/seat_reviews.hpp"

#include <array>
#include <optional>
#include <thread>
#include <utility>

#include "agent/phases/base_gate.hpp"
#include "agent/plan/brain_plan.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

using records::ArtifactKind;

namespace {

constexpr std::string_view kMissingInputNote = "缺少声明的契约输入(交接处发现,非下游)";
constexpr std::string_view kMissingOutputNote = "未产出其负责的契约产出(规格缺口)";

// The names the finding texts use, in the order of `ArtifactKind`.
constexpr std::array<std::string_view, 11> kKindDisplayNames{
    "Requirement", "Prd", "Architecture", "Uiux", "ApiContract", "DataModel",
    "DesignTokens", "Acceptance", "Code", "QaFloor", "SecurityFloor"};

void append_provenance(team::RoleVerdict& verdict, std::string_view seat_name,
                       const std::vector<ArtifactKind>& kinds, std::string_view note) {
  for (const ArtifactKind kind : kinds)
    verdict.provenance.push_back(records::Provenance{std::string(seat_name), kind, std::string(note)});
}

team::RoleVerdict fallback_verdict(std::string seat_name, state::NotReviewedReason why) {
  return team::not_reviewed_verdict(std::move(seat_name), why);
}

std::string seat_name_of(const RoleCritic& seat) {
  try {
    return seat.name();
  } catch (...) {
    return {};
  }
}

}  // namespace

std::string contract_kind_list(const std::vector<ArtifactKind>& kinds) {
  std::string out = "[";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += ", ";
    out += kKindDisplayNames[static_cast<std::size_t>(kinds[i])];
  }
  out += "]";
  return out;
}

void add_contract_gap_findings(team::RoleVerdict& verdict, std::string_view seat_name,
                               const std::vector<ArtifactKind>& present) {
  const std::optional<plan::Seat> seat = plan::parse_seat(seat_name);
  if (!seat) return;
  const auto missing_inputs = phases::missing_contract_inputs(*seat, present);
  if (!missing_inputs.empty()) {
    verdict.advisory.push_back(
        i18n::t_args("team.gap.missing_inputs", {seat_name, contract_kind_list(missing_inputs)}));
    append_provenance(verdict, seat_name, missing_inputs, kMissingInputNote);
  }
  const auto absent_outputs = phases::expected_contract_outputs(*seat, present);
  if (!absent_outputs.empty()) {
    verdict.advisory.push_back(
        i18n::t_args("team.gap.missing_outputs", {seat_name, contract_kind_list(absent_outputs)}));
    append_provenance(verdict, seat_name, absent_outputs, kMissingOutputNote);
  }
}

std::vector<team::RoleVerdict> find_contract_gaps(const AgentRunner& runner, const CriticSeats& seats,
                                                  const CriticArtifacts& artifacts, std::stop_token stop) {
  if (seats.empty()) return {};

  // Every copy exists before any review starts, so no seat shares a worker
  // with another seat or with the phase that called.
  std::vector<std::unique_ptr<runtime::Runtime>> copies;
  copies.reserve(seats.size());
  for (std::size_t i = 0; i < seats.size(); ++i)
    copies.push_back(runner.runtime ? runner.runtime->boxed_clone() : nullptr);

  const std::vector<ArtifactKind> present = phases::present_contract_kinds(artifacts);

  std::vector<std::string> names;
  std::vector<team::RoleVerdict> verdicts;
  names.reserve(seats.size());
  verdicts.reserve(seats.size());
  for (const auto& seat : seats) {
    names.push_back(seat ? seat_name_of(*seat) : std::string());
    verdicts.push_back(fallback_verdict(names.back(), state::NotReviewedReason::StoppedBeforeReview));
  }

  {
    std::vector<std::jthread> reviews;
    reviews.reserve(seats.size());
    for (std::size_t i = 0; i < seats.size(); ++i) {
      if (!seats[i]) continue;
      reviews.emplace_back([&, i](std::stop_token own) {
        const auto slot = phases::acquire_base_slot(own);
        if (!slot) return;
        try {
          const ForkConsult consult(runner, copies[i].get());
          verdicts[i] = seats[i]->review(consult, artifacts, own);
        } catch (...) {
          verdicts[i] = fallback_verdict(names[i], state::NotReviewedReason::ReviewFailed);
        }
      });
    }
    // Registered once every thread exists; destroyed before they are joined.
    std::stop_callback forward(stop, [&reviews] {
      for (auto& review : reviews) review.request_stop();
    });
    // Joined here rather than by the destructors, which would ask the
    // reviews still waiting for a gate permit to stop.
    for (auto& review : reviews) review.join();
  }  // every review has ended here, each verdict in its seat's slot

  for (std::size_t i = 0; i < verdicts.size(); ++i) add_contract_gap_findings(verdicts[i], names[i], present);
  return verdicts;
}

}  // namespace tolvar::agent::pipeline
