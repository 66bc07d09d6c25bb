#pragma once

// What the `pr` command needs besides git itself: the head and base of the
// pull request, where its body file goes, and the manual steps printed when
// the PR cannot be opened automatically. Nothing here touches the repository.

#include <string>
#include <string_view>
#include <vector>

#include "agent/verify/review_report.hpp"

namespace tolvar::agent::verify {

// What the review lets the `pr` command say about merging, decided as the
// report's headline decides it: a blocking claim blocks; otherwise "ready"
// needs no claim left not checked (and at least one claim).
enum class PrReviewVerdict { Blocked, NotChecked, Ready };

PrReviewVerdict pr_review_verdict(const ReviewReport& review);

// One prerequisite of opening a PR automatically.
struct PrCheck {
  std::string id;     // short kebab-case key
  std::string label;  // what must hold, one line
  std::string hint;   // what to do when it does not hold (may be empty when it holds)
  bool passed = false;
};

// What the `pr` command found out about the workspace; filled by the command.
struct PrReadiness {
  std::vector<PrCheck> checks;
  std::string default_branch;  // the branch a PR should target; may be empty
  std::string current_branch;  // empty on a detached head or without git
  bool has_changes = false;
};

struct PrBranchPlan {
  std::string head;     // the branch the PR is opened from
  std::string base;     // the branch it targets
  bool create = false;  // the head must be created from the current state
};

// Base: the default branch, "main" when none is known. Head: the current
// branch, unless there is none or it is the base or a shared trunk name
// ("main", "trunk", "master", "develop", "development"); then a new run
// branch named after the slug. Names compare byte for byte.
PrBranchPlan plan_pr_branches(const PrReadiness& readiness, std::string_view slug);

// "output/<file-name-safe slug>-pr-body.md", relative to the project root.
std::string pr_body_path(std::string_view slug);

// The text shown when the PR could not be opened: the failed checks with
// their hints, then the commands to open it by hand. Values that the shell
// would read as more than one plain word are quoted, so pasting the commands
// never runs anything a branch name or slug smuggles in.
std::string pr_fallback_instructions(const PrReadiness& readiness, std::string_view slug,
                                     std::string_view body_path);

}  // namespace tolvar::agent::verify
