/*
 * Reviews the three core documents in two passes and turns the team's objections into one editing
 * turn. The first pass asks for a single advisory verdict, records it and shows it with a route
 * comparison that needs no model; the second runs the role seats under a wait line, writes their
 * verdicts to the ledger and gathers their blocking items. Those items are cut to a short list and
 * handed to the base, which edits the files itself. The passes share no state in memory: each
 * reads the documents from disk, and the stop token is checked between the steps.
 */
#include "agent/pipeline/docs_review.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <utility>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/team_seats.hpp"
#include "agent/pipeline/wait.hpp"
#include "agent/phases/team_ledger.hpp"
#include "agent/state/derived_contracts.hpp"
#include "agent/state/next_step.hpp"
#include "agent/team/condense.hpp"
#include "contract/model.hpp"
#include "contract/validate.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

// The JSON keys named here are the fields read from team::DocsVerdict below, so the two have to
// change together. The extern declaration in the header gives this constant external linkage; a
// namespace-scope const would otherwise be private to this source.
const std::string_view kTechLeadPrompt =
    "You are a STRICT tech lead reviewing the PRD, architecture, and UIUX spec before a team starts building a "
    "COMMERCIAL product. Judge: the single biggest risk, the important things MISSING that the user should know "
    "before approving, and whether the plan is solid enough to start building. Be concrete and brief. JSON shape: "
    "{\"biggest_risk\": \"<one line>\", \"missing\": [\"<short>\", …], \"ready\": <true|false>}";

