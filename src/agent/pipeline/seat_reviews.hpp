#pragma once

// The role team's read-only review of a phase's artifacts. Every critic seat
// reviews at once on its own runtime copy, each holding one permit of the
// process-wide base gate while it works; the verdicts come back in seat
// order. Each seat's hand-off contract (what it reads, what it owes) is then
// checked against the artifacts, and a missing input or owed output is
// folded into that seat's verdict as an advisory finding with provenance.
// Nothing here blocks a run: findings never reject and never add blocking items.

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/phases/team_ledger.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/team/role_verdict.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::agent::pipeline {

// The seven texts a seat reviews: requirement, PRD, architecture, UI/UX,
// code, QA floor, security floor; any may be empty.
using CriticArtifacts = phases::Blackboard;

// How a seat asks the base for its judgement: the runner, and the seat's own
// copy of the runtime (none with a runtime that cannot be copied, such as
// the offline one; the runner's runtime then answers).
class ForkConsult {
 public:
  ForkConsult(const AgentRunner& runner, const runtime::Runtime* copy) : runner_(runner), copy_(copy) {}

  const AgentRunner& runner() const { return runner_; }
  const runtime::Runtime* runtime_copy() const { return copy_; }
  // The copy when there is one, else the runner's runtime (null when it has none).
  const runtime::Runtime* runtime() const { return copy_ ? copy_ : runner_.runtime.get(); }

 private:
  const AgentRunner& runner_;
  const runtime::Runtime* copy_;
};

// A critic seat of the role team.
class RoleCritic {
 public:
  virtual ~RoleCritic() = default;
  // The seat's name, such as "frontend-engineer" (a custom agent has its own).
  virtual std::string name() const = 0;
  // The seat's verdict on the artifacts. May throw; the team review then
  // stands in a "not reviewed" verdict for this seat.
  virtual team::RoleVerdict review(const ForkConsult& consult, const CriticArtifacts& artifacts,
                                   std::stop_token stop) const = 0;
};

using CriticSeats = std::vector<std::shared_ptr<const RoleCritic>>;

// "[Prd, Acceptance]": the display names of the kinds inside square brackets.
std::string contract_kind_list(const std::vector<records::ArtifactKind>& kinds);

// Adds the hand-off findings of the seat named `seat_name` to its verdict: the
// missing-input text and one provenance entry per missing kind, then the
// missing-output text and its entries. A name that is no team seat (a custom
// agent) adds nothing.
void add_contract_gap_findings(team::RoleVerdict& verdict, std::string_view seat_name,
                               const std::vector<records::ArtifactKind>& present);

// Runs every seat's review concurrently and returns one verdict per seat, in
// seat order, with the hand-off findings added. A seat whose review throws
// (or is stopped before it gets a gate permit) gets a "not reviewed" verdict
// with the reason: its name as role, not accepting, nothing blocking. An empty team returns an
// empty list and copies no runtime.
std::vector<team::RoleVerdict> find_contract_gaps(const AgentRunner& runner, const CriticSeats& seats,
                                                  const CriticArtifacts& artifacts, std::stop_token stop = {});

}  // namespace tolvar::agent::pipeline
