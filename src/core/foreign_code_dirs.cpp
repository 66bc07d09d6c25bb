#include "core/foreign_code_dirs.hpp"

#include <algorithm>
#include <system_error>

namespace tolvar::files {

bool is_own_output_dir_name(std::string_view name) {
  return std::find(kOwnOutputDirNames.begin(), kOwnOutputDirNames.end(), name) != kOwnOutputDirNames.end();
}

bool is_foreign_code_dir_name(std::string_view name) {
  return std::find(kForeignCodeDirNames.begin(), kForeignCodeDirNames.end(), name) != kForeignCodeDirNames.end() ||
         is_own_output_dir_name(name);
}

bool is_foreign_code_dir(const std::filesystem::path& dir, std::string_view name) {
  if (is_foreign_code_dir_name(name)) return true;
  // Every virtual environment made by `venv` or `virtualenv` carries this
  // file at its top, whatever the folder is called.
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / "pyvenv.cfg", ec);
}

}  // namespace tolvar::files
