/*
 * Checks field by field how a system text and a user text become a model request, and that the
 * advisory request comes with a token limit of its own.
 */
#include <gtest/gtest.h>

#include "agent/phases/advisory.hpp"

namespace tolvar::agent::phases {
namespace {

TEST(SingleUserMessageRequest, CarriesOneUserMessageTheSystemTextTheLimitAndALowTemperature) {
  const auto request = single_user_message_request("", {"You expand queries.", "Requirement:\nshop"}, 400);
  // An empty model name is passed on as it is, not replaced by a default.
  EXPECT_EQ(request.model, "");
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].role, "user");
  EXPECT_EQ(request.messages[0].content, "Requirement:\nshop");
  EXPECT_EQ(request.system, std::optional<std::string>("You expand queries."));
  EXPECT_EQ(request.max_tokens, std::optional<std::uint32_t>(400));
  EXPECT_EQ(request.temperature, std::optional<float>(0.2F));

  const auto labelled = single_user_message_request("docs", {"", "u"}, 8192);
  EXPECT_EQ(labelled.model, "docs");
  EXPECT_EQ(labelled.max_tokens, std::optional<std::uint32_t>(8192));
  // No limit is passed here, so the 1500 comes from the advisory builder itself.
  EXPECT_EQ(build_advisory_request("docs", {"s", "u"}).max_tokens, std::optional<std::uint32_t>(1500));
}

}  // namespace
}  // namespace tolvar::agent::phases
