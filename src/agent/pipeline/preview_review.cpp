/*
 * Gathers the delivered source code and asks for two advisory opinions on it, one from a single
 * tech lead prompt and one from a set of critic seats. run_preview_review does the first from
 * prompt to printed block. For the second, a caller takes the seats from preview_team_seats,
 * passes them to run_team_cross_review and can render the returned list with team_advice_block.
 * Both paths give up quietly when the source bundle is blank, log a std::exception as a warning
 * instead of passing it on, and drop their result once a stop is requested.
 */
#include "agent/pipeline/preview_review.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "agent/learning/prompt_blocks.hpp"
#include "agent/phases/team_ledger.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/team_seats.hpp"
#include "agent/pipeline/wait.hpp"
#include "agent/quality/requirement_scale.hpp"
#include "agent/quality/slug.hpp"
#include "agent/quality/source_bundle.hpp"
#include "core/log.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

// Both reviews bundle the sources with this same limit, so changing it resizes the tech lead
// prompt and the code given to the seats together.
constexpr std::size_t kPreviewBundleBytes = 18000;
constexpr std::size_t kNotesChars = 3000;
constexpr std::size_t kWeakLinesShown = 5;
constexpr std::size_t kAdviceShown = 10;

// The JSON keys named here match the DocsVerdict fields that preview_review_block reads, so a key
// renamed in the prompt has to be renamed there too.
constexpr std::string_view kTechLeadInstruction =
    "You are a STRICT tech lead reviewing a frontend preview before the user approves it and the team moves to "
    "backend work on a COMMERCIAL product. Judge: the single biggest risk, what's weak or missing in the UI / API "
    "wiring, and whether it's solid enough to proceed. Be concrete and brief. JSON shape: "
    "{\"biggest_risk\": \"<one line>\", \"missing\": [\"<short>\", \"…\"], \"ready\": <true|false>}";

constexpr std::string_view kPreviewTeamWaitLabelKey = "wait.preview_team_review";

// Text of a UTF-8 file; empty when it is missing, unreadable or not UTF-8.
std::string read_text_file(const std::filesystem::path& path) {
  auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return {};
  return std::move(read.bytes);
}

// The null test has to come first, because a runner may carry no runtime at all and is then
// treated as offline.
bool offline(const AgentRunner& runner) { return !runner.runtime || runner.runtime->is_offline(); }

std::vector<std::string> team_review_body(const AgentRunner& runner, const CriticSeats& seats, std::stop_token stop) {
  // The checks run from cheap to costly: the sources are bundled and the documents read only once
  // a runtime, a fitting scale and at least one seat are certain.
  if (offline(runner)) return {};
  if (!scale_has_preview_team(quality::classify_requirement_scale(effective_requirement(runner)))) return {};
  if (seats.empty()) return {};
  const std::string bundle = quality::bundle_sources_for_review(runner.project_root, kPreviewBundleBytes);
  if (text::trim(bundle).empty()) return {};
  const std::string slug = quality::resolve_slug(runner);
  CriticArtifacts artifacts;
  artifacts.uiux = read_output_doc(runner.project_root, slug, "uiux");
  artifacts.architecture = read_output_doc(runner.project_root, slug, "architecture");
  artifacts.prd = read_output_doc(runner.project_root, slug, "prd");
  // The seats get the run's own requirement text, while the scale check above classifies the
  // effective requirement.
  artifacts.requirement = runner.requirement;
  artifacts.code = bundle;
  runner.say(i18n::t_args("team.review.preview_start", {std::to_string(seats.size())}));
  const auto verdicts = find_contract_gaps(runner, seats, artifacts, stop);
  // A stop during the review discards the verdicts before collect_team_advice can write ledger
  // rows or announce a half-finished round.
  if (stop.stop_requested()) return {};
  return collect_team_advice(runner, verdicts);
}

}  // namespace

std::string preview_review_block(const team::DocsVerdict& verdict) {
  std::string block(i18n::t("preview.review_header"));
  const std::string_view risk = text::trim(verdict.biggest_risk);
  if (!risk.empty()) block += i18n::t_args("review.biggest_risk", {risk});
  std::size_t shown = 0;
  for (const auto& entry : verdict.missing) {
    // Only printed entries count towards the limit. With seven entries of which two are blank, all
    // five others are shown.
    if (shown == kWeakLinesShown) break;
    const std::string_view item = text::trim(entry);
    if (item.empty()) continue;
    block += i18n::t_args("preview.review_weak", {item});
    ++shown;
  }
  block += i18n::t(verdict.ready ? "preview.verdict_ready" : "preview.verdict_weak");
  return block;
}

