/*
 * Runs the self-test by collecting one row per check in a fixed order and handing the list to
 * `finish_doctor`. The checks run one after another, and the order of the calls is the order of
 * the rows.
 */
#include "app/commands/doctor.hpp"

#include <utility>

#include "app/commands/doctor_checks.hpp"
#include "app/commands/doctor_permissions.hpp"
#include "app/commands/spec.hpp"

namespace tolvar::app::commands {

std::vector<DoctorCheck> run_doctor_checks(const std::filesystem::path& project_root) {
  std::vector<DoctorCheck> checks;
  checks.reserve(15);
  checks.push_back(check_binary_identity());
  checks.push_back(check_embedded_spec(host_spec_text()));
  checks.push_back(check_workspace_writable(project_root));
  checks.push_back(check_manifest(project_root));
  // Yields two rows, installed bases and their readiness, from one round of probing; with the
  // thirteen single checks this fills the fifteen places reserved.
  for (DoctorCheck& check : check_bases()) checks.push_back(std::move(check));
  checks.push_back(check_claude_noninteractive_auth());
  checks.push_back(check_git());
  checks.push_back(check_user_config());
  checks.push_back(check_interface_language());
  checks.push_back(check_claude_hook(project_root));
  checks.push_back(check_deploy_readiness(project_root));
  checks.push_back(check_ecosystem(project_root));
  checks.push_back(check_base_floor());
  checks.push_back(check_base_permissions(current_base_permission_facts()));
  return checks;
}

void run_doctor(const std::filesystem::path& project_root) {
  finish_doctor(project_root, run_doctor_checks(project_root));
}

}  // namespace tolvar::app::commands