namespace {

constexpr std::string_view kTeamWaitLabelKey = "wait.docs_team_review";

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

// A runner without a runtime counts as offline, and the order of the test keeps the null pointer
// from being followed.
bool runtime_offline(const AgentRunner& runner) { return !runner.runtime || runner.runtime->is_offline(); }

struct CoreDocs {
  std::string prd, architecture, uiux;
  // One of the two is enough for a review: with a PRD and a blank architecture this is false. The
  // UI/UX text doesn't count, so on its own it is not reviewed.
  bool planless() const { return is_blank(prd) && is_blank(architecture); }
};

CoreDocs read_core_docs(const AgentRunner& runner, std::string_view slug) {
  return {read_output_doc(runner.project_root, slug, "prd"), read_output_doc(runner.project_root, slug, "architecture"),
          read_output_doc(runner.project_root, slug, "uiux")};
}

// A PRD longer than this without an API table in the architecture is a plan
// that likely needs a backend contract it does not have.
constexpr std::size_t kPrdBytesWithoutApiTable = 400;
// Limits the listed routes only; the line still gives the full number missing.
constexpr std::size_t kShownMissingRoutes = 4;

// The deterministic comparison of the routes the PRD names with the
// architecture's API table, as one more line of the review block; empty when
// every route is covered, or when neither document gives anything to compare.
std::string consistency_line(const CoreDocs& docs, std::string_view slug) {
  const contract::ApiSpec table = contract::extract_endpoints_from_table(docs.architecture, slug);
  if (table.endpoints.empty()) {
    // The size is in bytes, so in UTF-8 about 134 Chinese characters already pass the limit of
    // 400. A shorter PRD without a table gives no line at all.
    if (docs.prd.size() <= kPrdBytesWithoutApiTable) return {};
    return "\n" + std::string(i18n::t("docs.consistency_no_api_table"));
  }
  std::vector<std::string> missing;
  for (const std::string& mention : contract::extract_doc_route_mentions(docs.prd)) {
    // Each mention is tested alone, as a span of one, so the list keeps the PRD's own mention
    // whatever form the comparison returns.
    if (!contract::routes_missing_from_contract(std::span<const std::string>(&mention, 1), table.endpoints).empty())
      missing.push_back(mention);
  }
  if (missing.empty()) return {};
  // With six routes missing, the line says 6 and lists the first four, joined by "; ".
  const std::size_t shown = std::min(missing.size(), kShownMissingRoutes);
  const std::vector<std::string> listed(missing.begin(), missing.begin() + static_cast<std::ptrdiff_t>(shown));
  return "\n" + i18n::t_args("docs.consistency_missing_routes",
                              {std::to_string(missing.size()), fmt::format("{}", fmt::join(listed, "; "))});
}

void tech_lead_review(const AgentRunner& runner, std::string_view slug, std::stop_token stop) {
  const CoreDocs docs = read_core_docs(runner, slug);
  if (docs.planless()) return;

  std::string user = "## PRD\n" + team::select_expert_guidance(docs.prd, kTechLeadPrdChars) + "\n\n## Architecture\n" +
                     team::select_expert_guidance(docs.architecture, kTechLeadArchitectureChars) + "\n\n## UIUX\n" +
                     team::select_expert_guidance(docs.uiux, kTechLeadUiuxChars);
  // Only the announcement depends on being online; the advisory call below is made either way and
  // may give no verdict.
  if (!runtime_offline(runner)) {
    runner.say(std::string(i18n::t("docs.review_start")));
  }
  const auto verdict = ask_advisory_json<team::DocsVerdict>(runner, kTechLeadPrompt, std::move(user), stop);
  // Without a verdict nothing is recorded or shown, and the route comparison is left out too,
  // since it is only ever added to the review block.
  if (!verdict || stop.stop_requested()) return;

  std::vector<std::string> advisory;
  if (!is_blank(verdict->biggest_risk)) advisory.push_back(verdict->biggest_risk);
  record_team_verdict(runner, "docs", 1, "tech-lead", verdict->ready, verdict->missing, std::move(advisory));
  runner.say(tech_lead_block(*verdict, runner.surface) + consistency_line(docs, slug));
}

// The seats' verdicts, while the status line shows the wait; none offline,
// without a seat, or without a PRD or architecture to review.
std::vector<team::RoleVerdict> team_verdicts(const AgentRunner& runner, std::string_view slug,
                                             const DocsReviewTeam& team, std::stop_token stop) {
  // Captures this function's locals by reference, so it must not run after the function returns.
  // It hands the seats the token it is given, not the outer stop.
  const std::function<std::vector<team::RoleVerdict>(std::stop_token)> work = [&](std::stop_token own) {
    std::vector<team::RoleVerdict> verdicts;
    if (runtime_offline(runner)) return verdicts;
    const CriticSeats seats = team(effective_requirement(runner));
    if (seats.empty()) return verdicts;
    const CoreDocs docs = read_core_docs(runner, slug);
    (void)state::derive_typed_contracts(runner.project_root, slug);
    // The typed contracts have been derived by this point, so that step runs even when there is no
    // plan to review.
    if (docs.planless()) return verdicts;
    runner.say(i18n::t_args("team.review.docs_start", {std::to_string(seats.size())}));
    const CriticArtifacts artifacts{runner.requirement, docs.prd, docs.architecture, docs.uiux, {}, {}, {}};
    return find_contract_gaps(runner, seats, artifacts, own);
  };
  return wait_with_heartbeat<std::vector<team::RoleVerdict>>(runner.events, i18n::t(kTeamWaitLabelKey), false, work, stop);
}

}  // namespace

std::string tech_lead_block(const team::DocsVerdict& verdict, Surface surface) {
  std::string block(i18n::t("docs.review_header"));
  if (!is_blank(verdict.biggest_risk)) {
    block += i18n::t_args("review.biggest_risk", {text::trim(verdict.biggest_risk)});
  }
  std::size_t shown = 0;
  for (const auto& item : verdict.missing) {
    // Tested before the blank check, and blank items don't count: of seven items with the second
    // blank, the first, third, fourth, fifth and sixth are shown.
    if (shown == kShownMissingItems) break;
    if (is_blank(item)) continue;
    block += i18n::t_args("docs.review_missing", {text::trim(item)});
    ++shown;
  }
  if (surface == Surface::Ui) {
    block += i18n::t(verdict.ready ? "docs.verdict_ready_ui" : "docs.verdict_weak_ui");
  } else {
    // The revise command is needed for both outcomes, since a ready plan may still be sent back;
    // the continue command is offered only when the verdict is ready.
    const std::string_view revise = state::shell_command(state::NextStep::Revise);
    if (verdict.ready)
      block += i18n::t_args("docs.verdict_ready_cli", {state::shell_command(state::NextStep::Continue), revise});
    else
      block += i18n::t_args("docs.verdict_weak_cli", {revise});
  }
  return block;
}

