#pragma once

// The project-memory blocks of the system text: the team charter, known
// project facts, open decisions and team experience. Their stores come with
// the learning subsystem; until then every block is empty.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace tolvar::agent::learning {

std::string build_team_charter_block(const std::filesystem::path& root);
std::string build_known_facts_block(const std::filesystem::path& root);
std::string build_open_decisions_block(const std::filesystem::path& root);
std::string build_team_experience_block(const std::filesystem::path& root, std::string_view request,
                                        std::size_t max_entries, bool record_surfaced);

// The text when it has at most `n` characters, else its first n-1 characters and "…".
using text::truncate_with_ellipsis;

}  // namespace tolvar::agent::learning
