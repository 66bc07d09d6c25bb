#pragma once

// The command-layer tail of `doctor`: one plain-text table of the check
// results and an exit status that fails when any check failed.

#include <filesystem>
#include <string>
#include <vector>

namespace tolvar::app {

struct DoctorCheck {
  std::string name;
  std::string detail;
  int status = 0;  // 0 pass, 1 warning, 2 fail
};

// The whole report, assembled before anything is printed.
std::string render_doctor_report(const std::filesystem::path& project_root, const std::vector<DoctorCheck>& checks);

// Prints the report on standard output in one write, then throws
// "tolvar doctor: one or more checks failed" when any check failed.
void finish_doctor(const std::filesystem::path& project_root, const std::vector<DoctorCheck>& checks);

}  // namespace tolvar::app
