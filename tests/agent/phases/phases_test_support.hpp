/*
 * Gives the phase tests byte-exact file reading and writing, plus access to the golden fixtures.
 * Streams are binary so that line endings are not translated on any platform.
 */
#pragma once

// Shared helpers of the phase-support tests: temporary directories, scoped
// environment variables and fixture files.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include "support/temp_dir.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::agent::phases::testing {

using test_support::TempDir;
using test_support::ScopedEnv;



// A file that cannot be opened gives an empty string, not an error.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  // Existing content is replaced. The temporary stream closes at the end of the statement, so the
  // file can be read straight afterwards.
  std::ofstream(path, std::ios::binary) << content;
}

// TOLVAR_FIXTURES_DIR must be defined by the build.
inline std::string golden(const std::string& name) {
  return read_file(std::filesystem::path(TOLVAR_FIXTURES_DIR) / "agent" / "phases" / name);
}

}  // namespace tolvar::agent::phases::testing
