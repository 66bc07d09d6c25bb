#pragma once

// The seat-specific prompt blocks of the system text. The team seats' remits,
// seat-scoped knowledge digests and experience blocks come with the team
// subsystem; until then every block is empty, so the system text leaves it out.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::agent::team {

// The working remit of a seat ("frontend-engineer" …); empty for a label it does not know.
std::string seat_remit(std::string_view seat_label);

// The knowledge digest block for a seat (or for the plain query without one).
std::string seat_scoped_knowledge_digest(const std::filesystem::path& root, std::string_view request,
                                         const std::optional<std::string>& seat_id);

// The seat's team-experience block.
std::string team_experience_block(const std::filesystem::path& root, std::string_view seat_id,
                                  std::string_view request, bool record_surfaced);

}  // namespace tolvar::agent::team
