/*
 * Pairs a test of the reply's wording with a walk of the project's code files, and puts the block
 * marker in front of the translated text it returns.
 */
#include "agent/session/zero_source.hpp"

#include "agent/events/engine_event.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/state/gates.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::session {

std::optional<std::string> zero_source_claim_warning(const std::filesystem::path& root, std::string_view reply) {
  if (!state::claims_change(reply)) return std::nullopt;
  if (!quality::project_code_files(root).empty()) return std::nullopt;
  return std::string(events::kBlockAbortedMarker) + std::string(i18n::t("session.zero_source_claim"));
}

}  // namespace tolvar::agent::session
