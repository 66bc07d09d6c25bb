#pragma once

// The checks of `tolvar doctor`, one function a row. Each turns its own
// failures into a status and a detail and never throws; only the workspace
// check and the bases' readiness can fail, every other finding is a pass or
// a warning. Project paths
// are joined onto the root as given, never made canonical.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/doctor_report.hpp"
#include "host/driver.hpp"
#include "host/readiness.hpp"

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

// What the probe of one base found, under the base's id, and for an
// installed base whether it can answer (the check a run makes before its
// first turn), with the user's words when it cannot.
struct BaseProbe {
  BaseProbe() = default;
  BaseProbe(std::string base, host::ProbeOutcome found, host::ReadinessOutcome ready = {},
            std::string not_ready_words = {})
      : id(std::move(base)),
        outcome(std::move(found)),
        readiness(std::move(ready)),
        not_ready(std::move(not_ready_words)) {}

  std::string id;
  host::ProbeOutcome outcome{host::ProbeOutcome::Failed{}};
  host::ReadinessOutcome readiness{};
  std::string not_ready;
};

// Probes the drivers concurrently, at most five at a time, each group of
// five finished before the next starts; the results keep the drivers' order.
// A probe that throws counts as failing with the exception's message. Each
// installed base's readiness is checked within its probe.
std::vector<BaseProbe> probe_bases(const std::vector<const host::HostDriver*>& drivers);
// The row for the probe results: the available bases, then the failing ones.
DoctorCheck summarize_bases(const std::vector<BaseProbe>& probes);
// The readiness row: FAIL when the chosen base cannot answer, or when no
// installed base was found ready; each failing base with its own words and
// fix. A warning when another base answers, or when a base's login state could
// not be read (not checked); a pass only when every installed base was found
// ready, saying how; a warning "not checked" when no base is installed.
DoctorCheck summarize_readiness(const std::vector<BaseProbe>& probes, const std::optional<std::string>& chosen);
// Probes "claude-code", "codex" and "opencode" and summarizes.
DoctorCheck check_ai_backends();
// The same probes, as the two rows: the bases found and their readiness.
std::vector<DoctorCheck> check_bases();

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
