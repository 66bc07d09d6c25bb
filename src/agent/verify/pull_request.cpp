#include "agent/verify/pull_request.hpp"

#include <algorithm>
#include <array>

#include "agent/phases/git.hpp"
#include "core/slug.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::verify {
namespace {

constexpr std::array<std::string_view, 5> kTrunkNames{"main", "trunk", "master", "develop", "development"};

// Characters that never mean anything to a POSIX shell inside a word. Bytes
// of non-ASCII characters are plain as well.
bool plain_shell_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_./@%+=:,").find(c) != std::string_view::npos;
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// `text` as one shell word: unchanged when it is plain, else single-quoted.
std::string shell_word(std::string_view text) {
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain_shell_char)) return std::string(text);
  return single_quoted(text);
}

// `text` as one quoted shell word: in double quotes when nothing in it is
// special there, else single-quoted.
std::string quoted_shell_word(std::string_view text) {
  if (text.find_first_of("\"$`\\!") == std::string_view::npos) return "\"" + std::string(text) + "\"";
  return single_quoted(text);
}

}  // namespace

PrReviewVerdict pr_review_verdict(const ReviewReport& review) {
  // The same decision as the report's own headline: a claim that is context
  // only (the rollback advice) leaves nothing unchecked; a claim nothing
  // could be checked against does.
  if (is_blocking(review)) return PrReviewVerdict::Blocked;
  return review.claims.empty() || unchecked_claims(review) > 0 ? PrReviewVerdict::NotChecked : PrReviewVerdict::Ready;
}

PrBranchPlan plan_pr_branches(const PrReadiness& readiness, std::string_view slug) {
  PrBranchPlan plan;
  plan.base = readiness.default_branch.empty() ? std::string("main") : readiness.default_branch;
  const std::string& current = readiness.current_branch;
  const bool shared_trunk = std::find(kTrunkNames.begin(), kTrunkNames.end(), current) != kTrunkNames.end();
  if (current.empty() || current == plan.base || shared_trunk) {
    plan.head = phases::branch_slug(slug);
    plan.create = true;
  } else {
    plan.head = current;
    plan.create = false;
  }
  return plan;
}

std::string pr_body_path(std::string_view slug) { return "output/" + sanitize_slug(slug) + "-pr-body.md"; }

std::string pr_fallback_instructions(const PrReadiness& readiness, std::string_view slug,
                                     std::string_view body_path) {
  const PrBranchPlan plan = plan_pr_branches(readiness, slug);
  const std::string head = shell_word(plan.head);
  const std::string base = shell_word(plan.base);

  std::string out = std::string(i18n::t("pr_steps.resolve")) + "\n";
  for (const PrCheck& check : readiness.checks) {
    if (check.passed) continue;
    out += "  - " + check.label + " — " + check.hint + "\n";
  }
  out += "\n" + std::string(i18n::t("pr_steps.by_hand")) + "\n";
  if (plan.create) {
    out += "  git switch -c " + head + std::string(12, ' ') + i18n::t_args("pr_steps.never_default", {plan.base}) +
           "\n";
  }
  out += std::string(i18n::t("pr_steps.stage")) + "\n";
  out += "  git commit -m " + quoted_shell_word(std::string(slug) + ": Tolvar pipeline output") + "\n";
  out += "  git push -u origin " + head + "\n";
  out += "  gh pr create --base " + base + " --head " + head + " --title " + quoted_shell_word(slug) +
         " --body-file " + shell_word(body_path) + "\n";
  return out;
}

}  // namespace tolvar::agent::verify
