/*
 * Reports how the bases' permission checks stand as one doctor row. One function gathers the facts
 * from the process, the other judges whatever facts it is handed, so a combination can be judged
 * without being set up.
 */
#include "app/commands/doctor_permissions.hpp"

#include <unistd.h>

#include "core/text.hpp"
#include "host/driver_common.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

BasePermissionFacts current_base_permission_facts() {
  BasePermissionFacts facts;
  facts.bypass = host::skip_permissions();
  facts.root = ::geteuid() == 0;
  if (const auto program = host::hook_program()) facts.hook_program = text::decode_utf8_lossy(program->native());
  return facts;
}

DoctorCheck check_base_permissions(const BasePermissionFacts& facts) {
  DoctorCheck check{std::string(i18n::t("doctor.row.base_permissions")), {}, kCheckPass};
  // Bypass is decided first, so a missing hook program goes unmentioned while it is on. Root only
  // adds text here and never warns alone.
  if (facts.bypass) {
    check.status = kCheckWarn;
    check.detail = i18n::t_args("doctor.check.perms_bypass", {std::string(host::kSkipPermsVariable)});
    if (facts.root) check.detail += i18n::t("doctor.check.perms_bypass_root");
    return check;
  }
  if (!facts.hook_program) {
    check.status = kCheckWarn;
    check.detail = std::string(i18n::t("doctor.check.perms_no_hook"));
    return check;
  }
  check.detail = i18n::t_args("doctor.check.perms_governed", {*facts.hook_program});
  return check;
}

}  // namespace tolvar::app::commands
