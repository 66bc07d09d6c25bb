#include "agent/state/trust_pause.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tolvar::agent::state {
namespace {

TEST(NeedsTrustPause, DecidesByTierActionAndRememberedRules) {
  test_support::TempDir dir;
  const std::filesystem::path& root = dir.path();
  const std::string inside = (root / "src" / "a.js").string();
  TrustLedger none;
  TrustLedger shell_allowed;
  shell_allowed.allow_rules = {"shell", "write_out_of_tree"};
  struct Case {
    TrustMode tier;
    std::string tool;
    std::string subject;
    const TrustLedger* ledger;
    bool pause;
  };
  const std::vector<Case> cases{
      // Irreversible actions always wait, whatever the tier or the rules.
      {TrustMode::Auto, "Bash", "rm -rf /", &shell_allowed, true},
      {TrustMode::Guarded, "bash", "git push --force origin main", &shell_allowed, true},
      // Ordinary work runs in the guarded and auto tiers.
      {TrustMode::Guarded, "Bash", "npm test", &none, false},
      {TrustMode::Guarded, "Write", inside, &none, false},
      {TrustMode::Auto, "Bash", "make build", &none, false},
      // The plan tier asks before a shell command unless a rule allows shells.
      {TrustMode::Plan, "Bash", "make build", &none, true},
      {TrustMode::Plan, "Bash", "make build", &shell_allowed, false},
      {TrustMode::Plan, "Bash", "ls -la", &none, false},
      // Reaching outside the workspace waits; no remembered rule covers it.
      {TrustMode::Guarded, "Write", "/tmp/elsewhere.txt", &none, true},
      {TrustMode::Guarded, "Write", "/tmp/elsewhere.txt", &shell_allowed, true},
      {TrustMode::Guarded, "Bash", "echo hi > ../outside.txt", &shell_allowed, true},
      // Tools that neither run commands nor write are not held.
      {TrustMode::Plan, "Read", "/etc/hosts", &none, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(needs_trust_pause(c.tier, c.tool, c.subject, root, *c.ledger), c.pause)
        << trust_mode_name(c.tier) << " " << c.tool << " " << c.subject;
}

}  // namespace
}  // namespace tolvar::agent::state
