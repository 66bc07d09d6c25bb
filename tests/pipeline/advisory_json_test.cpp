/*
 * Checks how an advisory question is put to a model and how its reply becomes a verdict or no
 * answer. The fixture installs a scripted runtime in the runner, a test asks through
 * ask_advisory_object or ask_advisory_json, and the runtime's request record shows what was sent.
 * The reply is searched for its first JSON object, which must then fit the verdict type. Going
 * offline, a failed call, a timeout, a stop and an unreadable reply all end the same way, with an
 * empty result and no second attempt.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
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

// Spelled out here in full, so a change to the wording that is sent makes the request test fail.
constexpr std::string_view kDemand =
    "\n\nReturn EXACTLY ONE JSON object and nothing else — no markdown, no code fence, no prose before or after.";

class AdvisoryJsonTest : public ::testing::Test {
 protected:
  // Clears the timeout variable for each test, so a value set in the surrounding environment can't
  // cut the scripted calls short.
  AdvisoryJsonTest() : timeout_("TOLVAR_ADVISORY_TIMEOUT_SECS", nullptr) {}

  // Puts the scripted runtime into the runner and also returns it, so that a test can read its
  // requests afterwards. Must be called before asking; a second call would replace the first
  // runtime.
  std::shared_ptr<ScriptedRuntime> use(std::vector<ScriptedRuntime::Rule> rules, bool offline = false) {
    auto runtime = testing::scripted(std::move(rules), {.offline = offline});
    runner_.runtime = runtime;
    return runtime;
  }

  // A rule with an empty pattern, so it answers whatever prompt the test sends.
  static ScriptedRuntime::Rule reply(std::string text) { return testing::reply_rule("", std::move(text)); }

  ScopedEnv timeout_;
  AgentRunner runner_;
};

TEST_F(AdvisoryJsonTest, OfflineRuntimeIsNeverAsked) {
  // The scripted reply would be a valid verdict, so the missing answer can only come from the
  // offline flag.
  auto runtime = use({reply(R"({"ready": true})")}, /*offline=*/true);
  EXPECT_FALSE(ask_advisory_object(runner_, "Review.", "material"));
  EXPECT_FALSE(ask_advisory_json<team::DocsVerdict>(runner_, "Review.", "material"));
  EXPECT_TRUE(runtime->requests().empty());
}

TEST_F(AdvisoryJsonTest, RequestCarriesTheOneObjectDemand) {
  runner_.model = "label-7";
  auto runtime = use({reply(R"({"ready": true})")});
  const auto verdict = ask_advisory_json<team::DocsVerdict>(runner_, "You are the tech lead.", "the documents");
  ASSERT_TRUE(verdict);
  EXPECT_TRUE(verdict->ready);

  const auto requests = runtime->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.model, "label-7");
  // The demand is appended to the system prompt, while the material goes unchanged into the single
  // user message.
  EXPECT_EQ(request.system, "You are the tech lead." + std::string(kDemand));
  // Counts bytes, not characters: in UTF-8 the long dash takes three, so swapping it for a hyphen
  // would show up here.
  EXPECT_EQ(kDemand.size(), 107u);
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].role, "user");
  EXPECT_EQ(request.messages[0].content, "the documents");
  EXPECT_EQ(request.max_tokens, 1500u);
  EXPECT_EQ(request.temperature, 0.2F);
}

struct Extraction {
  const char* name;
  const char* reply;
  // No value means that the reply must give no answer. That is different from a default verdict,
  // which is a valid result for "{}".
  std::optional<team::DocsVerdict> expected;
};

class AdvisoryExtraction : public AdvisoryJsonTest, public ::testing::WithParamInterface<Extraction> {};

TEST_P(AdvisoryExtraction, ReadsTheFirstObjectOnly) {
  auto runtime = use({reply(GetParam().reply)});
  EXPECT_EQ(ask_advisory_json<team::DocsVerdict>(runner_, "Review.", "x"), GetParam().expected);
  EXPECT_EQ(runtime->requests().size(), 1u);  // never retried
}

// The first balanced brace group is taken, and braces or escaped quotes inside strings don't count
// towards the balance. That group is the only candidate: in "Fill in {name}: {...}" the group
// {name} is not valid JSON, and the good object after it is not tried. In the escaped_quote case a
// stray brace follows the object, so a search up to the last brace would take too much.
INSTANTIATE_TEST_SUITE_P(
    AdvisoryJsonTest, AdvisoryExtraction,
    ::testing::Values(
        Extraction{"prose_around", "Here you go:\n{\"ready\": true} Hope that helps.", team::DocsVerdict{"", {}, true}},
        Extraction{"code_fence", "```json\n{\"missing\": [\"NFRs\"]}\n```", team::DocsVerdict{"", {"NFRs"}, false}},
        Extraction{"brace_in_string", R"({"biggest_risk": "a } b {", "ready": true})",
                   team::DocsVerdict{"a } b {", {}, true}},
        Extraction{"escaped_quote", R"({"biggest_risk": "say \"}\" loudly", "ready": true} tail })",
                   team::DocsVerdict{"say \"}\" loudly", {}, true}},
        Extraction{"two_objects", R"({"ready": true} {"ready": false})", team::DocsVerdict{"", {}, true}},
        Extraction{"brace_group_first", R"(Fill in {name}: {"ready": true})", std::nullopt},
        Extraction{"duplicate_key", R"({"ready": true, "ready": false})", std::nullopt},
        Extraction{"quoted_true", R"({"ready": "true"})", std::nullopt},
        Extraction{"never_closed", R"(ok {"ready": true, "missing": ["x"])", std::nullopt},
        Extraction{"no_object", "Looks ready to me.", std::nullopt},
        Extraction{"empty_object", "{}", team::DocsVerdict{}}),
    [](const auto& info) { return std::string(info.param.name); });

