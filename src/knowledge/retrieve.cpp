#include "knowledge/retrieve.hpp"

namespace tolvar::knowledge {

std::vector<KnowledgeHit> retrieve(const std::filesystem::path&, const std::filesystem::path&, const RetrieveOptions&,
                                   std::string_view, const std::optional<std::string>&,
                                   const std::optional<std::vector<float>>&, const std::optional<std::string>&) {
  return {};
}

}  // namespace tolvar::knowledge
