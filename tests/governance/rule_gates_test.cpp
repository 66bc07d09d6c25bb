// The rule gates: every rule's gate admits every text on which its check
// fires (over the corpus of the case tables), a gate short of one word is
// caught by that word's example, and the gated driver reports exactly what
// every check run on its own reports.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "golden_corpus.hpp"
#include "governance/rule_gate.hpp"
#include "governance/rule_gates.hpp"
#include "governance/rules.hpp"

namespace tolvar::governance {
namespace {

// (path, content) of every row of the checks' case tables.
std::vector<std::pair<std::string, std::string>> gate_case_rows() { return golden::load_corpus().rows; }

TEST(RuleGates, AdmitEveryTextTheirCheckFiresOn) {
  const auto rows = gate_case_rows();
  ASSERT_FALSE(rows.empty());
  std::set<std::string_view> gated_without_example;
  for (const RuleEntry& rule : rule_table())
    if (!rule.gate->words.empty()) gated_without_example.insert(rule.name);
  for (const auto& [path, content] : rows) {
    for (const RuleEntry& rule : rule_table()) {
      if (!run_check_guarded(rule.check, path, content).fired) continue;
      EXPECT_TRUE(rule.gate->admits(path, content)) << rule.name << " fires on " << path << " but its gate refuses it";
      gated_without_example.erase(rule.name);
    }
  }
  // A word gate with no firing example in the tables would be unchecked here.
  for (std::string_view name : gated_without_example) ADD_FAILURE() << name << " has no firing case in the tables";
}

// A gate short of the word an example relies on refuses the example: the
// table above would catch that gate, because the check still fires.
struct DroppedWord {
  const char* rule;
  std::string path;
  std::string content;
  std::string_view word;  // the only word of the gate in the content
};

TEST(RuleGates, AGateShortOfAWordIsCaughtByItsExample) {
  const std::vector<DroppedWord> cases = {
      {"check_toctou", "src/a.js", "if (fs.access(p)) { data = fs.readFile(p); }", "access("},
      {"check_effect_cleanup", "src/A.tsx", "useEffect (() => { setInterval(tick, 10); }, []);", "useeffect ("},
      {"check_sql_injection", "src/q.py", "cursor.execute(\"DELETE FROM t\" + uid)", "delete from"},
      {"check_react_list_key", "src/L.tsx", "items.map (i => <li>{i}</li>)", ".map ("},
      {"check_debug_residue", "src/d.ts", "function f() {\n  debugger;\n}\n", "debugger"},
      {"check_db_driver_in_frontend", "src/Db.tsx", "const db = createConnection({ host });", "createconnection"},
      {"check_db_driver_in_frontend", "src/Db.jsx", "import pg from \"pg\";", "\"pg"},
  };
  for (const DroppedWord& c : cases) {
    const RuleEntry* rule = nullptr;
    for (const RuleEntry& r : rule_table())
      if (r.name == c.rule) rule = &r;
    ASSERT_NE(rule, nullptr) << c.rule;
    ASSERT_TRUE(run_check_guarded(rule->check, c.path, c.content).fired) << c.rule;
    ASSERT_TRUE(rule->gate->admits(c.path, c.content)) << c.rule;
    std::vector<std::string_view> fewer;
    for (std::string_view w : rule->gate->words)
      if (w != c.word) fewer.push_back(w);
    ASSERT_EQ(fewer.size() + 1, rule->gate->words.size()) << c.rule << " has no word " << c.word;
    const RuleGate short_gate{rule->gate->exts, fewer, rule->gate->text};
    EXPECT_FALSE(short_gate.admits(c.path, c.content)) << c.rule;
  }
}

TEST(RuleGates, TheGatedDriverReportsWhatEveryCheckReports) {
  const GovernancePolicy policy;
  for (const auto& [path, content] : gate_case_rows()) {
    std::vector<Decision> expected;
    for (const RuleEntry& rule : rule_table()) {
      Decision d = run_check_guarded(rule.check, path, content);
      if (d.fired) expected.push_back(std::move(d));
    }
    const std::vector<Decision> found = scan_content_findings_with_policy(path, content, policy, false);
    ASSERT_EQ(found.size(), expected.size()) << path;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].clause, expected[i].clause) << path;
      EXPECT_EQ(found[i].message, expected[i].message) << path;
    }
  }
}

// The driver's word that a gate admitted holds for that gate and those very
// bytes only, and only while it is given.
TEST(RuleGates, AnAdmittedGateIsTrustedForItsOwnTextOnly) {
  const RuleGate& gate = gates::state_mutation;
  const std::string path = "src/A.tsx";
  const std::string content = "export const x = 1;\n";
  ASSERT_FALSE(gate.admits(path, content));
  {
    const AdmittedGate admitted(gate, path, content);
    EXPECT_TRUE(gate.admits(path, content));
    const std::string same_path = path;
    const std::string same_content = content;
    EXPECT_FALSE(gate.admits(same_path, content));
    EXPECT_FALSE(gate.admits(path, same_content));
    EXPECT_FALSE(gates::effect_cleanup.admits(path, content));
    {
      const AdmittedGate inner(gates::effect_cleanup, path, content);
      EXPECT_TRUE(gates::effect_cleanup.admits(path, content));
      EXPECT_FALSE(gate.admits(path, content));
    }
    EXPECT_TRUE(gate.admits(path, content));
  }
  EXPECT_FALSE(gate.admits(path, content));
}

TEST(RuleGates, ExtensionsAreLowerCaseAndLowerCaseWordsAreSoughtLowered) {
  for (const RuleEntry& rule : rule_table()) {
    for (std::string_view ext : rule.gate->exts)
      for (char ch : ext) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << rule.name << ": " << ext;
    if (rule.gate->text != GateText::lowered) continue;
    // A word with an upper-case letter can never occur in the lowered text.
    for (std::string_view word : rule.gate->words)
      for (char ch : word) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << rule.name << ": " << word;
  }
}

}  // namespace
}  // namespace tolvar::governance
