#pragma once

// `tolvar verify`: the conformance report of one workspace, printed section
// by section (manifest, workflow state, build/test/lint, evidence logs,
// quality gate, proof packs, security scan, review report, deploy) and, with
// `--runtime`, the runtime evidence, which it alone writes to
// `.tolvar/audit/runtime-proof.json`. Every section fails open to a
// placeholder line; the command fails only when the root cannot be resolved
// or a verification step failed, or, with `--runtime`, the app is not verified.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/build_check.hpp"
#include "agent/proof/deploy.hpp"
#include "agent/proof/runtime_proof_record.hpp"
#include "core/json/codec.hpp"
#include "core/records/evidence.hpp"
#include "core/records/security_scan.hpp"

namespace tolvar::app::commands {

using agent::pipeline::VerifyStep;

// --- security scan (`.tolvar/audit/security-scan.json`) ----------------------

using records::ScanResult;
using records::ScanStatus;
using records::SecurityScan;
using records::security_scan_summary;

// --- deploy proof (`.tolvar/audit/deploy-proof.json`), read only ---------------

// The platform a proof names, shared with the deploy command.
using DeployPlatform = records::DeployTarget;
using DeployTargetKind = records::DeployTarget::Platform;
using agent::proof::deploy_target_display_name;
using agent::proof::DeployProof;
using agent::proof::DeployStatus;

// --- runtime proof (`.tolvar/audit/runtime-proof.json`), which only `verify --runtime` writes

using agent::proof::E2eResult;
using agent::proof::render_runtime_proof;
using agent::proof::RouteProbe;
using agent::proof::RuntimeProof;
using agent::proof::write_runtime_proof;

// --- the report ---------------------------------------------------------------

struct DetectedDeploy {
  DeployTargetKind target = DeployTargetKind::None;
  std::string command;  // empty for no target
};
// The target the workspace's files name and its default command.
DetectedDeploy detect_deploy(const std::filesystem::path& root);

// What the report leans on, replaceable for tests.
struct VerifyServices {
  // The project's build, test and lint steps, run now, in the order they ran.
  std::function<std::vector<VerifyStep>(const std::filesystem::path& root)> run_verification;
  // Appends the steps of one run to `.tolvar/audit/verify.jsonl` under one
  // timestamp; failures are swallowed.
  std::function<void(const std::filesystem::path& root, std::string_view phase, const std::vector<VerifyStep>& steps)>
      append_verify_run;
  // The deploy target found in the root and its default command.
  std::function<DetectedDeploy(const std::filesystem::path& root)> detect_deploy;
  // Boots the app and probes it; always yields a proof.
  std::function<RuntimeProof(const std::filesystem::path& root)> run_runtime_proof;
};

VerifyServices default_verify_services();

struct VerifyOptions {
  std::optional<std::filesystem::path> project_root;
  bool runtime = false;
};

void run_verify(const VerifyOptions& options, std::ostream& out);
void run_verify(const VerifyOptions& options, std::ostream& out, const VerifyServices& services);

// The rows of a JSON-lines log: non-blank lines that are UTF-8 and one JSON
// object each; any other non-blank line is damaged and counted apart, never
// voiding the rest. Nothing when the file cannot be read.
struct LogRowCount {
  std::uint64_t rows = 0;
  std::uint64_t damaged = 0;
};
LogRowCount count_log_rows(const std::filesystem::path& path);

// What the check of the tool-call log's chain of seals found, as one line:
// how many rows are not tolvar's, or that it was not checked.
std::string audit_seal_line(const std::filesystem::path& log);

// The last (at most) three lines of a text, a final line feed opening no empty line.
std::vector<std::string_view> last_lines(std::string_view text, std::size_t count);

}  // namespace tolvar::app::commands
