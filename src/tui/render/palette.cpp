/*
 * Maps roles and syntax token classes to concrete colours. A token class is first turned into a
 * role and then looked up like any other role, so theme switches act in one place,
 * Theme::operator[].
 */
#include "tui/render/palette.hpp"

#include <array>
#include <utility>

namespace tolvar::tui::render {

namespace {

using toolkit::Color;

// Dark value first, light value second; indexed by `Role`.
constexpr std::array<std::pair<Color, Color>, kRoleCount> kRoles{{
    {Color::hex(0xE2E8F0), Color::hex(0x1E293B)},  // Text
    {Color::hex(0x94A3B8), Color::hex(0x64748B)},  // Muted
    {Color::hex(0x737AA2), Color::hex(0x94A3B8)},  // Faint
    {Color::hex(0x9099B2), Color::hex(0x64748B)},  // Subtle
    {Color::hex(0x545C7E), Color::hex(0xCBD5E1)},  // Border
    {Color::hex(0x222436), Color::hex(0xE2E8F0)},  // Surface
    {Color::hex(0x06B6D4), Color::hex(0x0E749C)},  // Accent
    {Color::hex(0x22D3EE), Color::hex(0x0891B2)},  // AccentBright
    {Color::hex(0x38BDF8), Color::hex(0x0286CA)},  // Info
    {Color::hex(0x34D399), Color::hex(0x059669)},  // Success
    {Color::hex(0xFBBB24), Color::hex(0xD97706)},  // Warning
    {Color::hex(0xF87171), Color::hex(0xDC2626)},  // Error
    {Color::hex(0xA855F7), Color::hex(0x7E22CE)},  // Purple
    {Color::hex(0xF09B4E), Color::hex(0xC2410C)},  // Orange
    {Color::hex(0x5EEAD4), Color::hex(0x0F766E)},  // Teal
    {Color::hex(0x82A9FF), Color::hex(0x4338CA)},  // Indigo
    {Color::hex(0xB8C1D4), Color::hex(0x475569)},  // Code
    {Color::hex(0x4ADE80), Color::hex(0x15803D)},  // DiffAdd
    {Color::hex(0xF87171), Color::hex(0xB91C1C)},  // DiffDel
    {Color::hex(0x86EFAC), Color::hex(0x166534)},  // DiffAddStrong
    {Color::hex(0xFCA5A5), Color::hex(0x991B1B)},  // DiffDelStrong
    {Color::hex(0x1D4E5E), Color::hex(0xBFE3EF)},  // SelectionBg
    {Color::hex(0x6B520E), Color::hex(0xFDE28A)},  // MatchBg
    {Color::hex(0x181A28), Color::hex(0xE7EDF4)},  // CodeBg
    {Color::hex(0x2A2A34), Color::hex(0xF0F0F2)},  // UserBg
    {Color::hex(0x302229), Color::hex(0xF2DFE1)},  // DiffDelBg
    {Color::hex(0x1C2E2A), Color::hex(0xDCF0E2)},  // DiffAddBg
}};

// Indexed by token class, so the order must follow the class numbers. Too few entries would still
// compile and leave the rest at the role with value zero.
constexpr std::array<Role, kInheritClass> kTokenRoles{
    Role::Text,   Role::Muted,        Role::Purple,       Role::Success, Role::Orange,  Role::Teal,
    Role::Indigo, Role::Muted,        Role::Code,         Role::Purple,  Role::AccentBright,
    Role::AccentBright, Role::Muted,  Role::Info,         Role::DiffAdd, Role::DiffDel, Role::DiffAddStrong,
    Role::DiffDelStrong,
};

}  // namespace

Color Theme::operator[](Role role) const noexcept {
  // Tested before the light switch, so a mono theme gives the terminal's default colour for every
  // role, backgrounds included.
  if (mono) return Color::reset();
  // There is no range check: each role needs its own row in kRoles, in the order of the enum.
  const auto& pair = kRoles[static_cast<std::size_t>(role)];
  return light ? pair.second : pair.first;
}

Role token_role(TokenClass token_class) noexcept {
  // Classes from kInheritClass upwards have no entry and take the plain text role. Class 3 gives
  // Success, which is 0x34D399 on dark and 0x059669 on light.
  return token_class < kTokenRoles.size() ? kTokenRoles[token_class] : Role::Text;
}

Color Theme::token(TokenClass token_class) const noexcept { return (*this)[token_role(token_class)]; }

}  // namespace tolvar::tui::render
