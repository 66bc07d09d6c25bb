/*
 * Brings the shared temporary-directory and environment helpers into this namespace and adds a
 * byte-exact file reader, which returns an empty string for a missing file.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include "support/temp_dir.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::app::testing {

using test_support::TempDir;
using test_support::ScopedEnv;


inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}


}  // namespace tolvar::app::testing
