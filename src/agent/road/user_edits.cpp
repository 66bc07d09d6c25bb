/*
 * Words the notice for a kept copy, naming both files relative to the root.
 */
#include "agent/road/user_edits.hpp"

#include "i18n/catalog.hpp"

namespace tolvar::agent::road {

namespace fs = std::filesystem;

std::string kept_user_copy_line(const fs::path& root, const state::KeptUserCopy& kept) {
  const auto shown = [&](const fs::path& path) {
    const fs::path relative = path.lexically_relative(root);
    // An absolute root and a relative path, for example, have no relative form; the path then
    // stands as given.
    return relative.empty() ? path.string() : relative.string();
  };
  return i18n::t_args("docs.user_copy_kept", {shown(kept.document), shown(kept.copy)});
}

}  // namespace tolvar::agent::road
