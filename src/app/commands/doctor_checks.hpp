#pragma once

// The checks of `tolvar doctor`, one function a row. Each turns its own
// failures into a status and a detail and never throws; only the workspace
// check can fail, every other finding is a pass or a warning. Project paths
// are joined onto the root as given, never made canonical.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/doctor_report.hpp"
#include "host/driver.hpp"

namespace tolvar::app::commands {

// The file the workspace check creates and deletes again.
inline constexpr std::string_view kDoctorProbeFile = ".tolvar-doctor-probe";

// True when a directory of PATH (in order, empty pieces skipped) holds an
// executable regular file named `name`, links followed; PATH unset gives false.
bool exe_on_path(std::string_view name);

DoctorCheck check_binary_identity();
// Looks for the version marker in `document` (the embedded host document).
DoctorCheck check_embedded_spec(std::string_view document);
DoctorCheck check_workspace_writable(const std::filesystem::path& root);
DoctorCheck check_manifest(const std::filesystem::path& root);

// What the probe of one base found, under the base's id.
struct BaseProbe {
  std::string id;
  host::ProbeOutcome outcome{host::ProbeOutcome::Failed{}};
};

// Probes the drivers concurrently, at most five at a time, each group of
// five finished before the next starts; the results keep the drivers' order.
// A probe that throws counts as failing with the exception's message.
std::vector<BaseProbe> probe_bases(const std::vector<const host::HostDriver*>& drivers);
// The row for the probe results: the available bases, then the failing ones.
DoctorCheck summarize_bases(const std::vector<BaseProbe>& probes);
// Probes "claude-code", "codex" and "opencode" and summarizes.
DoctorCheck check_ai_backends();

DoctorCheck check_claude_noninteractive_auth();
DoctorCheck check_git();
DoctorCheck check_user_config();
// The interface language in force and what decided it.
DoctorCheck check_interface_language();
DoctorCheck check_claude_hook(const std::filesystem::path& root);
// Which floor the bases run on: the kernel's, or the governance watch alone
// (a warning, with the reason).
DoctorCheck check_base_floor();

// Whether delivery notes hold a concrete command under "## Deploy command".
bool has_concrete_deploy_command(std::string_view notes);
DoctorCheck check_deploy_readiness(const std::filesystem::path& root);
DoctorCheck check_ecosystem(const std::filesystem::path& root);

}  // namespace tolvar::app::commands
