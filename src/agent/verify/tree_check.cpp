#include "agent/verify/tree_check.hpp"

#include <algorithm>

#include "agent/quality/verify_log.hpp"
#include "agent/quality/verify_tree.hpp"
#include "agent/verify/outside_scanners.hpp"
#include "agent/verify/verification.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::verify {

namespace fs = std::filesystem;

namespace {

quality::VerifyOutcome recalled_outcome(const quality::VerifyRecord& row) {
  quality::VerifyOutcome outcome;
  outcome.step = row.step;
  outcome.command = row.command;
  outcome.stdout_text = row.stdout_text;
  outcome.stderr_text = row.stderr_text;
  outcome.duration_ms = row.duration_ms;
  outcome.exit_code = row.exit_code;
  outcome.passed = row.passed;
  outcome.skipped = row.skipped;
  outcome.project_kind = row.project_kind;
  outcome.tree = row.tree;
  outcome.recalled = quality::RecalledRun{row.phase, row.timestamp};
  return outcome;
}

// The latest recorded run, when it was appended whole and every row of it was
// taken on the tree `key` names. Rows without a key (older logs, a run the
// tree changed under, a row appended alone) are never taken.
std::optional<std::vector<quality::VerifyOutcome>> recall_same_tree(const fs::path& root, const std::string& key) {
  const std::vector<quality::VerifyRecord> rows = quality::latest_verify_run(root);
  if (rows.empty()) return std::nullopt;
  const bool same = std::all_of(rows.begin(), rows.end(), [&](const quality::VerifyRecord& row) {
    return !row.run.empty() && row.tree == key;
  });
  if (!same) return std::nullopt;
  std::vector<quality::VerifyOutcome> outcomes;
  outcomes.reserve(rows.size());
  for (const quality::VerifyRecord& row : rows) outcomes.push_back(recalled_outcome(row));
  return outcomes;
}

bool installed(const std::vector<quality::VerifyOutcome>& outcomes) {
  return std::any_of(outcomes.begin(), outcomes.end(), [](const quality::VerifyOutcome& o) {
    return o.step == "install" && o.status() == quality::StepStatus::Passed;
  });
}

// The key a fresh run is recorded under: the tree it saw, when nothing changed
// while it ran (what the steps write to their own outputs is outside the
// key); or the tree it left, when the only change is the lock file its own
// install wrote, which a later install follows to the same packages. None
// when anything else changed.
std::optional<std::string> run_key(const std::optional<quality::TreeKeys>& before,
                                   const std::optional<quality::TreeKeys>& after,
                                   const std::vector<quality::VerifyOutcome>& outcomes) {
  if (!before || !after) return std::nullopt;
  if (after->full == before->full) return before->full;
  if (installed(outcomes) && after->without_locks == before->without_locks) return after->full;
  return std::nullopt;
}

}  // namespace

std::vector<quality::VerifyOutcome> check_tree(const fs::path& root, TreeReuse reuse) {
  // With no step to run there is no run to key or take again, and the key
  // would read every file of the tree (of a user's whole repository, offline).
  if (!has_verify_steps(root)) return {};
  const std::optional<quality::TreeKeys> before = quality::step_inputs_keys(root);
  if (before && reuse == TreeReuse::SameTree)
    if (auto recalled = recall_same_tree(root, before->full)) return std::move(*recalled);
  std::vector<quality::VerifyOutcome> outcomes = run_verification(root);
  const std::optional<quality::TreeKeys> after = before ? quality::step_inputs_keys(root) : std::nullopt;
  const std::optional<std::string> key = run_key(before, after, outcomes);
  if (key) {
    for (quality::VerifyOutcome& outcome : outcomes) outcome.tree = *key;
    // The install has left the lock the gate's scan will audit: start that
    // audit now, beside the turns still to come.
    if (installed(outcomes)) (void)start_npm_audit(root, ScanLimits{});
  }
  return outcomes;
}

std::optional<std::string> recalled_line(const std::vector<quality::VerifyOutcome>& outcomes) {
  if (outcomes.empty() || !outcomes.front().recalled) return std::nullopt;
  const quality::RecalledRun& from = *outcomes.front().recalled;
  return i18n::t_args("verify.reused_same_tree", {from.phase, from.timestamp});
}

}  // namespace tolvar::agent::verify
