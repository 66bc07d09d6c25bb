#pragma once

// The one palette every colour of the full-screen UI comes from: named
// roles, each a dark-background and a light-background colour, and the token
// classes that code colouring and Markdown styling carry instead of roles.

#include <cstdint>

#include "tui/toolkit/style.hpp"

namespace tolvar::tui::render {

enum class Role : std::uint8_t {
  Text,
  Muted,
  Faint,
  Subtle,
  Border,
  Surface,
  Accent,
  AccentBright,
  Info,
  Success,
  Warning,
  Error,
  Purple,
  Orange,
  Teal,
  Indigo,
  Code,
  DiffAdd,
  DiffDel,
  DiffAddStrong,
  DiffDelStrong,
  SelectionBg,
  MatchBg,
  CodeBg,
  UserBg,
  DiffDelBg,
  DiffAddBg,
};

inline constexpr std::size_t kRoleCount = 27;

// A token class 0..17; `kInheritClass` marks a span that keeps the class of
// what encloses it.
using TokenClass = std::uint8_t;
inline constexpr TokenClass kInheritClass = 18;

// The palette in force: dark unless the terminal has a light background.
// A plain value, so drawing code and caches can carry and compare it.
struct Theme {
  bool light = false;
  // No colour at all (NO_COLOR): every role is the terminal's default.
  bool mono = false;

  toolkit::Color operator[](Role role) const noexcept;
  // The colour of a class 0..17; a class out of range gives the text colour.
  toolkit::Color token(TokenClass token_class) const noexcept;
  bool operator==(const Theme&) const noexcept = default;
};

// The role a token class stands for (`Role::Text` for a class out of range).
Role token_role(TokenClass token_class) noexcept;

}  // namespace tolvar::tui::render