void run_preview_review(const AgentRunner& runner, std::string_view slug, std::stop_token stop) {
  try {
    // Missing or unreadable notes come back as an empty string and do not end the review; only a
    // blank source bundle does.
    const std::string notes =
        read_text_file(runner.project_root / "output" / fmt::format("{}-frontend-notes.md", slug));
    const std::string bundle = quality::bundle_sources_for_review(runner.project_root, kPreviewBundleBytes);
    if (text::trim(bundle).empty()) return;
    // Only the notes are cut here, since the bundle was already built to its own limit.
    std::string user = "## Frontend notes\n" + learning::truncate_with_ellipsis(notes, kNotesChars) +
                       "\n\n## Delivered UI code\n" + bundle;
    if (!offline(runner))
      runner.say(std::string(i18n::t("preview.review_start")));
    const auto verdict = ask_advisory_json<team::DocsVerdict>(runner, kTechLeadInstruction, std::move(user), stop);
    // No verdict and a verdict that arrives after a stop request end the same way, with nothing
    // printed.
    if (!verdict || stop.stop_requested()) return;
    runner.say(preview_review_block(*verdict));
  } catch (const std::exception& failure) {
    // Advice only: a review that breaks leaves the run as it was.
    log::warn("tolvar::pipeline", std::string("preview review skipped: ") + failure.what());
  }
}

bool scale_has_preview_team(team::TaskKind scale) {
  return scale == team::TaskKind::Greenfield || scale == team::TaskKind::FrontendOnly;
}

// Seats are chosen from the effective requirement, the same text team_review_body classifies, so
// the choice of seats and the scale check judge one requirement.
CriticSeats preview_team_seats(const AgentRunner& runner) {
  return review_team_seats(state::ReviewNode::PreviewGate, effective_requirement(runner), runner.project_root);
}

std::vector<std::string> collect_team_advice(const AgentRunner& runner,
                                             const std::vector<team::RoleVerdict>& verdicts) {
  std::vector<std::string> advice;
  for (const auto& verdict : verdicts) {
    // The ledger row is written before the verdict is examined, so seats that were not reviewed,
    // or that neither block nor accept, are recorded too.
    phases::append_team_ledger(runner.project_root, "preview", 1, verdict);
    // This test must precede the others: the reason is dereferenced here, which relies on it being
    // set whenever was_reviewed is false.
    if (!team::was_reviewed(verdict)) {
      runner.say(i18n::t_args("team.review.not_reviewed",
                              {verdict.role, state::not_reviewed_text(*verdict.not_reviewed)}));
    } else if (!verdict.blocking.empty()) {
      runner.say(i18n::t_args("team.review.blocking", {verdict.role, std::to_string(verdict.blocking.size())}));
      for (const auto& item : verdict.blocking) {
        std::string entry = "[" + verdict.role + "] " + std::string(text::trim(item));
        // The comparison includes the role prefix, so an item repeated by one seat is listed once,
        // while the same item from two seats stays as two entries.
        if (entry.size() > 6 && std::find(advice.begin(), advice.end(), entry) == advice.end())
          advice.push_back(std::move(entry));
      }
    } else if (verdict.accepts) {
      runner.say(i18n::t_args("team.review.accepted", {verdict.role}));
    }
  }
  return advice;
}

std::vector<std::string> run_team_cross_review(const AgentRunner& runner, const CriticSeats& seats,
                                               std::stop_token stop) {
  // The exception is caught inside the body, so the heartbeat wait receives an ordinary empty list
  // when the review fails. The body polls the token the wait hands it, not the outer one.
  const std::function<std::vector<std::string>(std::stop_token)> body = [&](std::stop_token own) {
    try {
      return team_review_body(runner, seats, own);
    } catch (const std::exception& failure) {
      log::warn("tolvar::pipeline", std::string("team review skipped: ") + failure.what());
      return std::vector<std::string>{};
    }
  };
  return wait_with_heartbeat<std::vector<std::string>>(runner.events, i18n::t(kPreviewTeamWaitLabelKey), false, body, stop);
}

std::optional<std::string> team_advice_block(const std::vector<std::string>& advice) {
  if (advice.empty()) return std::nullopt;
  std::string block(i18n::t("team.review.preview_advice"));
  // Entries beyond the limit are left out without a remark: of twelve, indices 0 to 9 are printed.
  const std::size_t shown = std::min(advice.size(), kAdviceShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) block += "\n";
    block += "  · " + advice[i];
  }
  return block;
}

}  // namespace tolvar::agent::pipeline
