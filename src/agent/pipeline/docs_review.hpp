#pragma once

// What the user reads at the documents gate (`review_docs_before_gate` in
// blocks.hpp): the tech lead's short verdict on the three core documents, and
// the role team's read-only cross review, whose blocking items are folded into
// one advisory revision turn. Nothing here blocks the run or changes a gate.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/runner.hpp"
#include "agent/pipeline/seat_reviews.hpp"
#include "agent/team/role_verdict.hpp"
#include "agent/team/verdicts.hpp"

namespace tolvar::agent::pipeline {

// Characters of each document the tech lead sees.
inline constexpr std::size_t kTechLeadPrdChars = 4000;
inline constexpr std::size_t kTechLeadArchitectureChars = 3000;
inline constexpr std::size_t kTechLeadUiuxChars = 2000;
// Missing items shown, team items folded into the revision.
inline constexpr std::size_t kShownMissingItems = 5;
inline constexpr std::size_t kFoldedTeamItems = 8;

// The role prompt of the tech lead's advisory call.
extern const std::string_view kTechLeadPrompt;

// The review block without its consistency line: head, risk, at most five
// non-blank missing items, and the verdict line, which names the gate's
// commands as `surface` takes them.
std::string tech_lead_block(const team::DocsVerdict& verdict, Surface surface = Surface::Ui);

// The seats that review the documents for a requirement (the requirement
// with the clarification answers).
using DocsReviewTeam = std::function<CriticSeats(std::string_view requirement)>;

// The team of a real run: the docs review point's seats for the
// requirement's kind and the project's custom agents that review there.
DocsReviewTeam default_docs_review_team(const std::filesystem::path& project_root);

// Records each verdict in the team ledger and says how each seat judged;
// returns the blocking items as "[role] item", without duplicates, in order.
std::vector<std::string> collect_team_items(const AgentRunner& runner, const std::vector<team::RoleVerdict>& verdicts);

// The first eight non-blank items, joined by "\n- "; empty when there are none.
std::string folded_items(const std::vector<std::string>& items);

// Says the fold line and runs the one revision turn in which the base edits
// the PRD and architecture in place; nothing when there is no item.
void fold_team_items(const AgentRunner& runner, std::string_view slug, const std::vector<std::string>& items,
                     std::stop_token stop = {});

void review_docs_before_gate_with(const AgentRunner& runner, std::string_view slug, const DocsReviewTeam& team,
                                  std::stop_token stop = {});

}  // namespace tolvar::agent::pipeline
