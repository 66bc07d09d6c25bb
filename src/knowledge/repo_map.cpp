#include "knowledge/repo_map.hpp"

namespace tolvar::knowledge {

std::vector<RepoFile> build_repo_map(const std::filesystem::path&) { return {}; }

}  // namespace tolvar::knowledge
