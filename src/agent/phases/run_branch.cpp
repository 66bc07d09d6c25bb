#include "agent/phases/run_branch.hpp"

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

std::optional<IsolatedBranch> branch_step(const fs::path& root, std::string_view slug) {
  const auto inside = run_git(root, {"rev-parse", "--is-inside-work-tree"});
  if (!inside || text::trim(*inside) != "true") return std::nullopt;
  const std::string base = current_branch(root);
  if (base.empty() || base.starts_with("tolvar/")) return std::nullopt;

  std::string name = branch_slug(slug);
  if (git_ref_exists(root, name)) {
    if (run_git(root, {"merge-base", "--is-ancestor", "HEAD", name})) {
      // The run branch already holds the current commit: go back to it quietly.
      if (!run_git(root, {"switch", name})) run_git(root, {"checkout", name});
      return std::nullopt;
    }
    if (has_user_changes(root)) return std::nullopt;
    name = unique_branch_name(root, name);
  } else if (has_user_changes(root)) {
    return std::nullopt;
  }
  if (!switch_to_new(root, name)) return std::nullopt;
  return IsolatedBranch{name, base};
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
  auto result = branch_step(root, slug);
  ensure_run_baseline(root, slug, checkpoints);
  return result;
}

}  // namespace tolvar::agent::phases
