#pragma once

// Loading the per-project governance policy from `.tolvar/rules.toml`.
//
// Everything defaults to on: a missing or unreadable file is the default
// (empty) policy, silently. A file that exists but does not fit the format is
// ignored as a whole, with a loud warning, so that a typo never quietly
// changes which rules apply. Nothing is cached: every call reads the file.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "governance/policy.hpp"

namespace tolvar::governance {

// `<root>/.tolvar/rules.toml`.
std::filesystem::path rules_toml_path(const std::filesystem::path& project_root);

// Reads the policy of the project at `project_root`. Never fails; the
// unparsable-file warning goes to `warnings` (standard error by default).
GovernancePolicy load_governance_policy(const std::filesystem::path& project_root);
GovernancePolicy load_governance_policy(const std::filesystem::path& project_root, std::ostream& warnings);
// The same, asking for the warnings' stream only when there is one to write.
GovernancePolicy load_governance_policy(const std::filesystem::path& project_root,
                                        const std::function<std::ostream&()>& warnings);

// The bytes of `<root>/.tolvar/rules.toml` as the loader reads them (a
// regular file, links followed); none when it is missing or unreadable.
std::optional<std::string> read_rules_toml(const std::filesystem::path& project_root);

// The policy of a rules file's bytes by the loader's rules (none, or text
// that is not UTF-8: the default policy; text that does not parse: the
// default policy and the warning, naming `path`). For a caller that keeps
// the bytes it judged by.
GovernancePolicy policy_from_rules_bytes(const std::optional<std::string>& bytes, const std::filesystem::path& path,
                                         const std::function<std::ostream&()>& warnings);

// Parses the text of a rules.toml (a leading byte-order mark allowed).
// Throws tolvar::Error describing the first problem.
GovernancePolicy parse_governance_policy(std::string_view text);

// The commented template that `init` writes.
std::string_view rules_toml_template();

}  // namespace tolvar::governance
