/*
 * Drives the deploy command against a scratch workspace and checks what it prints, which audit
 * rows it adds and whether it leaves a proof file. Most tests pass in a FakeDeploy, which hands
 * back a prepared detection, answer and proof and keeps the questions and runs for later checks;
 * two tests leave the services out and so use the default ones. The command returns 0 in each
 * test, even for a declined or failed deploy, so outcomes are told apart by the text and the
 * records. Output is pinned in English, so the language is set before the command runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/deploy.hpp"
#include "core/json/reader.hpp"
#include "i18n/catalog.hpp"
#include "pipeline_test_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "verify/scanner_test_support.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedLang;
using testing::Captured;
using testing::Workspace;

// Records what the command asked of its services.
struct FakeDeploy {
  DetectedDeploy detected;
  // Refusal is the default, so a test that forgets to set an answer cannot end up approving a
  // deploy.
  bool answer = false;
  std::vector<std::string> questions;
  // Kept as the optional that was passed in, so a test can tell "no override" from a command that
  // was given.
  std::vector<std::optional<std::string>> runs;
  DeployProof proof;

  // Starts from the default services and replaces three of them. The lambdas hold a pointer to
  // this object, so the fake must stay alive and in place for as long as the returned services are
  // used.
  DeployServices services() {
    DeployServices s = default_deploy_services();
    s.detect = [this](const fs::path&) { return detected; };
    s.confirm = [this](std::string_view q) {
      // The view is copied into a string, since the caller's text may be gone by the time the test
      // looks at it.
      questions.emplace_back(q);
      return answer;
    };
    s.run_deploy = [this](const fs::path&, const std::optional<std::string>& command) {
      runs.push_back(command);
      return proof;
    };
    return s;
  }
};

cmd::Deploy deploy_args(const fs::path& root) {
  cmd::Deploy args;
  args.project_root = root;
  return args;
}

TEST(DeployCommand, NothingDetectedNothingGivenNothingWritten) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  Captured c;
  cmd::Deploy args = deploy_args(ws.root);
  // With run set, the early end can only come from the missing target, not from a preflight
  // without a run.
  args.run = true;
  EXPECT_EQ(run_deploy_command(args, c.io()), 0);
  EXPECT_EQ(c.out.str(), "workspace: " + ws.root.string() + "\n" + std::string(i18n::t("deploy.no_target")) + "\n");
  // An empty directory also rules out an audit folder: with no target there is no decision to
  // record.
  EXPECT_TRUE(fs::is_empty(ws.root));
}

TEST(DeployCommand, WithoutRunOnlyThePreflightIsShown) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  FakeDeploy fake;
  fake.detected = DetectedDeploy{DeployTargetKind::Vercel, "npx vercel --prod"};
  Captured c;
  EXPECT_EQ(run_deploy_command(deploy_args(ws.root), c.io(), fake.services()), 0);
  EXPECT_NE(c.out.str().find("[deploy] Detected deploy target: Vercel"), std::string::npos);
  EXPECT_NE(c.out.str().find("Will run:\n  npx vercel --prod\n"), std::string::npos);
  // Without run the command stops after the preflight, before the question, so neither the confirm
  // service nor the runner is reached.
  EXPECT_TRUE(fake.questions.empty());
  EXPECT_TRUE(fake.runs.empty());
  EXPECT_TRUE(fs::is_empty(ws.root));
}

TEST(DeployCommand, ADeclinedDeployIsCancelledAndAuditedAsBlocked) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  FakeDeploy fake;
  fake.answer = false;
  cmd::Deploy args = deploy_args(ws.root);
  args.run = true;
  // Detection stays empty here. A command given by option is enough to go on, even though the
  // target is printed as none.
  args.command = "./ship.sh";
  Captured c;
  EXPECT_EQ(run_deploy_command(args, c.io(), fake.services()), 0);
  EXPECT_NE(c.out.str().find("[deploy] Detected deploy target: none"), std::string::npos);
  // Matching the end shows that nothing, such as a deploy result, is printed after the
  // cancellation.
  EXPECT_TRUE(c.out.str().ends_with("Deploy cancelled. 已取消部署。\n")) << c.out.str();
  ASSERT_EQ(fake.questions.size(), 1U);
  EXPECT_EQ(fake.questions[0],
            "About to run an IRREVERSIBLE network deploy:\n  ./ship.sh\nProceed? 即将执行不可逆的网络部署,确认继续?");
  EXPECT_TRUE(fake.runs.empty());
  const auto rows = ws.audit_rows();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].tool, "tolvar/cli.deploy");
  // A refusal leaves a row of its own although nothing ran, and its reason quotes the refused
  // command.
  EXPECT_EQ(rows[0].decision, "block");
  EXPECT_EQ(rows[0].clause, "QK-FLOW-008");
  EXPECT_EQ(rows[0].reason, "user declined irreversible deploy: ./ship.sh");
  // The proof belongs to a run; a declined deploy has the audit row alone.
  EXPECT_FALSE(fs::exists(ws.root / ".tolvar" / "audit" / "deploy-proof.json"));
}

TEST(DeployCommand, YesRunsWithoutAskingAuditsAndWritesTheProof) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  FakeDeploy fake;
  fake.detected = DetectedDeploy{DeployTargetKind::Netlify, "npx netlify deploy --prod"};
  fake.proof.timestamp = "2026-01-01T00:00:00Z";
  // A failed deploy without an exit code: the message prints "-" in its place, the JSON holds
  // null, and the proof is still written.
  fake.proof.status = DeployStatus{false, "deploy command exited 1"};
  cmd::Deploy args = deploy_args(ws.root);
  args.run = true;
  args.yes = true;
  Captured c;
  EXPECT_EQ(run_deploy_command(args, c.io(), fake.services()), 0);
  EXPECT_TRUE(fake.questions.empty());
  ASSERT_EQ(fake.runs.size(), 1U);
  EXPECT_FALSE(fake.runs[0]) << "the command option was absent, so the runner chooses";
  EXPECT_NE(c.out.str().find("[warn] Deploy failed (exit code -): deploy command exited 1\n  If this is your first deploy"),
            std::string::npos)
      << c.out.str();
  const auto rows = ws.audit_rows();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].decision, "audit");
  // The row names the detected command, although the runner itself was handed an empty optional.
  EXPECT_EQ(rows[0].reason, "running irreversible deploy command: npx netlify deploy --prod");

  const fs::path proof = ws.root / ".tolvar" / "audit" / "deploy-proof.json";
  EXPECT_NE(c.out.str().find("[ok] Deploy evidence written: " + proof.string()), std::string::npos);
  const auto doc = json::Value::parse(test_support::read_file(proof));
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  // Comparing whole vectors pins the order of the fields as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "platform", "status", "command", "exit_code", "url",
                                            "duration_ms", "log_tail"}));
  EXPECT_EQ(doc["status"]["kind"], "not_deployed");
  // The key list above shows that exit_code is present, so an unknown code is written as null and
  // not left out.
  EXPECT_TRUE(doc["exit_code"].is_null());
}

TEST(DeployCommand, ASuccessfulDeployNamesItsAddress) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  FakeDeploy fake;
  fake.answer = true;
  // Deployed, but with no address in the proof: the command then points the user to the output
  // above.
  fake.proof.status = DeployStatus{true, ""};
  cmd::Deploy args = deploy_args(ws.root);
  args.run = true;
  args.command = "./ship.sh";
  Captured c;
  EXPECT_EQ(run_deploy_command(args, c.io(), fake.services()), 0);
  EXPECT_NE(c.out.str().find("[ok] Deploy complete. check the output above for the address\n"), std::string::npos);
  // The fake returns its current proof on each run, so this change shows up in the second call.
  // That call gets a fresh capture, so text from the first cannot satisfy the check.
  fake.proof.url = "https://shop.example.app";
  Captured again;
  EXPECT_EQ(run_deploy_command(args, again.io(), fake.services()), 0);
  EXPECT_NE(again.out.str().find("[ok] Deploy complete. https://shop.example.app\n"), std::string::npos);
  EXPECT_EQ(fake.questions.size(), 2U) << "every run asks again";
}

TEST(DeployCommand, TheDefaultServicesDetectRunAndRecordTheDeploy) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  // This file is what makes detection settle on Fly.io.
  test_support::write_file(ws.root / "fly.toml", "app = 'shop'\n");
  // The fake flyctl is the only program on the search path.
  test_support::FakeScanners tools(ws.dir.path() / "bin");
  tools.add("flyctl", "", "Visit your newly deployed app at https://shop.fly.dev/\n");
  test_support::ScopedEnv path("PATH", tools.search_path().c_str());
  cmd::Deploy args = deploy_args(ws.root);
  args.run = true;
  args.yes = true;
  Captured c;
  EXPECT_EQ(run_deploy_command(args, c.io()), 0);
  EXPECT_NE(c.out.str().find("[deploy] Detected deploy target: Fly.io"), std::string::npos) << c.out.str();
  EXPECT_NE(c.out.str().find("[ok] Deploy complete. https://shop.fly.dev/\n"), std::string::npos) << c.out.str();
  // The recorded arguments show that the program was really started, with "deploy" as its one
  // argument.
  EXPECT_EQ(tools.args("flyctl"), "deploy\n");
  // Reading the file back into the typed proof checks that what was written can also be loaded.
  const auto proof = json::read_document<DeployProof>(
      test_support::read_file(ws.root / ".tolvar" / "audit" / "deploy-proof.json"));
  EXPECT_TRUE(proof.status.deployed);
  EXPECT_EQ(proof.platform.platform, DeployTargetKind::Fly);
  EXPECT_EQ(proof.command, "flyctl deploy");
  // The address is taken out of the sentence the tool printed, without the words before it or the
  // line break.
  EXPECT_EQ(proof.url, "https://shop.fly.dev/");
}

TEST(DeployCommand, ABlankCommandOptionIsNoOverride) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  FakeDeploy fake;
  fake.detected = DetectedDeploy{DeployTargetKind::Fly, "flyctl deploy"};
  fake.answer = true;
  cmd::Deploy args = deploy_args(ws.root);
  args.run = true;
  // Two spaces make the optional non-empty but the text blank. Such a value must neither replace
  // the detected command in the preflight nor reach the runner.
  args.command = "  ";
  Captured c;
  EXPECT_EQ(run_deploy_command(args, c.io(), fake.services()), 0);
  EXPECT_NE(c.out.str().find("Will run:\n  flyctl deploy\n"), std::string::npos) << c.out.str();
  ASSERT_EQ(fake.runs.size(), 1U);
  EXPECT_FALSE(fake.runs[0]);
}

}  // namespace
}  // namespace tolvar::app::commands
