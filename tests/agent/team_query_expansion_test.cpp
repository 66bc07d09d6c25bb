// The hypothetical answer used as a second retrieval query.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/team/query_expansion.hpp"
#include "support/scripted_runtime.hpp"

namespace tolvar::agent::team {
namespace {

using testing::ScriptedRuntime;

// A second copy of the prompt, compared in full below. Any rewording in the implementation has to
// be repeated here.
constexpr std::string_view kSystem =
    "You expand a software requirement into search vocabulary. Write ONE dense paragraph (3-6 sentences) "
    "describing, as if it already existed, the technical solution / relevant code & doc passage that BEST answers "
    "the requirement: name the concrete patterns, components, APIs, data structures, standards, and terminology an "
    "expert reference on this topic would use. Do NOT ask questions, do NOT add preamble or headings — output only "
    "the paragraph. Match the requirement's language.";

// The single rule sets no condition on the request, just the reply, so a test has to look at
// requests() to learn what was asked.
ScriptedRuntime replying(std::string reply, ScriptedRuntime::Options options = {}) {
  ScriptedRuntime::Rule rule;
  rule.reply = std::move(reply);
  return ScriptedRuntime({rule}, options);
}

TEST(ExpandQuery, NoCallForAnOfflineRuntimeOrABlankRequirement) {
  ScriptedRuntime::Options offline;
  offline.offline = true;
  // A reply is scripted even though the runtime is offline, so nullopt can only mean that it was
  // not asked.
  const ScriptedRuntime off = replying("an answer", offline);
  EXPECT_EQ(expand_query(off, "a shop with a cart"), std::nullopt);
  EXPECT_TRUE(off.requests().empty());

  const ScriptedRuntime online = replying("an answer");
  // The last character is the full-width space U+3000, so the blank test has to know more than
  // ASCII white space.
  EXPECT_EQ(expand_query(online, " \t\n　"), std::nullopt);
  EXPECT_TRUE(online.requests().empty());
}

TEST(ExpandQuery, OneRequestOfTheFixedShapeWithTheRequirementUntrimmed) {
  // The reply loses its surrounding blanks, while the requirement below keeps its two leading
  // spaces: trimming serves the blank check and the answer, not the text that is sent.
  const ScriptedRuntime runtime = replying("\n\n  A storefront uses a cart service and a payment intent API.  \n\n");
  EXPECT_EQ(expand_query(runtime, "  a shop with a cart"),
            std::optional<std::string>("A storefront uses a cart service and a payment intent API."));
  const auto requests = runtime.requests();
  ASSERT_EQ(requests.size(), 1U);
  const runtime::CompletionRequest& request = requests[0];
  EXPECT_EQ(request.model, "");
  ASSERT_EQ(request.messages.size(), 1U);
  EXPECT_EQ(request.messages[0].role, "user");
  EXPECT_EQ(request.messages[0].content, "Requirement:\n  a shop with a cart");
  EXPECT_EQ(request.system, std::optional<std::string>(kSystem));
  EXPECT_EQ(request.max_tokens, std::optional<std::uint32_t>(400));
  // Exact comparison of floats works here because both sides come from the same literal without
  // arithmetic.
  EXPECT_EQ(request.temperature, std::optional<float>(0.2F));
}

TEST(ExpandQuery, ABlankReplyOrAFailedCallGivesNone) {
  const ScriptedRuntime blank = replying(" \n\t ");
  EXPECT_EQ(expand_query(blank, "a shop"), std::nullopt);
  // One request was made, so nullopt comes from the blank reply, and a blank reply does not cause
  // a second try.
  EXPECT_EQ(blank.requests().size(), 1U);

  // A time-out and an error exit end the same way: no value and no exception, so the caller can go
  // on with the plain requirement.
  for (const bool timeout : {false, true}) {
    ScriptedRuntime::Rule rule;
    if (timeout) rule.timeout = true;
    else rule.error = "base exited with 1";
    const ScriptedRuntime failing({rule});
    EXPECT_EQ(expand_query(failing, "a shop"), std::nullopt);
  }
}

}  // namespace
}  // namespace tolvar::agent::team
