#pragma once

// Shared by the security-scan tests: a directory of fake scanners (links to
// tests/fixtures/scanners/fake-scanner, each answering from files beside it)
// and where the real peers are.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/program_lookup.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::test_support {

class FakeScanners {
 public:
  explicit FakeScanners(std::filesystem::path dir) : dir_(std::move(dir)) { std::filesystem::create_directories(dir_); }

  // Installs a fake under `name` that prints `out` and `err` and exits with `code`.
  void add(const std::string& name, std::string_view out = {}, std::string_view err = {}, int code = 0) {
    std::filesystem::create_symlink(std::filesystem::path(TOLVAR_FIXTURES_DIR) / "scanners/fake-scanner", dir_ / name);
    if (!out.empty()) write_file(dir_ / (name + ".stdout"), out);
    if (!err.empty()) write_file(dir_ / (name + ".stderr"), err);
    write_file(dir_ / (name + ".exit"), std::to_string(code) + "\n");
  }
  // The fake `name` never ends by itself (its sleeping grandchild holds it).
  void hang(const std::string& name) { write_file(dir_ / (name + ".hang"), ""); }

  // What the fake `name` recorded of its last run; empty when it never ran.
  std::string args(const std::string& name) const { return read_file(dir_ / (name + ".args")); }
  std::string cwd(const std::string& name) const { return read_file(dir_ / (name + ".cwd")); }
  std::string recorded(const std::string& name, std::string_view what) const {
    return read_file(dir_ / (name + "." + std::string(what)));
  }

  // The search path holding the fakes and nothing else.
  std::string search_path() const { return dir_.string(); }

 private:
  std::filesystem::path dir_;
};

// The real gitleaks of tests/tools (run by node), when installed.
inline std::optional<std::filesystem::path> test_tools_bin() {
  const std::filesystem::path bin = std::filesystem::path(TOLVAR_SOURCE_DIR) / "tests/tools/node_modules/.bin";
  if (!platform::is_executable_file(bin / "gitleaks") || !platform::find_on_path("node")) return std::nullopt;
  return bin;
}

// A directory's path for a search path: where a program found on ours lives.
inline std::string program_dir(std::string_view name) {
  const auto hit = platform::find_on_path(name);
  return hit ? std::filesystem::path(*hit).parent_path().string() : std::string();
}

// An AWS access key in the shape secret scanners recognise (made up, and split
// so that no source file holds such a literal itself).
inline std::string fake_aws_key() { return std::string("AKIA") + "Z3MPLE7QWERTYU2X"; }

}  // namespace tolvar::test_support
