#pragma once

// Generated embedding models for the local-embedding tests: made once per
// test process with tests/fixtures/embed/make_model.py (numpy), plus the
// script's reference vectors for comparison.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/collected_run.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::test_support::embed {

inline const std::string kScript = std::string(TOLVAR_FIXTURES_DIR) + "/embed/make_model.py";
inline const std::string kPython = "/usr/bin/python3";

// Runs the generator script; its standard output, or none when it failed.
inline std::optional<std::string> run_script(const std::vector<std::string>& args) {
  platform::SpawnOptions options;
  options.program = kPython;
  options.args = {kScript};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env = {{"OPENBLAS_NUM_THREADS", "1"}};
  try {
    auto run = platform::run_collected(options, platform::Deadline::after(std::chrono::seconds(300)));
    if (run.end != platform::CollectedRun::End::Exited || run.exit_code != 0) return std::nullopt;
    return run.out;
  } catch (...) {
    return std::nullopt;
  }
}

inline bool numpy_available() {
  static const bool available = [] {
    if (!std::filesystem::exists(kPython)) return false;
    platform::SpawnOptions options;
    options.program = kPython;
    options.args = {"-c", "import numpy"};
    try {
      auto run = platform::run_collected(options, platform::Deadline::after(std::chrono::seconds(60)));
      return run.end == platform::CollectedRun::End::Exited && run.exit_code == 0;
    } catch (...) {
      return false;
    }
  }();
  return available;
}

// The model directory of a variant (generator options), generated on first use.
inline std::filesystem::path model_dir(const std::vector<std::string>& options) {
  static std::mutex mutex;
  static TempDir root;
  static std::map<std::vector<std::string>, std::filesystem::path> made;
  const std::lock_guard lock(mutex);
  if (const auto it = made.find(options); it != made.end()) return it->second;
  const auto dir = root.path() / ("m" + std::to_string(made.size()));
  std::vector<std::string> args{"generate", dir.string()};
  args.insert(args.end(), options.begin(), options.end());
  if (!run_script(args)) throw std::runtime_error("model generation failed");
  made.emplace(options, dir);
  return dir;
}

// A fresh copy of a variant, in `into`, for tests that damage it or need it uncached.
inline std::filesystem::path copy_model(const std::vector<std::string>& options, const std::filesystem::path& into) {
  std::filesystem::create_directories(into);
  std::filesystem::copy(model_dir(options), into, std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
  return into;
}

// The script's vectors for lists of token ids.
inline std::vector<std::vector<float>> reference_vectors(const std::filesystem::path& model,
                                                         const std::vector<std::vector<std::uint32_t>>& ids,
                                                         const std::filesystem::path& scratch) {
  const auto file = scratch / "ids.json";
  write_file(file, nlohmann::json(ids).dump());
  const auto out = run_script({"reference", model.string(), file.string()});
  if (!out) throw std::runtime_error("reference run failed");
  return nlohmann::json::parse(*out).get<std::vector<std::vector<float>>>();
}

}  // namespace tolvar::test_support::embed
