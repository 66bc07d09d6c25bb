#pragma once

// Ranked knowledge retrieval over the knowledge directory and the learned
// stores. The index comes with the knowledge subsystem; until then nothing
// is retrieved.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/hit.hpp"

namespace tolvar::knowledge {

struct RetrieveOptions {
  bool enabled = true;      // false: nothing is retrieved
  std::uint64_t top_k = 6;  // hits wanted
  bool hybrid = false;      // the knowledge engine is "hybrid": vector fusion allowed
};

// `phase`: the wire name of a phase to filter by; none for no filter.
std::vector<KnowledgeHit> retrieve(const std::filesystem::path& root, const std::filesystem::path& knowledge_dir,
                                   const RetrieveOptions& options, std::string_view query,
                                   const std::optional<std::string>& phase = std::nullopt,
                                   const std::optional<std::vector<float>>& query_embedding = std::nullopt,
                                   const std::optional<std::string>& hypothetical_answer = std::nullopt);

}  // namespace tolvar::knowledge
