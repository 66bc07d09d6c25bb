/*
 * Asks the base to judge the delivered code against the PRD and turns its verdict into gap lines.
 * The review gathers a condensed PRD and a source digest, sends them with the fixed instruction
 * while a wait ticker runs, and hands a verdict to the function that records it and builds the
 * lines. No result means nothing was judged, while an empty list means a verdict named no unmet
 * criterion; callers must keep the two apart.
 */
#include "agent/pipeline/acceptance_review.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "agent/quality/source_bundle.hpp"
#include "agent/team/condense.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

constexpr std::size_t kDigestBytes = 24000;
constexpr std::size_t kPrdExcerptChars = 8000;

constexpr std::string_view kAcceptanceInstruction =
    "You are a STRICT software delivery acceptance reviewer for a commercial project. You are given the PRD (with its "
    "acceptance criteria) and a digest of the delivered code. Judge, for each acceptance criterion / required feature, "
    "whether the code ACTUALLY implements it — only count it met when there is real implementation evidence in the "
    "code, not just a mention. Be strict and concrete. JSON shape: {\"unmet\": [\"<short criterion not yet "
    "implemented>\", …], \"commercial_ready\": <true|false>, \"notes\": \"<one line>\"}";
// Pins the prompt's length in bytes, so an edit that changes it breaks the build until the number
// is updated too. The dash and the ellipsis take three bytes each in UTF-8.
static_assert(kAcceptanceInstruction.size() == 515);

}  // namespace

std::string acceptance_review_user_text(std::string_view prd_excerpt, std::string_view digest) {
  return fmt::format("## PRD (含验收标准)\n\n{}\n\n## 交付的代码(节选)\n\n{}", prd_excerpt, digest);
}

std::vector<std::string> apply_acceptance_verdict(const AgentRunner& runner, const team::AcceptanceVerdict& verdict,
                                                  std::uint64_t round) {
  // The ledger gets the unmet list as it came, before the trimming and merging below.
  record_team_verdict(runner, "acceptance", round, "acceptance-director", verdict.commercial_ready, verdict.unmet, {});
  if (!verdict.commercial_ready) runner.say(std::string(i18n::t("delivery.acceptance_not_commercial")));
  std::vector<std::string> lines;
  for (const auto& entry : verdict.unmet) {
    // Entries are compared after trimming, so " login " and "login" give one line. A verdict can
    // be not commercial-grade and still yield no lines.
    const std::string_view criterion = text::trim(entry);
    if (criterion.empty()) continue;
    std::string line = std::string(kUnmetCriterionPrefix) + std::string(criterion);
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<std::vector<std::string>> review_acceptance(const AgentRunner& runner, std::string_view slug,
                                                          std::uint64_t round, const StretchServices& services,
                                                          std::stop_token stop) {
  using Verdict = std::optional<team::AcceptanceVerdict>;
  // Captures the locals by reference, so it must have finished before this function returns. A
  // blank PRD or digest ends it before the base is asked.
  const std::function<Verdict(std::stop_token)> step = [&](std::stop_token own) -> Verdict {
    const std::string prd = read_output_doc(runner.project_root, slug, "prd");
    if (text::trim(prd).empty()) return std::nullopt;
    const std::string digest = quality::bundle_sources_for_review(runner.project_root, kDigestBytes);
    if (text::trim(digest).empty()) return std::nullopt;
    return ask_advisory_json<team::AcceptanceVerdict>(
        runner, kAcceptanceInstruction,
        acceptance_review_user_text(team::condense_markdown(prd, kPrdExcerptChars), digest), own);
  };
  const Verdict verdict =
      with_wait_ticker<Verdict>(runner, i18n::t(kAcceptanceReviewLabelKey), step, stop, services.ticks, services.wait_clock());
  // A stop discards even a verdict that has already arrived, so a cancelled review leaves no
  // ledger row.
  if (!verdict || stop.stop_requested()) return std::nullopt;
  return apply_acceptance_verdict(runner, *verdict, round);
}

}  // namespace tolvar::agent::pipeline
