/*
 * These helpers give the plan tests raw file access, ready-made steps, fixture paths and a way to
 * record warnings. The file helpers work on exact bytes, so tests can compare saved files without
 * any text conversion.
 */
#pragma once

// Helpers shared by the plan model's tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "agent/plan/plan.hpp"
#include "agent/state/log.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::plan::testing {

using test_support::TempDir;


// A file that cannot be opened gives an empty string, not an error.
inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  // Missing parent folders are created, so a test can write straight to a nested path.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct Warning {
  std::string target;
  std::string message;
  state::LogFields fields;
};

// Captures the warnings written while it lives.
class WarningCapture {
 public:
  // The installed sink holds `this`, hence no copying. Overlapping captures must end in reverse
  // order, since each destructor puts back the sink it replaced.
  WarningCapture() {
    previous_ = state::set_warning_sink(
        [this](std::string_view target, std::string_view message, const state::LogFields& fields) {
          warnings_.push_back({std::string(target), std::string(message), fields});
        });
  }
  ~WarningCapture() { state::set_warning_sink(std::move(previous_)); }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;
  const std::vector<Warning>& warnings() const { return warnings_; }

 private:
  state::WarningSink previous_;
  std::vector<Warning> warnings_;
};

// A step with the given shape; the other fields at their plain values.
inline PlanStep make_step(std::string id, Seat seat = Seat::FrontendEngineer, StepKind kind = StepKind::Build,
                          std::vector<std::string> depends_on = {}, StepStatus status = StepStatus::Pending) {
  PlanStep step;
  step.id = std::move(id);
  // Reads `step.id`, because the parameter `id` has already been moved from.
  step.title = "title of " + step.id;
  step.seat = seat;
  step.kind = kind;
  step.depends_on = std::move(depends_on);
  // Review steps get the review acceptance; all others expect source.
  step.acceptance = kind == StepKind::Review ? AcceptanceSpec::ReviewClean : AcceptanceSpec::SourcePresent;
  step.status = status;
  return step;
}

inline std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(TOLVAR_FIXTURES_DIR) / "agent" / "plan" / name;
}

}  // namespace tolvar::agent::plan::testing
