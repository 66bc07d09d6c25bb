#pragma once

// The knowledge block of the research brief: the top chunks of the ranked
// retrieval when knowledge retrieval is enabled for the project, else a
// keyword-ranked digest of the knowledge files. Never fails: a missing or
// unreadable knowledge base gives a shorter or empty block.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/state/run_context.hpp"

namespace tolvar::agent::team {

// The knowledge section for the run's requirement; the query embedding and
// the expanded query are fused into the retrieval when given.
std::string render_knowledge_section(const state::RunContext& context,
                                     const std::optional<std::vector<float>>& query_embedding = std::nullopt,
                                     const std::optional<std::string>& expanded_query = std::nullopt);

// The digest used when retrieval is disabled: up to six knowledge files
// ranked by the requirement's keywords, each quoted in part.
std::string smart_knowledge_digest(const std::filesystem::path& knowledge_root, std::string_view requirement);

// The knowledge files a digest quotes, of the entries found under the root:
// up to six with the best keyword scores against the requirement (ties by
// name), or the first six names when no keyword matches anywhere.
std::vector<std::string> choose_digest_entries(const std::filesystem::path& knowledge_root,
                                               std::vector<std::string> entries, std::string_view requirement);

}  // namespace tolvar::agent::team
