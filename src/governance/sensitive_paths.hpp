#pragma once

// The irreversible-write floor: checks that run before the rule table on
// every write the base proposes and that no project policy can switch off.

#include <string_view>

#include "governance/decision.hpp"

namespace tolvar::governance {

// QK-SEC-001 on the path alone: a segment that is a version-control or
// credential directory (.git, .ssh, .aws, .claude, .vscode), or a file name
// that typically holds secrets (.env, id_rsa, credentials.json, ...).
Decision check_sensitive_path_write(std::string_view path, std::string_view content);

// QK-SEC-001 for this system's own governance files: `.tolvar/rules.toml`,
// `.tolvar/trust.json` and anything under `.tolvar/audit/`, so a governed
// base can never switch its own governance off or rewrite its audit trail.
Decision check_governance_file_write(std::string_view path, std::string_view content);

// The floor, first fired wins, each check guarded: the sensitive path, this
// system's governance files, the secret detector (any file type), password
// handling, then server secrets read in client code.
Decision pre_write_floor_decision(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
