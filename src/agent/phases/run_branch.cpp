#include "agent/phases/run_branch.hpp"

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "agent/phases/git.hpp"
#include "core/text.hpp"

namespace tolvar::agent::phases {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBaselinePrefix = "run-baseline: ";

bool switch_to_new(const fs::path& root, const std::string& name) {
  if (run_git(root, {"switch", "-c", name})) return true;
  return run_git(root, {"checkout", "-b", name}).has_value();
}

// What the branch step found before it decides on changes: nothing to do
// (no repository, no named branch, already on a run branch), a run branch
// that already holds HEAD (going back to it may change the work tree), or a
// new branch to make if the user has no changes (which leaves the work tree
// as it is).
struct BranchPlan {
  enum class Kind { None, Existing, Fresh };
  Kind kind = Kind::None;
  std::string name;
  std::string base;
  bool name_taken = false;
};

BranchPlan plan_branch(const fs::path& root, std::string_view slug) {
  const auto inside = run_git(root, {"rev-parse", "--is-inside-work-tree"});
  if (!inside || text::trim(*inside) != "true") return {};
  BranchPlan plan;
  plan.base = current_branch(root);
  if (plan.base.empty() || plan.base.starts_with("tolvar/")) return {};
  plan.name = branch_slug(slug);
  plan.name_taken = git_ref_exists(root, plan.name);
  plan.kind = plan.name_taken && run_git(root, {"merge-base", "--is-ancestor", "HEAD", plan.name})
                  ? BranchPlan::Kind::Existing
                  : BranchPlan::Kind::Fresh;
  return plan;
}

void go_back_to(const fs::path& root, const BranchPlan& plan) {
  // The run branch already holds the current commit: go back to it quietly.
  if (!run_git(root, {"switch", plan.name})) run_git(root, {"checkout", plan.name});
}

std::optional<IsolatedBranch> make_fresh(const fs::path& root, BranchPlan plan) {
  if (has_user_changes(root)) return std::nullopt;
  if (plan.name_taken) plan.name = unique_branch_name(root, plan.name);
  if (!switch_to_new(root, plan.name)) return std::nullopt;
  return IsolatedBranch{std::move(plan.name), std::move(plan.base)};
}

// Runs `beside` on a thread of its own while `main` runs here; both have
// ended when this returns. Without a thread to be had, one after the other.
template <typename Main>
auto with_beside(const std::function<void()>& beside, Main&& main) {
  std::optional<std::jthread> other;
  try {
    other.emplace(beside);
  } catch (const std::system_error&) {
    beside();
  }
  return std::forward<Main>(main)();
}

bool is_prefix_either_way(std::string_view a, std::string_view b) { return a.starts_with(b) || b.starts_with(a); }

}  // namespace

void ensure_run_baseline(const fs::path& root, std::string_view slug, const ShadowCheckpoints& checkpoints) {
  try {
    std::optional<CheckpointEntry> baseline;
    if (checkpoints.list)
      for (auto& entry : checkpoints.list(root, 50))
        if (entry.message.starts_with(kBaselinePrefix)) {
          baseline = std::move(entry);
          break;
        }
    if (baseline && checkpoints.head_short) {
      const auto head = checkpoints.head_short(root);
      if (head) {
        const auto head_hash = text::trim(*head);
        const auto found_hash = text::trim(baseline->short_hash);
        if (!head_hash.empty() && !found_hash.empty() && is_prefix_either_way(head_hash, found_hash)) return;
      }
    }
    if (checkpoints.create) checkpoints.create(root, std::string(kBaselinePrefix) + std::string(slug));
  } catch (...) {
    // A failed baseline only informs; the run goes on.
  }
}

std::optional<IsolatedBranch> isolate_run_branch(const fs::path& root, std::string_view slug,
                                                 const ShadowCheckpoints& checkpoints) {
  const BranchPlan plan = plan_branch(root, slug);
  const auto baseline = [&] { ensure_run_baseline(root, slug, checkpoints); };
  if (plan.kind != BranchPlan::Kind::Fresh) {
    // Going back to a run branch may change the work tree: the baseline
    // records the tree after it.
    if (plan.kind == BranchPlan::Kind::Existing) go_back_to(root, plan);
    baseline();
    return std::nullopt;
  }
  // The look for user changes (a status of the whole work tree) also
  // refreshes the project's index, which the baseline's staging starts from,
  // so the baseline comes after it; what of the baseline reads no file of
  // the work tree is done beside it.
  std::optional<IsolatedBranch> made;
  if (checkpoints.prepare) {
    const auto prepare = [&] {
      try {
        checkpoints.prepare(root);
      } catch (...) {
        // Left to the baseline, which does it itself.
      }
    };
    made = with_beside(prepare, [&] { return make_fresh(root, plan); });
  } else {
    made = make_fresh(root, plan);
  }
  baseline();
  return made;
}

}  // namespace tolvar::agent::phases
