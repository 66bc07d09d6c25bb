// A director build step on the scripted fake Codex base: the base runs a
// destructive command while it builds a backend step, then again in a
// quality rework turn on the same session. Each tripped rule is audited and
// told under the phase whose work the turn did: the step's seat's phase, and
// `quality` for the quality rework.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/director/build_step.hpp"
#include "agent/session/rework_turn.hpp"
#include "fake_base_fixture.hpp"
#include "governance/audit_log.hpp"
#include "host/session/open.hpp"

namespace tolvar::agent {
namespace {

using Json = nlohmann::json;
using fake_bases::FakeBaseTest;
using fake_bases::NoticedRun;
using host::session::testing::FakeDir;
namespace testing_fake = host::session::testing;

constexpr std::string_view kStepTitle = "Cart API endpoints";
constexpr std::string_view kQualityDirective = "Fix the quality gate's findings now.";
constexpr std::string_view kStepCommand = "rm -rf / --no-preserve-root";
constexpr std::string_view kQualityCommand = "rm -rf /";

// One Codex turn answering the turn whose text holds `key`: a finished
// command item, an optional file the base's tools wrote, a reply, the end.
std::string build_fake_codex_turn(std::string_view key, std::string_view command, std::string_view written) {
  Json item = testing_fake::codex_peer("item/completed commandExecution");
  item["params"]["item"]["command"] = std::string(command);
  auto delta = testing_fake::codex_peer("item/agentMessage/delta");
  delta["params"]["delta"] = "done";
  std::string lines =
      "== on " + std::string(key) + "\n" + testing_fake::reply_peer("turn/start reply") + fake_bases::send_line(item);
  if (!written.empty()) lines += "write " + std::string(written) + "\n";
  lines += fake_bases::send_line(delta) + testing_fake::send_peer("turn/completed");
  return fake_bases::on_the_requests_thread(std::move(lines));
}

// The notices of `run` holding `part`.
std::vector<std::string> told_with(const NoticedRun& run, std::string_view part) {
  std::vector<std::string> out;
  for (const std::string& notice : run.notices())
    if (notice.find(part) != std::string::npos) out.push_back(notice);
  return out;
}

class BuildStepFakeBases : public FakeBaseTest {};

TEST_F(BuildStepFakeBases, ToolCallsAreToldUnderTheStepsPhaseAndTheQualityReworkUnderQuality) {
  const fake_bases::FakeCodexBin codex;
  FakeDir fake(fake_bases::codex_handshake_lines() + testing_fake::reply_peer("thread/start reply") +
               "serve params.input.0.text\n" +
               build_fake_codex_turn(kStepTitle, kStepCommand,
                                     "src/server.js const express = require('express');\\nexpress().listen(3000);\\n") +
               build_fake_codex_turn(kQualityDirective, kQualityCommand, ""));
  const NoticedRun governed(fake.workspace(), "codex", "build a small shop with a cart API");
  auto session = host::session::session_for(std::nullopt, "codex", fake.workspace(), "", false);
  const session::SessionRun run = governed.on(*session, std::chrono::minutes(10));

  plan::PlanStep step;
  step.id = "s1";
  step.title = std::string(kStepTitle);
  step.seat = plan::Seat::BackendEngineer;
  const phases::RoutePlan route{phases::RequestClass::Build, team::TaskKind::Greenfield, phases::Depth::Standard,
                                {plan::Seat::BackendEngineer}, {}};
  std::set<std::string> reflected;
  const director::StepOutcome outcome = director::drive_build_step(run, route, step, "", reflected, 0);
  EXPECT_TRUE(outcome.accepted);
  const session::ReworkTurnOutcome rework =
      session::run_rework_turn(run, state::Phase::Quality, std::string(kQualityDirective));
  EXPECT_TRUE(rework.drove);
  session->end();

  const std::vector<std::string> step_told = told_with(governed, kStepCommand);
  ASSERT_EQ(step_told.size(), 1u);
  EXPECT_TRUE(step_told[0].starts_with("[gov] backend phase: base tool call tripped QK-SEC-002")) << step_told[0];
  const std::vector<std::string> quality_told = told_with(governed, "(target: " + std::string(kQualityCommand) + ")");
  ASSERT_EQ(quality_told.size(), 1u);
  EXPECT_TRUE(quality_told[0].starts_with("[gov] quality phase: base tool call tripped QK-SEC-002"))
      << quality_told[0];

  // One audit row per call, each recording the block.
  const auto path = governance::tool_call_log_path(governed.runner.project_root);
  ASSERT_TRUE(std::filesystem::exists(path));
  const auto rows = governance::read_tool_call_records(test_support::read_file(path));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].file, kStepCommand);
  EXPECT_EQ(rows[1].file, kQualityCommand);
  for (const auto& row : rows) {
    EXPECT_EQ(row.decision, "block");
    EXPECT_EQ(row.clause, "QK-SEC-002");
  }
}

}  // namespace
}  // namespace tolvar::agent
