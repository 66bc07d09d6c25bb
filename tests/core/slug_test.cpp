/*
 * Checks sanitize_slug against a table of names, from path-like input to non-ASCII text that must
 * pass unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/slug.hpp"

namespace tolvar {
namespace {

TEST(SanitizeSlug, Table) {
  // Pairs of dots are replaced from the left, so "x...y" gives "x_.y"; a result of only dots and
  // underscores, or none, becomes "project".
  const std::pair<std::string, std::string> cases[] = {
      {"", "project"},           {"...", "project"},          {"a b/c", "a_b_c"},        {"x..y", "x_y"},
      {"../etc", "__etc"},       {"my-app_v1.2", "my-app_v1.2"}, {"待办应用", "待办应用"}, {"....", "project"}, {"x...y", "x_.y"},
      {"/abs/path", "_abs_path"}, {"C:\\x", "C__x"},          {"_._", "project"},        {"café①", "café①"},
      {"a\tb\nc", "a_b_c"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_slug(in), out) << in;
}

}  // namespace
}  // namespace tolvar
