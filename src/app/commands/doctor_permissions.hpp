#pragma once

// The doctor row for how single-shot bases run: with their own permission
// checks and sandbox (the default), or with them switched off by the
// explicit bypass, and whether a real call can start as the current user.

#include <optional>
#include <string>

#include "app/doctor_report.hpp"

namespace tolvar::app::commands {

struct BasePermissionFacts {
  bool bypass = false;                     // TOLVAR_SKIP_PERMS="1"
  bool root = false;                       // running as root
  std::optional<std::string> hook_program;  // what Claude Code's hook calls
};

// The facts of this process.
BasePermissionFacts current_base_permission_facts();

// A pass when the bases keep their own checks and Claude Code's hook is
// known; a warning naming the bypass (and that Claude Code refuses it as
// root), or a hook program that cannot be found.
DoctorCheck check_base_permissions(const BasePermissionFacts& facts);

}  // namespace tolvar::app::commands
