/*
 * Builds the doctor table as one string, prints it, and turns failed checks into an exception. The
 * wording, the totals and the final verdict each sort the status number themselves, and all three
 * must keep agreeing on what counts as a failure.
 */
#include "app/doctor_report.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "core/error.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app {

namespace {

std::string_view status_word(int status) {
  switch (status) {
    case kCheckPass:
      return "PASS";
    case kCheckWarn:
      return "WARN";
    // An unknown status reads as a failure: statuses 0, 1, 2 and 7 print PASS, WARN, FAIL and
    // FAIL, with totals of 1, 1 and 2.
    default:
      return "FAIL";
  }
}

}  // namespace

std::string render_doctor_report(const std::filesystem::path& project_root, const std::vector<DoctorCheck>& checks) {
  std::string out = fmt::format("tolvar doctor \xE2\x80\x94 {}\n\n", project_root.string());
  out += fmt::format("{}\n", i18n::t("doctor.table_header"));
  out += "-------|------\n";
  std::size_t passed = 0, warned = 0, failed = 0;
  for (const DoctorCheck& check : checks) {
    // Padding to six columns plus the space puts the bar in the eighth column, under the one in
    // the rule above.
    out += fmt::format("{:<6} | {}\n", status_word(check.status), check.name);
    out += fmt::format("       \xE2\x94\x82  {}\n", check.detail);
    if (check.status == kCheckPass)
      ++passed;
    else if (check.status == kCheckWarn)
      ++warned;
    else
      ++failed;
  }
  out += fmt::format("\n{}\n", i18n::t_args("doctor.totals", {std::to_string(passed), std::to_string(warned),
                                                             std::to_string(failed)}));
  return out;
}

void finish_doctor(const std::filesystem::path& project_root, const std::vector<DoctorCheck>& checks) {
  const std::string report = render_doctor_report(project_root, checks);
  if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0)
    throw Error("could not write to standard output");
  // Judged only after printing, so the table is already out when the error is thrown. Warnings
  // alone don't throw, nor does an empty list.
  const bool any_failed = std::any_of(checks.begin(), checks.end(), [](const DoctorCheck& c) {
    return c.status != kCheckPass && c.status != kCheckWarn;
  });
  if (any_failed) throw Error("tolvar doctor: one or more checks failed");
}

}  // namespace tolvar::app
