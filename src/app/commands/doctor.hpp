#pragma once

// `tolvar doctor [--project-root <dir>]`: a self-test of the installation and
// of one project, printed as one table row per check. Apart from a probe file
// that it creates and deletes again, it writes nothing.

#include <filesystem>
#include <vector>

#include "app/doctor_report.hpp"

namespace tolvar::app::commands {

// The eleven checks in their fixed order; never throws.
std::vector<DoctorCheck> run_doctor_checks(const std::filesystem::path& project_root);

// Runs the checks and prints the report on standard output in one write.
// Throws tolvar::Error when any check failed or the report cannot be written.
void run_doctor(const std::filesystem::path& project_root);

}  // namespace tolvar::app::commands
