#pragma once

// Trust modes and the decision whether an action of the base needs the
// user's confirmation first. Order: reversibility class, then the mode, then
// the project's allow rules.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::state {

enum class TrustMode : std::uint8_t { Plan, Guarded, Auto };

enum class ActionKind : std::uint8_t { Read, Write, Shell, Network };

std::string_view trust_mode_name(TrustMode mode);

std::optional<TrustMode> parse_trust_tier(std::string_view word);

ActionKind classify_action(std::string_view command, std::string_view path);

// `command` is trimmed and lower-cased by the caller.
bool is_read_only_command(std::string_view command);

bool target_escapes_workspace(std::string_view path, const std::optional<std::filesystem::path>& root);

// Where the command writes: redirect targets, cp/mv/install destinations, tee
// files and dd's of=.
std::vector<std::string> command_write_targets(std::string_view command);

// The allow key of the action ("write_in_tree", "write_out_of_tree", "shell"), if any.
std::optional<std::string> allow_key(std::string_view command, std::string_view path,
                                     const std::optional<std::filesystem::path>& root);

bool requires_approval(TrustMode mode, std::string_view command, std::string_view path,
                       const std::optional<std::filesystem::path>& root);

bool requires_confirmation_with_ledger(TrustMode mode, std::string_view command, std::string_view path,
                                       const std::optional<std::filesystem::path>& root,
                                       const std::set<std::string>& allow_rules);

bool allow_rule_covers(const std::set<std::string>& allow_rules, std::string_view command, std::string_view path,
                       const std::optional<std::filesystem::path>& root);

// Stores the action's allow key in the project's trust ledger; true when it was new.
bool remember_project_approval(const std::filesystem::path& root, std::string_view command, std::string_view path);

}  // namespace tolvar::agent::state
