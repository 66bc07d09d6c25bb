/*
 * Checks base64 encoding by table: one byte left over ends in two equals signs, two in one, and
 * bytes above 0x7f encode as unsigned.
 */
#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace tolvar {
namespace {

TEST(Base64, PadsTheLastGroupToFourCharacters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"opencode:pw", "b3BlbmNvZGU6cHc="},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
}

}  // namespace
}  // namespace tolvar
