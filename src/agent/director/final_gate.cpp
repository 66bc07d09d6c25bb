#include "agent/director/final_gate.hpp"
#include "i18n/catalog.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/director/auto_qc.hpp"
#include "agent/director/turn.hpp"
#include "agent/session/event_wait.hpp"
#include "agent/state/reply_helpers.hpp"

namespace tolvar::agent::director {

namespace {

constexpr std::string_view kFixBudgetSpent = "director_notice.final_qc_budget";
constexpr std::string_view kTimeBudgetSpent = "director_notice.final_time_budget";

}  // namespace

FinalGateOutcome run_final_gate(const session::SessionRun& run, std::string reply, std::string_view heading,
                                const std::optional<phases::RoutePlan>& route, bool verification_observed,
                                session::EarlyForks seats_ahead) {
  FinalGateOutcome outcome;
  std::string current = std::move(reply);
  bool observed = verification_observed;
  for (std::size_t read = 0; read < MAX_QC_ROUNDS; ++read) {
    const std::optional<std::string> shown = current.empty() ? std::nullopt : std::optional<std::string>(current);
    // Only the first read can use forks started before the gate; the read
    // ends whatever it did not take.
    const std::vector<std::string> findings = run_auto_qc(run, shown, route, observed, std::exchange(seats_ahead, {}));
    outcome.findings = findings;
    if (findings.empty()) {
      outcome.clean = true;
      return outcome;
    }
    if (read + 1 == MAX_QC_ROUNDS) {
      run.notice(std::string(i18n::t(kFixBudgetSpent)));
      return outcome;
    }
    if (run.past_deadline()) {
      run.notice(std::string(i18n::t(kTimeBudgetSpent)));
      return outcome;
    }
    // The windows are read afresh for every turn, as every turn does.
    TurnResult turn = director_turn(run, state::format_bullet_block(findings, heading), session::idle_timeouts());
    auto* fixed = std::get_if<TurnReply>(&turn);
    if (fixed == nullptr) return outcome;  // the turn has already said what went wrong
    outcome.reply = fixed->reply;
    current = std::move(fixed->reply);
    observed = fixed->verification_observed;
  }
  return outcome;
}

}  // namespace tolvar::agent::director
