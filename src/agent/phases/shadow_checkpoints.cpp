/*
 * Binds the four operations of ShadowCheckpoints to the checkpoint store through lambdas that
 * capture nothing and take the root on each call.
 */
#include "agent/phases/shadow_checkpoints.hpp"

#include "agent/quality/checkpoints.hpp"

namespace tolvar::agent::phases {
namespace fs = std::filesystem;

ShadowCheckpoints shadow_checkpoints() {
  return ShadowCheckpoints{
      [](const fs::path& root, std::size_t count) {
        std::vector<CheckpointEntry> entries;
        // Entries are filled by position, so this order must match the fields of CheckpointEntry.
        for (auto& entry : quality::list_checkpoints(root, count))
          entries.push_back({std::move(entry.short_hash), std::move(entry.committed_at), std::move(entry.subject)});
        return entries;
      },
      [](const fs::path& root) { return quality::checkpoint_head_short(root); },
      [](const fs::path& root, std::string_view message) { quality::create_checkpoint(root, message); },
      [](const fs::path& root) { quality::prepare_first_checkpoint(root); },
  };
}

}  // namespace tolvar::agent::phases