DocsReviewTeam default_docs_review_team(const std::filesystem::path& project_root) {
  // The path is captured by value because the returned function can outlive the caller's argument.
  return [project_root](std::string_view requirement) {
    return review_team_seats(state::ReviewNode::DocsGate, requirement, project_root);
  };
}

std::vector<std::string> collect_team_items(const AgentRunner& runner, const std::vector<team::RoleVerdict>& verdicts) {
  std::vector<std::string> items;
  for (const auto& verdict : verdicts) {
    // Comes before the outcome is examined, so seats that did not review are in the ledger as
    // well.
    phases::append_team_ledger(runner.project_root, "docs", 1, verdict);
    if (!team::was_reviewed(verdict)) {
      runner.say(i18n::t_args("team.review.not_reviewed",
                              {verdict.role, state::not_reviewed_text(*verdict.not_reviewed)}));
    } else if (!verdict.blocking.empty()) {
      // This count is the seat's raw number of items, taken before duplicates are dropped.
      runner.say(i18n::t_args("team.review.blocking", {verdict.role, std::to_string(verdict.blocking.size())}));
      for (const auto& blocking : verdict.blocking) {
        // The role tag is part of the text compared below, so the same objection from two roles is
        // kept twice, while a repeat within one role is kept once.
        std::string item = fmt::format("[{}] {}", verdict.role, text::trim(blocking));
        if (item.size() > 6 && std::find(items.begin(), items.end(), item) == items.end()) {
          items.push_back(std::move(item));
        }
      }
    } else if (verdict.accepts) {
      // A seat that reviewed, blocks nothing and still does not accept gets no line here; only the
      // ledger shows it.
      runner.say(i18n::t_args("team.review.accepted", {verdict.role}));
    }
  }
  return items;
}

std::string folded_items(const std::vector<std::string>& items) {
  std::string joined;
  std::size_t taken = 0;
  for (const auto& item : items) {
    if (taken == kFoldedTeamItems) break;
    if (is_blank(item)) continue;
    // Goes between items only: the first item's "- " is already in the prompt of fold_team_items,
    // so adding one here would double it.
    if (taken > 0) joined += "\n- ";
    joined += item;
    ++taken;
  }
  return joined;
}

void fold_team_items(const AgentRunner& runner, std::string_view slug, const std::vector<std::string>& items,
                     std::stop_token stop) {
  const std::string joined = folded_items(items);
  // The joined text is tested, not the vector, so a list of blank items also starts no turn.
  if (joined.empty() || !runner.runtime) return;
  runner.say(i18n::t_args("team.review.folding", {joined}));
  std::string system = fmt::format(
      "角色团队(PM / 架构师)交叉评审了 `output/{0}-prd.md` 与 `output/{0}-architecture.md`,提出以下阻塞项。"
      "**只针对这些问题就地修订对应文档文件**(补全缺口 / 对齐 PRD 与架构契约),不要重写正常部分、不要改其它文件。"
      "修订后这两份文档应自洽。\n\n阻塞项:\n- {1}",
      slug, joined);
  std::string user = "按上面的阻塞项修订 " + runner.requirement + " 的 PRD / 架构文档。";
  // The base edits the files with its own tools; its reply is not used.
  (void)run_phase_worker(std::move(system), std::move(user), runner, *runner.runtime, state::Phase::Docs, stop);
}

void review_docs_before_gate_with(const AgentRunner& runner, std::string_view slug, const DocsReviewTeam& team,
                                  std::stop_token stop) {
  tech_lead_review(runner, slug, stop);
  if (stop.stop_requested()) return;
  const auto verdicts = team_verdicts(runner, slug, team, stop);
  // A stop during the seats' wait ends here, before partial verdicts can reach the ledger or start
  // a revision.
  if (stop.stop_requested()) return;
  fold_team_items(runner, slug, collect_team_items(runner, verdicts), stop);
}

void review_docs_before_gate(const AgentRunner& runner, std::string_view slug, std::stop_token stop) {
  review_docs_before_gate_with(runner, slug, default_docs_review_team(runner.project_root), stop);
}

}  // namespace tolvar::agent::pipeline
