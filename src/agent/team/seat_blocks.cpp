#include "agent/team/seat_blocks.hpp"

namespace tolvar::agent::team {

std::string seat_remit(std::string_view) { return {}; }

std::string seat_scoped_knowledge_digest(const std::filesystem::path&, std::string_view,
                                         const std::optional<std::string>&) {
  return {};
}

std::string team_experience_block(const std::filesystem::path&, std::string_view, std::string_view, bool) {
  return {};
}

}  // namespace tolvar::agent::team
