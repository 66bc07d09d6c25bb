#include "app/helpers.hpp"

#include <cerrno>
#include <cstdlib>

#include "core/error.hpp"
#include "core/paths.hpp"

namespace tolvar::app {

namespace fs = std::filesystem;

fs::path project_root_strict(const OptionalPath& explicit_root) {
  if (explicit_root) return *explicit_root;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) throw Error("could not resolve project root (cwd unreadable)", {ec.message()});
  return cwd;
}

fs::path project_root_lenient(const OptionalPath& explicit_root) {
  if (explicit_root) return *explicit_root;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

fs::path project_root_or_cwd(const OptionalPath& explicit_root) {
  if (explicit_root) return *explicit_root;
  return paths::project_root_or_cwd();
}

std::error_code set_knowledge_dir_env(const fs::path& dir) {
  if (::setenv("TOLVAR_KNOWLEDGE_DIR", dir.c_str(), 1) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace tolvar::app
