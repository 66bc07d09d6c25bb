// The doctor table and its exit status.

#include <gtest/gtest.h>

#include "app/doctor_report.hpp"
#include "core/error.hpp"

namespace tolvar::app {
namespace {

TEST(DoctorReport, TableLayout) {
  const std::vector<DoctorCheck> checks = {
      {"binary", "/usr/local/bin/tolvar", 0},
      {"workspace", "not writable:\nEACCES", 2},
      {"git", "not on PATH", 1},
  };
  EXPECT_EQ(render_doctor_report("/work/app", checks),
            "tolvar doctor — /work/app\n"
            "\n"
            "status | check\n"
            "-------|------\n"
            "PASS   | binary\n"
            "       │  /usr/local/bin/tolvar\n"
            "FAIL   | workspace\n"
            "       │  not writable:\nEACCES\n"
            "WARN   | git\n"
            "       │  not on PATH\n"
            "\n"
            "1 passed, 1 warning, 1 failed.\n");
}

TEST(DoctorReport, EmptyListStillPrintsTheFrame) {
  EXPECT_EQ(render_doctor_report(".", {}),
            "tolvar doctor — .\n\nstatus | check\n-------|------\n\n0 passed, 0 warning, 0 failed.\n");
}

TEST(DoctorReport, OnlyAFailedCheckFailsTheCommand) {
  ::testing::internal::CaptureStdout();
  EXPECT_NO_THROW(finish_doctor(".", {{"a", "ok", 0}, {"b", "meh", 1}}));
  try {
    finish_doctor(".", {{"a", "bad", 2}, {"b", "worse", 2}});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "tolvar doctor: one or more checks failed");
  }
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("0 passed, 0 warning, 2 failed.\n"), std::string::npos);
  EXPECT_NE(printed.find("FAIL   | b\n"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::app
