// The generate-and-review loop of every generated document (research brief,
// PRD, architecture, UI/UX): one worker turn, then per round a structural
// check and a governance scan of the document's fenced code blocks, and one
// fix turn for what they found. The loop never writes the document; its
// caller does. Progress lines name the phase, not the document.

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/output_helpers.hpp"
#include "agent/state/run_rules.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {
namespace {

// More structural issues than this are not rewritten in one turn.
constexpr std::size_t kMaxFixableIssues = 10;

std::string bullet_join(const std::vector<std::string>& items) {
  std::string joined;
  for (const auto& item : items) {
    if (!joined.empty()) joined += "\n- ";
    joined += item;
  }
  return joined;
}

// The governance findings of the draft's code blocks under the policy the
// run started with (a rules.toml edited meanwhile applies from the next run).
std::vector<std::string> governance_findings(const AgentRunner& runner, std::string_view draft) {
  const governance::GovernancePolicy& policy = state::run_rules(runner).policy();
  const bool static_frontend_only = write_governance_context(runner);
  return governance_defects(draft, policy, static_frontend_only);
}

}  // namespace

std::optional<std::string> generate_with_review(const AgentRunner& runner, const runtime::Runtime& runtime,
                                                phases::PromptPair prompt, const ReviewLoop& loop,
                                                std::stop_token stop) {
  const std::string_view phase = state::phase_name(loop.phase);
  auto first = run_phase_worker(std::move(prompt.system), std::move(prompt.user), runner, runtime, loop.phase, stop);
  if (!first || stop.stop_requested()) return std::nullopt;
  std::string document = std::move(*first);

  for (std::uint64_t round = 1; round <= loop.rounds; ++round) {
    std::vector<std::string> issues;
    std::vector<std::string> violations;
    {
      std::unique_lock<std::mutex> serialized;
      if (loop.scan_lock) serialized = std::unique_lock<std::mutex>(*loop.scan_lock);
      if (loop.check) issues = loop.check(document);
      violations = governance_findings(runner, document);
    }
    if (!violations.empty() && round == 1) {
      runner.say(i18n::t_args("review_loop.governance", {std::to_string(violations.size()), phase}));
    }

    std::vector<std::string> defects;
    if (issues.size() > kMaxFixableIssues) {
      if (violations.empty()) {
        runner.say(i18n::t_args("review_loop.too_many", {phase, std::to_string(issues.size())}));
        return document;
      }
      runner.say(i18n::t_args("review_loop.too_many_governance",
                              {phase, std::to_string(issues.size()), std::to_string(violations.size())}));
      defects = violations;
    } else if (issues.empty() && violations.empty()) {
      runner.say(i18n::t_args("review_loop.passed", {phase}));
      return document;
    } else {
      defects = issues;
      defects.insert(defects.end(), violations.begin(), violations.end());
    }

    const std::string joined = bullet_join(defects);
    runner.say(i18n::t_args("review_loop.round", {std::to_string(round), std::to_string(defects.size()), joined}));
    std::string system =
        "The document below has quality defects. Fix ONLY the listed issues. Output the COMPLETE corrected "
        "document.\n\nDefects:\n- " +
        joined;
    auto fixed = run_phase_worker(std::move(system), document, runner, runtime, loop.phase, stop);
    if (stop.stop_requested()) return std::nullopt;
    if (!fixed || text::trim(*fixed).empty()) {
      runner.say(std::string(i18n::t("review_loop.fix_failed")));
      return document;
    }
    // Taken as the base wrote it; the last round's fix is not checked again.
    document = std::move(*fixed);
  }
  return document;
}

}  // namespace tolvar::agent::pipeline
