/*
 * Turns a mode word into a trust tier; a blank word that parses to none gets `Guarded` without the
 * notice.
 */
#include "agent/road/mode_word.hpp"

#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::road {

state::TrustMode trust_tier_of_mode(std::string_view mode, std::ostream& err) {
  if (const auto tier = state::parse_trust_tier(mode)) return *tier;
  if (!text::trim(mode).empty()) err << i18n::t_args("run.mode_unknown", {mode}) << '\n';
  return state::TrustMode::Guarded;
}

}  // namespace tolvar::agent::road
