/*
 * Every candidate goes through sanitize_slug, even the fixed fallback; a root that ends in a slash
 * has an empty filename and takes that fallback.
 */
#include "agent/quality/slug.hpp"

#include "core/slug.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

std::string resolve_slug(const state::RunContext& runner) {
  if (!runner.slug.empty()) return sanitize_slug(runner.slug);
  const std::string name = runner.project_root.filename().native();
  if (!name.empty() && text::is_valid_utf8(name)) return sanitize_slug(name);
  return sanitize_slug("project");
}

}  // namespace tolvar::agent::quality
