#pragma once

// The rules one run is judged by: the project's governance policy
// (`.tolvar/rules.toml`) and the allow rules of its trust ledger
// (`.tolvar/trust.json`), read once, when the run starts.
//
// A file changed under a running run never widens what the run allows: a
// new policy takes effect at the next run (the run notices the change and
// it is audited), and allow rules that appear on disk meanwhile count from
// the next run on. Two things count at once, since neither can widen what
// the run allows behind the user's back: what the user approves through
// this run, and an allow rule taken off the ledger on disk.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "governance/policy.hpp"

namespace tolvar::agent::state {

struct RunContext;

// A rules file that differs from what the run read, noticed once per
// content (a file that changes again is noticed again).
struct RulesChange {
  std::string file;    // relative to the project root, e.g. ".tolvar/rules.toml"
  std::string detail;  // what differs, in English, for the audit row
};

class RunRules {
 public:
  RunRules() = default;
  RunRules(const RunRules&) = delete;
  RunRules& operator=(const RunRules&) = delete;

  // Reads both files under `project_root` unless this run read them
  // already; later calls (with any root) change nothing.
  void load(const std::filesystem::path& project_root);
  bool loaded() const;

  // The policy as read. Throws std::logic_error before `load`.
  const governance::GovernancePolicy& policy() const;

  // The allow rules in force now: those read at the start that the ledger
  // on disk still holds, and those the user approved through this run.
  std::set<std::string> allow_rules() const;

  // An approval the user gave through this run: its allow key counts at
  // once and is stored in the ledger for later runs. True when the ledger
  // did not hold it yet (an irreversible action is never remembered).
  bool remember_approval(std::string_view command, std::string_view path);

  // The rules files that differ from what the run read and were not
  // reported in that state yet: a policy whose bytes differ (or that
  // appeared or went), a ledger that holds allow rules the run does not.
  std::vector<RulesChange> unreported_changes();

 private:
  const std::filesystem::path& root() const;

  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> root_;
  governance::GovernancePolicy policy_;
  std::optional<std::string> policy_bytes_;    // as read; none when missing or unreadable
  std::set<std::string> start_allow_rules_;    // the ledger's allow rules as read
  std::set<std::string> approved_allow_rules_; // approved through this run
  // The last state of each file that was reported, so one change is
  // reported once.
  std::optional<std::optional<std::string>> reported_policy_bytes_;
  std::set<std::string> reported_extra_rules_;
};

// The run's rules, read now when the run has not read them yet. Every copy
// of a context shares them.
RunRules& run_rules(const RunContext& run);

}  // namespace tolvar::agent::state