// Records just whether the reply is readable; the values read are checked by a separate test.
struct RoleExtraction {
  const char* name;
  const char* reply;
  bool readable;
};

class AdvisoryRoleExtraction : public AdvisoryJsonTest, public ::testing::WithParamInterface<RoleExtraction> {};

TEST_P(AdvisoryRoleExtraction, AppliesTheRoleVerdictRules) {
  use({reply(GetParam().reply)});
  EXPECT_EQ(ask_advisory_json<team::RoleVerdict>(runner_, "Seat.", "x").has_value(), GetParam().readable);
}

// "fix" is accepted as another name for "remediation", so giving both counts as the same field
// twice and is refused. An artifact may be null or a known name; an unknown one rejects the whole
// verdict, not just that provenance entry.
INSTANTIATE_TEST_SUITE_P(
    AdvisoryJsonTest, AdvisoryRoleExtraction,
    ::testing::Values(RoleExtraction{"fix_alias", R"(Verdict: {"blocking": ["b"], "fix": ["f"]})", true},
                      RoleExtraction{"fix_and_remediation", R"({"fix": ["f"], "remediation": ["r"]})", false},
                      RoleExtraction{"known_artifact", R"({"provenance": [{"artifact": "security-floor"}]})", true},
                      RoleExtraction{"null_artifact", R"({"provenance": [{"artifact": null}]})", true},
                      RoleExtraction{"unknown_artifact", R"({"provenance": [{"artifact": "frontend"}]})", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdvisoryJsonTest, FixAliasFillsRemediation) {
  use({reply(R"({"accepts": false, "blocking": ["b1", "b2"], "fix": ["f1"]})")});
  const auto verdict = ask_advisory_json<team::RoleVerdict>(runner_, "Seat.", "x");
  ASSERT_TRUE(verdict);
  // Shows that the alias carries its value over and is not merely tolerated.
  EXPECT_EQ(verdict->remediation, (std::vector<std::string>{"f1"}));
}

TEST_F(AdvisoryJsonTest, FailedCallsGiveNoAnswer) {
  ScriptedRuntime::Rule error;
  error.error = "spawn failed";
  ScriptedRuntime::Rule timeout;
  // Ties the timeout to the first prompt, which contains "slow"; the second prompt lacks the word
  // and gets the spawn error.
  timeout.needle = "slow";
  timeout.timeout = true;
  auto runtime = use({timeout, error});
  EXPECT_FALSE(ask_advisory_object(runner_, "Review slow.", "x"));
  EXPECT_FALSE(ask_advisory_object(runner_, "Review.", "x"));
  // One request for each question: neither a timeout nor an error leads to a retry.
  EXPECT_EQ(runtime->requests().size(), 2u);
}

TEST_F(AdvisoryJsonTest, GivenRuntimeReplacesTheRunners) {
  auto runners = use({reply(R"({"ready": false})")});
  ScriptedRuntime other({reply(R"({"ready": true})")});
  // The two runtimes give opposite replies, so the value of ready shows which one was asked. The
  // runtime is passed as a plain pointer to a local, so it has to live until the call returns.
  const auto verdict = ask_advisory_json<team::DocsVerdict>(runner_, "Review.", "x", {}, &other);
  ASSERT_TRUE(verdict);
  EXPECT_TRUE(verdict->ready);
  EXPECT_TRUE(runners->requests().empty());
  EXPECT_EQ(other.requests().size(), 1u);
}

TEST_F(AdvisoryJsonTest, CallStoppedAtTheAdvisoryTimeout) {
  // The spaces around the number are part of the test: the value must still be read as one second.
  ScopedEnv secs("TOLVAR_ADVISORY_TIMEOUT_SECS", " 1 ");
  // Shared with the rule's effect, so the flag stays valid for as long as either side holds it.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  ScriptedRuntime::Rule slow = reply(R"({"ready": true})");
  // Far longer than the one-second limit. The scripted reply is a good one, so waiting for it
  // would produce an answer and fail the test.
  slow.delay = std::chrono::minutes(5);
  slow.effect = [finished](const runtime::CompletionRequest&) { finished->store(true); };
  use({slow});
  EXPECT_FALSE(ask_advisory_object(runner_, "Review.", "x"));
  // The call was stopped, not left running: it never reached its end.
  EXPECT_FALSE(finished->load());
}

TEST_F(AdvisoryJsonTest, UnrepresentableTimeoutMeansNoPracticalLimit) {
  // The largest unsigned 64-bit number, too big for a signed 64-bit count of seconds. Added to the
  // current time without a check, it could wrap into a deadline that has already passed.
  ScopedEnv secs("TOLVAR_ADVISORY_TIMEOUT_SECS", "18446744073709551615");
  ScriptedRuntime::Rule slowish = reply(R"({"ready": true})");
  // Long enough for a deadline in the past to stop the call, so an answer here shows that the
  // limit did not wrap.
  slowish.delay = std::chrono::milliseconds(50);
  use({slowish});
  const auto verdict = ask_advisory_json<team::DocsVerdict>(runner_, "Review.", "x");
  ASSERT_TRUE(verdict);
  EXPECT_TRUE(verdict->ready);
}

TEST_F(AdvisoryJsonTest, StoppedCallerGetsNoAnswer) {
  auto runtime = use({reply(R"({"ready": true})")});
  std::stop_source source;
  // The stop is requested before the question is asked, so the runtime must not see a request at
  // all.
  source.request_stop();
  EXPECT_FALSE(ask_advisory_object(runner_, "Review.", "x", source.get_token()));
  EXPECT_TRUE(runtime->requests().empty());
}

}  // namespace
}  // namespace tolvar::agent::pipeline
