/*
 * Drives judge_with_runtime against a scripted base and checks the verdict a review seat gets
 * back. One path is a readable JSON reply, whose lists are tidied and whose role may fall back to
 * the seat asked. The other is a seat that could not be heard, offline or failed, which must come
 * back as not reviewed and never as an acceptance or a block. The request log shows whether the
 * base was asked and with which prompt.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/pipeline/blocks.hpp"
#include "pipeline_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_runtime.hpp"

namespace tolvar::agent::pipeline {
namespace {

using test_support::ScopedEnv;
using testing::ScriptedRuntime;

ScriptedRuntime::Rule reply(std::string text) { return testing::reply_rule("", std::move(text)); }

// A seat that could not be heard: not reviewed, with a reason, and neither
// accepting nor blocking.
void expect_not_reviewed(const team::RoleVerdict& verdict, std::string_view seat,
                         tolvar::agent::state::NotReviewedReason why) {
  EXPECT_EQ(verdict.role, seat);
  EXPECT_FALSE(verdict.accepts);
  // Must be an ASSERT because the next line dereferences the optional. It returns from this helper
  // alone, so the caller's own checks on the request log still run.
  ASSERT_TRUE(verdict.not_reviewed.has_value());
  EXPECT_EQ(verdict.not_reviewed->reason, why);
  EXPECT_TRUE(verdict.blocking.empty());
  EXPECT_TRUE(verdict.remediation.empty());
  EXPECT_TRUE(verdict.advisory.empty());
  EXPECT_TRUE(verdict.evidence.empty());
  EXPECT_TRUE(verdict.provenance.empty());
}

class CriticJudgeTest : public ::testing::Test {
 protected:
  // A null value unsets the variable, so a timeout set in the developer's shell cannot change how
  // these calls end.
  CriticJudgeTest() : timeout_("TOLVAR_ADVISORY_TIMEOUT_SECS", nullptr) {}
  ScopedEnv timeout_;
  AgentRunner runner_;
};

TEST_F(CriticJudgeTest, OfflineSeatIsNotReviewedAndNotAsked) {
  ScriptedRuntime::Options options;
  options.offline = true;
  // The scripted reply is a valid blocking verdict on purpose: if the offline base were asked
  // after all, "x" would turn up in blocking and the test would fail.
  ScriptedRuntime offline({reply(R"({"accepts": false, "blocking": ["x"]})")}, options);
  expect_not_reviewed(judge_with_runtime(runner_, offline, "qa-engineer", "Review.", "code"), "qa-engineer",
                      tolvar::agent::state::NotReviewedReason::NoBase);
  EXPECT_TRUE(offline.requests().empty());
}

TEST_F(CriticJudgeTest, VerdictInsideProseIsReadAndCleaned) {
  ScriptedRuntime base({reply(
      "Here is my review.\n"
      R"({"role": " ", "accepts": false, "blocking": ["  ", "missing tests "], "remediation": ["", "  add tests  "],)"
      R"( "advisory": ["", "rename"], "evidence": [" e "], "provenance": [{"seat": "qa", "artifact": "qa-floor"}]})"
      " Thanks!")});
  const auto verdict = judge_with_runtime(runner_, base, "qa-engineer", "You review as QA.", "the code");
  // The reply's role is a single blank, so the seat that was asked takes its place.
  EXPECT_EQ(verdict.role, "qa-engineer");
  EXPECT_FALSE(verdict.accepts);
  EXPECT_EQ(verdict.blocking, (std::vector<std::string>{"missing tests"}));
  // Remediation entries are trimmed but blank ones stay, so "" keeps its position here, while
  // blocking and advisory drop theirs.
  EXPECT_EQ(verdict.remediation, (std::vector<std::string>{"", "add tests"}));
  EXPECT_EQ(verdict.advisory, (std::vector<std::string>{"rename"}));
  EXPECT_EQ(verdict.evidence, (std::vector<std::string>{"e"}));
  ASSERT_EQ(verdict.provenance.size(), 1u);
  EXPECT_EQ(verdict.provenance[0].artifact, records::ArtifactKind::QaFloor);

  const auto requests = base.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].system->starts_with("You review as QA.\n\nReturn EXACTLY ONE JSON object"));
  EXPECT_EQ(requests[0].messages.at(0).content, "the code");
}

TEST_F(CriticJudgeTest, ReadableVerdictWithoutAcceptsDoesNotAccept) {
  ScriptedRuntime base({reply(R"({"role": "security", "blocking": ["secret in bundle"]})")});
  const auto verdict = judge_with_runtime(runner_, base, "security-engineer", "Review.", "x");
  EXPECT_EQ(verdict.role, "security");  // a role the base named is kept
  EXPECT_FALSE(verdict.accepts);
  EXPECT_EQ(verdict.blocking, (std::vector<std::string>{"secret in bundle"}));
}

struct FailOpen {
  const char* name;
  ScriptedRuntime::Rule rule;
};

class CriticJudgeFailOpen : public CriticJudgeTest, public ::testing::WithParamInterface<FailOpen> {};

// One request in the log proves that the base was asked, unlike the offline case, and that an
// unreadable or failed reply is not asked for again.
TEST_P(CriticJudgeFailOpen, SeatIsNotReviewed) {
  ScriptedRuntime base({GetParam().rule});
  expect_not_reviewed(judge_with_runtime(runner_, base, "product-manager", "Review.", "x"), "product-manager",
                      tolvar::agent::state::NotReviewedReason::CallFailed);
  EXPECT_EQ(base.requests().size(), 1u);
}

ScriptedRuntime::Rule failing() { return testing::error_rule("", "exit 1"); }

// A single bad part spoils the whole verdict: "false" in quotes is not taken as a flag, an unknown
// artifact is not just dropped, and fix beside remediation is refused even when both lists are
// empty. The case names become test name suffixes, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    CriticJudgeTest, CriticJudgeFailOpen,
    ::testing::Values(FailOpen{"prose_only", reply("I think it is fine.")},
                      FailOpen{"array_reply", reply(R"(["accepts", false])")},
                      FailOpen{"fix_and_remediation", reply(R"({"accepts": false, "fix": [], "remediation": []})")},
                      FailOpen{"unknown_artifact",
                               reply(R"({"accepts": false, "provenance": [{"artifact": "frontend"}]})")},
                      FailOpen{"quoted_flag", reply(R"({"accepts": "false"})")}, FailOpen{"call_failed", failing()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvar::agent::pipeline
