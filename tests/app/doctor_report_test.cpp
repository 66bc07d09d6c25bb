// The doctor table and its exit status.

#include <gtest/gtest.h>

#include "app/doctor_report.hpp"
#include "core/error.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::app {
namespace {

// The third field selects the status word: 0 gives PASS, 1 WARN and 2 FAIL. A detail goes out as
// it stands after its bar, so the second line of a two-line detail starts at the margin with no
// bar of its own.
TEST(DoctorReport, TableLayout) {
  test_support::ScopedLang lang{i18n::Lang::En};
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

// Header and totals do not depend on there being rows, so an empty list gives three zero counts.
TEST(DoctorReport, EmptyListStillPrintsTheFrame) {
  test_support::ScopedLang lang{i18n::Lang::En};
  EXPECT_EQ(render_doctor_report(".", {}),
            "tolvar doctor — .\n\nstatus | check\n-------|------\n\n0 passed, 0 warning, 0 failed.\n");
}

TEST(DoctorReport, OnlyAFailedCheckFailsTheCommand) {
  test_support::ScopedLang lang{i18n::Lang::En};
  ::testing::internal::CaptureStdout();
  // A warning alone must not fail the command; the throw needs at least one status of 2.
  EXPECT_NO_THROW(finish_doctor(".", {{"a", "ok", 0}, {"b", "meh", 1}}));
  try {
    finish_doctor(".", {{"a", "bad", 2}, {"b", "worse", 2}});
    // Reached only when finish_doctor returned without throwing, which would otherwise pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "tolvar doctor: one or more checks failed");
  }
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // The text was captured although the call threw, so the table is printed before the error. Both
  // failed rows appear, not just the first.
  EXPECT_NE(printed.find("0 passed, 0 warning, 2 failed.\n"), std::string::npos);
  EXPECT_NE(printed.find("FAIL   | b\n"), std::string::npos);
}

// The frame follows the interface language; the status words stay, so a
// script reading the rows works whatever the language.
TEST(DoctorReport, TheFrameFollowsTheInterfaceLanguage) {
  const std::vector<DoctorCheck> checks = {{"a", "ok", 0}, {"b", "meh", 1}};
  const struct {
    i18n::Lang lang;
    std::string header;
    std::string totals;
  } cases[] = {
      {i18n::Lang::ZhCn, "状态   | 检查项\n", "\n1 项通过，1 项警告，0 项失败。\n"},
      {i18n::Lang::ZhTw, "狀態   | 檢查項\n", "\n1 項通過，1 項警告，0 項失敗。\n"},
      {i18n::Lang::En, "status | check\n", "\n1 passed, 1 warning, 0 failed.\n"},
  };
  for (const auto& c : cases) {
    test_support::ScopedLang lang{c.lang};
    const std::string report = render_doctor_report(".", checks);
    // Only the header and the totals come from the case. The title, rule, rows and details are the
    // same literal text for the three languages.
    EXPECT_EQ(report, "tolvar doctor — .\n\n" + c.header + "-------|------\nPASS   | a\n       │  ok\nWARN   | b\n       │  meh\n" +
                          c.totals)
        << i18n::code(c.lang);
  }
}

}  // namespace
}  // namespace tolvar::app
