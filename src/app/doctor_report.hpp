#pragma once

// The command-layer tail of `doctor`: one plain-text table of the check
// results and an exit status that fails when any check failed.

#include <filesystem>
#include <string>
#include <vector>

namespace tolvar::app {

// The status of one check: a pass (also "not applicable"), a warning about
// a real problem that does not stop work, or a failure that fails the command.
inline constexpr int kCheckPass = 0;
inline constexpr int kCheckWarn = 1;
inline constexpr int kCheckFail = 2;

struct DoctorCheck {
  std::string name;
  std::string detail;
  int status = kCheckPass;
};

// The whole report, assembled before anything is printed.
std::string render_doctor_report(const std::filesystem::path& project_root, const std::vector<DoctorCheck>& checks);

// Prints the report on standard output in one write, then throws
// "tolvar doctor: one or more checks failed" when any check failed. A report
// that cannot be written is an error of its own: a smoke test must not pass
// on output nobody saw.
void finish_doctor(const std::filesystem::path& project_root, const std::vector<DoctorCheck>& checks);

}  // namespace tolvar::app
