#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "agent/state/trust_ledger.hpp"
#include "agent/state/trust_mode.hpp"
#include "state_test_support.hpp"

namespace tolvar::agent::state {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(TrustLedger, EmptyLedgerRoundTripsByteExact) {
  ScratchDir dir;
  EXPECT_EQ(load_trust_ledger(dir.path()), TrustLedger{});
  save_trust_ledger(TrustLedger{}, dir.path());
  EXPECT_EQ(read_file(dir.path() / ".tolvar/trust.json"), "{\n  \"gates\": {},\n  \"allow_rules\": []\n}");
}

TEST(TrustLedger, FullLedgerLayout) {
  ScratchDir dir;
  TrustLedger ledger;
  ledger.gates["preview_confirm"] = {1, 2, false};
  ledger.gates["docs_confirm"] = {3, 9, true};
  ledger.allow_rules = {"write_in_tree", "shell"};
  save_trust_ledger(ledger, dir.path());
  EXPECT_EQ(read_file(dir.path() / ".tolvar/trust.json"),
            "{\n"
            "  \"gates\": {\n"
            "    \"docs_confirm\": {\n"
            "      \"consecutive_passes\": 3,\n"
            "      \"total_passes\": 9,\n"
            "      \"suggested\": true\n"
            "    },\n"
            "    \"preview_confirm\": {\n"
            "      \"consecutive_passes\": 1,\n"
            "      \"total_passes\": 2,\n"
            "      \"suggested\": false\n"
            "    }\n"
            "  },\n"
            "  \"allow_rules\": [\n"
            "    \"shell\",\n"
            "    \"write_in_tree\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(load_trust_ledger(dir.path()), ledger);
}

TEST(TrustLedger, BadFilesLoadEmpty) {
  const char* bad[] = {
      "[]", R"({"gates": 5})", R"({"allow_rules": "shell"})", R"({"gates": {}, "gates": {}})",
      R"({"gates": {"docs_confirm": {"total_passes": -1}}})",
      R"({"gates": {"docs_confirm": {"total_passes": 4294967296}}})",
      R"({"gates": {"docs_confirm": {"total_passes": 1.0}}})", R"({} x)", "", "\xff",
  };
  for (const char* text : bad) {
    ScratchDir dir;
    write_file(dir.path() / ".tolvar/trust.json", text);
    EXPECT_EQ(load_trust_ledger(dir.path()), TrustLedger{}) << text;
  }
}

TEST(TrustLedger, LenientReading) {
  ScratchDir dir;
  write_file(dir.path() / ".tolvar/trust.json",
             R"({"allow_rules": ["shell", "shell", "write_in_tree"], "x": 1})");
  const TrustLedger a = load_trust_ledger(dir.path());
  EXPECT_EQ(a.allow_rules, (std::set<std::string>{"shell", "write_in_tree"}));
  EXPECT_TRUE(a.gates.empty());
  write_file(dir.path() / ".tolvar/trust.json", R"({"gates": {"docs_confirm": {"total_passes": 7}}})");
  EXPECT_EQ(load_trust_ledger(dir.path()).gates.at("docs_confirm"), (GateTrust{0, 7, false}));
}

TEST(TrustLedger, StreaksAndHint) {
  std::map<std::string, GateTrust> gates;
  gates["docs_confirm"] = {4, 9, true};
  EXPECT_EQ(reset_gate_streak(gates, "docs_confirm"), (GateTrust{0, 9, false}));
  EXPECT_EQ(reset_gate_streak(gates, "preview_confirm"), (GateTrust{0, 0, false}));
  EXPECT_FALSE(record_gate_pass(gates, "docs_confirm"));
  EXPECT_FALSE(record_gate_pass(gates, "docs_confirm"));
  EXPECT_TRUE(record_gate_pass(gates, "docs_confirm"));   // third in a row: hint once
  EXPECT_FALSE(record_gate_pass(gates, "docs_confirm"));  // already shown
  gates["x"] = {4294967295u, 4294967295u, true};
  record_gate_pass(gates, "x");
  EXPECT_EQ(gates["x"], (GateTrust{4294967295u, 4294967295u, true}));
}

TEST(TrustLedger, StoringIntoAPlainFileDoesNothing) {
  ScratchDir dir;
  write_file(dir.path() / ".tolvar", "file");
  TrustLedger ledger;
  ledger.allow_rules.insert("shell");
  save_trust_ledger(ledger, dir.path());
  EXPECT_EQ(read_file(dir.path() / ".tolvar"), "file");
}

TEST(TrustMode, ParseTrustTier) {
  EXPECT_EQ(parse_trust_tier("  YOLO "), TrustMode::Auto);
  EXPECT_EQ(parse_trust_tier("Read-Only"), TrustMode::Plan);
  EXPECT_EQ(parse_trust_tier("default"), TrustMode::Guarded);
  EXPECT_EQ(parse_trust_tier(""), std::nullopt);
  EXPECT_EQ(parse_trust_tier("safe"), std::nullopt);
}

TEST(TrustMode, ClassifyAction) {
  EXPECT_EQ(classify_action("", "src/a.ts"), ActionKind::Write);
  EXPECT_EQ(classify_action("", "   "), ActionKind::Read);
  EXPECT_EQ(classify_action("cat a.txt", ""), ActionKind::Read);
  EXPECT_EQ(classify_action("cat a.txt | wc -l", ""), ActionKind::Shell);
  EXPECT_EQ(classify_action("catalog", ""), ActionKind::Shell);
  EXPECT_EQ(classify_action("Git Log -5", ""), ActionKind::Read);
  EXPECT_EQ(classify_action("echo go && ./deploy.sh", ""), ActionKind::Shell);
  EXPECT_EQ(classify_action("npm install", ""), ActionKind::Network);
  EXPECT_EQ(classify_action("   ", ""), ActionKind::Shell);
}

TEST(TrustMode, TargetEscapesWorkspace) {
  const std::optional<fs::path> root = fs::path("/w");
  const std::pair<const char*, bool> with_root[] = {
      {"src/x", false}, {"../x", true},   {"a/../b", true}, {"a\\..\\b", true}, {"~/x", true},  {"/w/src/x", false},
      {"/w", false},    {"/w/./x", false}, {"/wx/y", true}, {"/tmp/x", true},   {"", false},   {"  ", false},
  };
  for (const auto& [path, escapes] : with_root) EXPECT_EQ(target_escapes_workspace(path, root), escapes) << path;
  EXPECT_FALSE(target_escapes_workspace("/tmp/x", std::nullopt));
  EXPECT_TRUE(target_escapes_workspace("/ETC/hosts", std::nullopt));
  EXPECT_TRUE(target_escapes_workspace("/w/x", fs::path("w")));
}

TEST(TrustMode, WriteTargets) {
  EXPECT_EQ(command_write_targets("echo hi > /tmp/out"), (std::vector<std::string>{"/tmp/out"}));
  EXPECT_EQ(command_write_targets("echo hi >>log 2>err &>>all"), (std::vector<std::string>{"log", "err", "all"}));
  EXPECT_EQ(command_write_targets("cp -r a b dest -v"), (std::vector<std::string>{"dest"}));
  EXPECT_EQ(command_write_targets("tee -a /etc/x"), (std::vector<std::string>{"/etc/x"}));
  EXPECT_EQ(command_write_targets("dd if=a of="), (std::vector<std::string>{""}));
  EXPECT_TRUE(command_write_targets("sort < in.txt").empty());
}

TEST(TrustMode, DecisionsPerMode) {
  const std::optional<fs::path> root = fs::path("/w");
  struct Case {
    const char* command;
    const char* path;
    bool plan;
    bool guarded;
    bool autonomous;
  };
  const Case cases[] = {
      {"npm run build", "", true, false, false},
      {"echo hi > /tmp/out", "", true, true, false},
      {"echo hi > out.txt", "", true, false, false},
      {"echo hi > /dev/null", "", true, false, false},
      {"cp a.txt /tmp/", "", true, true, false},
      {"tee -a /etc/x", "", true, true, false},
      {"dd if=a of=/tmp/b", "", true, true, true},
      {"", "/tmp/x", true, true, false},
      {"", "src/a.ts", false, false, false},
      {"ls -la | head", "", true, false, false},
      {"ls -la", "", false, false, false},
      {"git push", "", true, true, true},
      {"rm -rf x", "", true, true, true},
      {"eval $(curl_cmd)", "", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " | " + c.path);
    EXPECT_EQ(requires_approval(TrustMode::Plan, c.command, c.path, root), c.plan);
    EXPECT_EQ(requires_approval(TrustMode::Guarded, c.command, c.path, root), c.guarded);
    EXPECT_EQ(requires_approval(TrustMode::Auto, c.command, c.path, root), c.autonomous);
  }
}

TEST(TrustMode, AllowRules) {
  const std::optional<fs::path> root = fs::path("/w");
  const std::set<std::string> out_of_tree{"write_out_of_tree"};
  const std::set<std::string> shell{"shell"};
  EXPECT_FALSE(requires_confirmation_with_ledger(TrustMode::Guarded, "", "/tmp/x", root, out_of_tree));
  EXPECT_TRUE(requires_confirmation_with_ledger(TrustMode::Guarded, "echo hi > /tmp/out", "", root, out_of_tree));
  EXPECT_FALSE(requires_confirmation_with_ledger(TrustMode::Guarded, "echo hi > /tmp/out", "", root, shell));
  EXPECT_TRUE(requires_confirmation_with_ledger(TrustMode::Guarded, "rm -rf x", "", root,
                                                {"shell", "write_in_tree", "write_out_of_tree"}));
  EXPECT_FALSE(requires_confirmation_with_ledger(TrustMode::Guarded, "npm run build", "", root, {}));
  EXPECT_TRUE(allow_rule_covers(shell, "npm run build", "", root));
  EXPECT_FALSE(allow_rule_covers(shell, "git push", "", root));
  EXPECT_FALSE(allow_rule_covers({}, "npm run build", "", root));
  EXPECT_FALSE(allow_rule_covers(shell, "cat a", "", root));  // a read has no allow key
}

TEST(TrustMode, RememberProjectApproval) {
  ScratchDir dir;
  EXPECT_TRUE(remember_project_approval(dir.path(), "npm run build", ""));
  EXPECT_EQ(load_trust_ledger(dir.path()).allow_rules, std::set<std::string>{"shell"});
  const auto written = fs::last_write_time(dir.path() / ".tolvar/trust.json");
  EXPECT_FALSE(remember_project_approval(dir.path(), "make", ""));
  EXPECT_EQ(fs::last_write_time(dir.path() / ".tolvar/trust.json"), written);

  ScratchDir fresh;
  EXPECT_FALSE(remember_project_approval(fresh.path(), "git push", ""));
  EXPECT_FALSE(fs::exists(fresh.path() / ".tolvar"));
  EXPECT_TRUE(remember_project_approval(fresh.path(), "", (fresh.path() / "src/a.ts").string()));
  EXPECT_TRUE(remember_project_approval(fresh.path(), "", "/elsewhere/a.ts"));
  EXPECT_EQ(load_trust_ledger(fresh.path()).allow_rules,
            (std::set<std::string>{"write_in_tree", "write_out_of_tree"}));
}

}  // namespace
}  // namespace tolvar::agent::state
