/*
 * Takes one snapshot of a project's policy and allow rules, then measures the files on disk
 * against it. run_rules is the entry point: it loads the snapshot if needed, and the other calls
 * throw when nothing has been loaded. Methods that need the disk copy their state under the mutex
 * and read the files unlocked, so slow file access does not block other threads. They lock again
 * only when they have results to store.
 */
#include "agent/state/run_rules.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "agent/state/run_context.hpp"
#include "agent/state/trust_ledger.hpp"
#include "agent/state/trust_mode.hpp"
#include "core/console.hpp"
#include "governance/policy_file.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPolicyFile = ".tolvar/rules.toml";
constexpr std::string_view kLedgerFile = ".tolvar/trust.json";

// The caller has already found the two states unequal, so both being none does not occur here.
// Equal sizes can occur: an edit that keeps the length reads "changed (120 bytes, was 120)".
std::string policy_change_detail(const std::optional<std::string>& before, const std::optional<std::string>& now) {
  std::string what;
  if (!before) what = "appeared";
  else if (!now) what = "was removed or became unreadable";
  else what = fmt::format("changed ({} bytes, was {})", now->size(), before->size());
  return fmt::format("the governance policy {} during the run; the run keeps judging by the policy it started with, "
                     "and the change takes effect at the next run",
                     what);
}

std::string ledger_change_detail(const std::set<std::string>& extra) {
  std::string names;
  for (const std::string& rule : extra) {
    if (!names.empty()) names += ", ";
    names += rule;
  }
  return fmt::format("the trust ledger gained allow rule(s) {} during the run; they are not honoured before the next "
                     "run",
                     names);
}

}  // namespace

void RunRules::load(const fs::path& project_root) {
  std::lock_guard lock(mutex_);
  if (root_) return;
  // The policy is parsed from these same bytes rather than from a second read, so what the run
  // judges by and what later comparisons use cannot drift apart.
  policy_bytes_ = governance::read_rules_toml(project_root);
  policy_ = governance::policy_from_rules_bytes(policy_bytes_, governance::rules_toml_path(project_root),
                                                []() -> std::ostream& { return console_err(); });
  start_allow_rules_ = load_trust_ledger(project_root).allow_rules;
  // Set last because it doubles as the loaded flag: if a step above throws, the object still
  // counts as unloaded and the next call starts over.
  root_ = project_root;
}

bool RunRules::loaded() const {
  std::lock_guard lock(mutex_);
  return root_.has_value();
}

// Takes no lock itself; callers already hold mutex_, which is not recursive, so locking here would
// deadlock.
const fs::path& RunRules::root() const {
  if (!root_) throw std::logic_error("the run's rules were used before they were read");
  return *root_;
}

const governance::GovernancePolicy& RunRules::policy() const {
  std::lock_guard lock(mutex_);
  (void)root();
  // Never written again after `load`: the reference stays valid and unchanged.
  return policy_;
}

std::set<std::string> RunRules::allow_rules() const {
  fs::path project_root;
  std::set<std::string> start;
  std::set<std::string> approved;
  {
    std::lock_guard lock(mutex_);
    project_root = root();
    start = start_allow_rules_;
    approved = approved_allow_rules_;
  }
  // Read afresh so a rule taken off the ledger stops counting at once.
  const std::set<std::string> on_disk = load_trust_ledger(project_root).allow_rules;
  std::set<std::string> in_force;
  // Start rules {shell, write_in_tree} against a ledger now holding {shell, write_out_of_tree}
  // leave {shell}: the removed rule drops out and the new one does not get in.
  std::set_intersection(start.begin(), start.end(), on_disk.begin(), on_disk.end(),
                        std::inserter(in_force, in_force.end()));
  // Added after the intersection, so an approval given in this run holds even if storing it in the
  // ledger failed.
  in_force.insert(approved.begin(), approved.end());
  return in_force;
}

bool RunRules::remember_approval(std::string_view command, std::string_view path) {
  fs::path project_root;
  {
    std::lock_guard lock(mutex_);
    project_root = root();
  }
  const std::optional<fs::path> where(project_root);
  // False does not mean the approval is void: if "shell" was already on the ledger, nothing new is
  // stored, yet the key is still added for this run below.
  const bool stored = remember_project_approval(project_root, command, path);
  // The key counts for this run only when the ledger would keep it: an
  // irreversible action is approved once, never as a rule.
  if (const auto key = allow_key(command, path, where); key && allow_rule_covers({*key}, command, path, where)) {
    std::lock_guard lock(mutex_);
    approved_allow_rules_.insert(*key);
  }
  return stored;
}

std::vector<RulesChange> RunRules::unreported_changes() {
  fs::path project_root;
  std::optional<std::string> loaded_bytes;
  std::set<std::string> known;
  {
    std::lock_guard lock(mutex_);
    project_root = root();
    loaded_bytes = policy_bytes_;
    // Approvals from this run reach the ledger through remember_approval, so they must count as
    // known or the run would report its own writes.
    known = start_allow_rules_;
    known.insert(approved_allow_rules_.begin(), approved_allow_rules_.end());
  }
  const std::optional<std::string> policy_now = governance::read_rules_toml(project_root);
  const std::set<std::string> on_disk = load_trust_ledger(project_root).allow_rules;
  std::set<std::string> extra;
  std::set_difference(on_disk.begin(), on_disk.end(), known.begin(), known.end(), std::inserter(extra, extra.end()));

  std::vector<RulesChange> changes;
  std::lock_guard lock(mutex_);
  if (policy_now == loaded_bytes) {
    reported_policy_bytes_.reset();  // back as read: a later change is news again
  } else if (!reported_policy_bytes_ || *reported_policy_bytes_ != policy_now) {
    // Spelled out: `optional<optional<T>> != optional<T>` compares the two
    // as optionals, so a policy removed (none) would count as reported when
    // nothing was.
    reported_policy_bytes_ = policy_now;
    changes.push_back({std::string(kPolicyFile), policy_change_detail(loaded_bytes, policy_now)});
  }
  std::set<std::string> fresh;
  std::set_difference(extra.begin(), extra.end(), reported_extra_rules_.begin(), reported_extra_rules_.end(),
                      std::inserter(fresh, fresh.end()));
  if (!fresh.empty()) changes.push_back({std::string(kLedgerFile), ledger_change_detail(fresh)});
  // Replaced, not merged: a rule that was reported, vanished and then came back is fresh again and
  // gets a second report.
  reported_extra_rules_ = std::move(extra);
  return changes;
}

// The context is const, yet the first call through it reads both files, so that call fixes the
// moment the snapshot is taken. Later calls return early from load.
RunRules& run_rules(const RunContext& run) {
  if (!run.rules) throw std::logic_error("a run context without its rules");
  run.rules->load(run.project_root);
  return *run.rules;
}

}  // namespace tolvar::agent::state
