/*
 * Settles which folder a command works on. The three project_root functions differ only in their
 * fallback when no path is given, and each passes its choice through confined_project_root, which
 * refuses or registers it.
 */
#include "app/helpers.hpp"
#include "core/write_root.hpp"
#include "i18n/catalog.hpp"

#include <cerrno>
#include <cstdlib>

#include "core/error.hpp"
#include "core/paths.hpp"

namespace tolvar::app {

namespace fs = std::filesystem;

// The link check comes before set_write_root, so a refused root throws without ever being
// registered.
fs::path confined_project_root(fs::path root) {
  if (const auto linked = linked_output_folder(root)) {
    throw Error(i18n::t_args("cmd_error.linked_workspace", {root.string(), linked->filename().string()}));
  }
  set_write_root(root);
  return root;
}

fs::path project_root_strict(const OptionalPath& explicit_root) {
  if (explicit_root) return confined_project_root(*explicit_root);
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) throw Error("could not resolve project root (cwd unreadable)", {ec.message()});
  return confined_project_root(std::move(cwd));
}

fs::path project_root_lenient(const OptionalPath& explicit_root) {
  if (explicit_root) return confined_project_root(*explicit_root);
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // On failure `cwd` holds nothing usable, so the relative "." stands in.
  return confined_project_root(ec ? fs::path(".") : cwd);
}

fs::path project_root_or_cwd(const OptionalPath& explicit_root) {
  if (explicit_root) return confined_project_root(*explicit_root);
  return confined_project_root(paths::project_root_or_cwd());
}

std::error_code set_knowledge_dir_env(const fs::path& dir) {
  // The final 1 overwrites an existing value; ensure_staged therefore looks for the user's own
  // setting before calling this.
  if (::setenv("TOLVAR_KNOWLEDGE_DIR", dir.c_str(), 1) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace tolvar::app
