#pragma once

// The backend phase of the preview-to-delivery stretch: the base builds the
// backend from the approved documents, the result is judged for real output
// (degraded when it is not), a failing build gets one repair turn, a strict
// pre-merge review sends its defects back for one fix pass, governance is
// enforced after the fact, and the acceptance rounds close the plan's gaps.
// Also the stretch's shared pieces: the lane, the replaceable services and
// the phase budget.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/phases/advisory.hpp"
#include "agent/phases/budgets.hpp"
#include "agent/phases/delivery_artifacts.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/pipeline/seat_reviews.hpp"
#include "agent/pipeline/wait.hpp"
#include "agent/state/phase.hpp"
#include "agent/team/task_kind.hpp"
#include "agent/team/verdicts.hpp"

namespace tolvar::agent::pipeline {

// The phases a requirement goes through, and its scale class.
struct Lane {
  std::vector<state::Phase> phases;
  team::TaskKind scale = team::TaskKind::Greenfield;
  bool has(state::Phase phase) const;
};

// A lesson put to the base for curation: its id and the curator's prompt.
struct CurationCandidate {
  std::string lesson_id;
  phases::PromptPair prompt;
};

// A stored skill that may get a reusable card.
struct SkillCardSource {
  std::string id;
  std::string title;
  std::string material;
  std::string requirement;
};

// The neighbours the stretch leans on, replaceable for tests. The defaults
// are the real services where they exist and, where their subsystem has not
// landed, the neutral answer (no critic seat yet).
struct StretchServices {
  // The requirement's lane.
  std::function<Lane(std::string_view requirement)> classify;
  // Planned endpoints that no backend route implements, one line each (root, slug).
  std::function<std::vector<std::string>(const std::filesystem::path&, std::string_view)> planned_endpoint_status;
  // Requirement ids that no task covers (root, slug).
  std::function<std::vector<std::string>(const std::filesystem::path&, std::string_view)> uncovered_requirements;
  // The critic seats of the quality review, by seat name; none for a seat that is not available.
  std::function<std::shared_ptr<const RoleCritic>(std::string_view seat)> critic_seat;
  // Lesson curation: candidates (root), and the verdicts applied (root, lesson id → verdict word).
  std::function<std::vector<CurationCandidate>(const std::filesystem::path&)> curation_candidates;
  std::function<void(const std::filesystem::path&, const std::map<std::string, std::string>&)> recall_lessons;
  // Skill cards: the skills (root), and whether a card was written (root, skill, card text).
  std::function<std::vector<SkillCardSource>(const std::filesystem::path&)> skills;
  std::function<bool(const std::filesystem::path&, const SkillCardSource&, std::string_view)> distill_skill;
  // Expert references added to a worker's system text.
  std::function<phases::PromptPair(const AgentRunner&, phases::PromptPair, std::initializer_list<std::string_view>)>
      load_expert_knowledge;
  // The scan, review report and learned-store calls of the delivery artefacts.
  phases::DeliveryServices delivery;
  // The heartbeat schedule and the clock of the waits and budgets (none: the steady clock).
  TickSchedule ticks{};
  const WaitClock* clock = nullptr;

  const WaitClock& wait_clock() const { return clock ? *clock : steady_wait_clock(); }
};

StretchServices default_stretch_services();

// The requirement's lane until the domain classifier lands: the full
// product lane (all nine phases, `greenfield`), which asks the most of a run.
Lane full_product_lane();

// Runs `work` under the phase's time budget (`TOLVAR_PHASE_BUDGET_SECS`);
// none, after the over-budget line, when the budget ran out first.
template <class T>
std::optional<T> with_phase_budget(const AgentRunner& runner, state::Phase phase, const StretchServices& services,
                                   const std::function<T(std::stop_token)>& work, std::stop_token stop);

// ---- the pre-merge review -----------------------------------------------

inline constexpr std::size_t kReviewDefectsShown = 6;
inline constexpr std::size_t kReviewDefectsFedBack = 8;

// The first `limit` entries that are not blank, trimmed, in order.
std::vector<std::string> first_defects(const std::vector<std::string>& missing, std::size_t limit);
// "[review] senior code review (adversarial, pre-merge):" with the risk, up to
// six defects and the verdict.
std::string review_line(const team::DocsVerdict& verdict);
// The fix pass's user text (risk and up to eight defects).
std::string review_fix_user_text(const team::DocsVerdict& verdict);
// The review and its one fix pass, inside the announced heartbeat.
void premerge_code_review(const AgentRunner& runner, const StretchServices& services, std::stop_token stop = {});

// The backend build (live with backend work only) and the backend notes,
// published through `mark_phase_degraded`. Throws when the notes cannot be
// written or the run was stopped.
PhaseOutcome run_backend_output(const AgentRunner& runner, bool live, bool has_backend,
                                const StretchServices& services, std::stop_token stop);

// After the build: repair, pre-merge review, and (live) the governance
// catch-up and the acceptance rounds.
void run_backend_follow_up(const AgentRunner& runner, bool live, const StretchServices& services,
                           std::stop_token stop);

// The whole preview-to-delivery driver with replaceable services
// (backend_to_delivery.cpp).
PipelineOutcome run_backend_to_delivery(const AgentRunner& runner, LiveFlag live, const StretchServices& services,
                                        std::stop_token stop = {});

// ---- template definitions -----------------------------------------------

template <class T>
std::optional<T> with_phase_budget(const AgentRunner& runner, state::Phase phase, const StretchServices& services,
                                   const std::function<T(std::stop_token)>& work, std::stop_token stop) {
  const std::uint64_t secs = phase == state::Phase::Docs ? phases::docs_budget_secs() : phases::phase_budget_secs();
  constexpr auto kMaxSecs = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
  const std::chrono::seconds budget(static_cast<std::chrono::seconds::rep>(std::min(secs, kMaxSecs)));
  auto result = with_budget<T>(budget, work, stop, services.wait_clock());
  if (!result && !stop.stop_requested()) runner.say(budget_warning(state::phase_name(phase), secs));
  return result;
}

}  // namespace tolvar::agent::pipeline
