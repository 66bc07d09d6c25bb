/*
 * Pins the colour table: indexing a Theme by role gives the dark value when it is built with false
 * and the light one with true, and a token class reaches its colour through the role that
 * token_role picks for it.
 */
#include "tui/render/palette.hpp"

#include <gtest/gtest.h>

namespace tolvar::tui::render {
namespace {

using toolkit::Color;

TEST(Palette, EachRoleHasItsDarkAndLightValue) {
  struct Case {
    Role role;
    std::uint32_t dark;
    std::uint32_t light;
  };
  // Roles that share a colour in one theme may differ in the other: Error and DiffDel are both
  // 0xF87171 when dark but 0xDC2626 and 0xB91C1C when light, so neither can stand in for the
  // other.
  const Case cases[] = {
      {Role::Text, 0xE2E8F0, 0x1E293B},       {Role::Accent, 0x06B6D4, 0x0E749C},
      {Role::Error, 0xF87171, 0xDC2626},      {Role::DiffDel, 0xF87171, 0xB91C1C},
      {Role::Muted, 0x94A3B8, 0x64748B},      {Role::Subtle, 0x9099B2, 0x64748B},
      {Role::Faint, 0x737AA2, 0x94A3B8},      {Role::Surface, 0x222436, 0xE2E8F0},
      {Role::DiffAddBg, 0x1C2E2A, 0xDCF0E2},  {Role::UserBg, 0x2A2A34, 0xF0F0F2},
      {Role::CodeBg, 0x181A28, 0xE7EDF4},     {Role::SelectionBg, 0x1D4E5E, 0xBFE3EF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Theme{false}[c.role], Color::hex(c.dark)) << static_cast<int>(c.role);
    EXPECT_EQ(Theme{true}[c.role], Color::hex(c.light)) << static_cast<int>(c.role);
  }
}

TEST(Palette, TokenClassesMapToTheirRoles) {
  // Several classes share a role, such as 1, 7 and 12 with Muted, so a class cannot be recovered
  // from its role.
  const std::pair<TokenClass, Role> cases[] = {
      {0, Role::Text},          {1, Role::Muted},          {2, Role::Purple},   {3, Role::Success},
      {4, Role::Orange},        {5, Role::Teal},           {6, Role::Indigo},   {7, Role::Muted},
      {8, Role::Code},          {9, Role::Purple},         {10, Role::AccentBright}, {11, Role::AccentBright},
      {12, Role::Muted},        {13, Role::Info},          {14, Role::DiffAdd}, {15, Role::DiffDel},
      {16, Role::DiffAddStrong}, {17, Role::DiffDelStrong},
  };
  for (const auto& [token_class, role] : cases) {
    EXPECT_EQ(token_role(token_class), role) << int{token_class};
    EXPECT_EQ(Theme{true}.token(token_class), Theme{true}[role]);
  }
  // The inherit class has no role of its own here and gives the same one as class 0.
  EXPECT_EQ(token_role(kInheritClass), Role::Text);
}

}  // namespace
}  // namespace tolvar::tui::render
