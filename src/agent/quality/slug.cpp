#include "agent/quality/slug.hpp"

#include "agent/state/slug.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

std::string resolve_slug(const pipeline::AgentRunner& runner) {
  if (!runner.slug.empty()) return state::sanitize_slug(runner.slug);
  const std::string name = runner.project_root.filename().native();
  if (!name.empty() && text::is_valid_utf8(name)) return state::sanitize_slug(name);
  return state::sanitize_slug("project");
}

}  // namespace tolvar::agent::quality
