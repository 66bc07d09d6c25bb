#pragma once

// Table-driven cases for content checks: each row names a check, a path, a
// content and whether the check must fire (and, optionally, a text the
// message must contain or the exact message).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "governance/decision.hpp"
#include "governance/scan_text.hpp"

namespace tolvar::governance::testing {

struct CheckCase {
  std::string name;  // test name: letters, digits and '_'
  CheckFn check;
  std::string path;
  std::string content;
  bool fires;
  std::string needle = {};  // a text the message must contain, when firing
};

inline std::ostream& operator<<(std::ostream& os, const CheckCase& c) { return os << c.name; }

struct ExactCase {
  std::string name;
  CheckFn check;
  std::string path;
  std::string content;
  std::string clause;
  std::string message;
};

inline std::ostream& operator<<(std::ostream& os, const ExactCase& c) { return os << c.name; }

inline void expect_case(const CheckCase& c) {
  const Decision d = c.check(c.path, c.content);
  EXPECT_EQ(d.fired, c.fires) << "message: " << d.message;
  if (c.fires) {
    EXPECT_FALSE(d.clause.empty());
    EXPECT_TRUE(d.message.starts_with("Tolvar")) << d.message;
    if (!c.needle.empty()) {
      EXPECT_THAT(d.message, ::testing::HasSubstr(c.needle));
    }
  } else {
    EXPECT_TRUE(d.message.empty());
    EXPECT_TRUE(d.clause.empty());
  }
}

inline void expect_exact(const ExactCase& c) {
  const Decision d = c.check(c.path, c.content);
  ASSERT_TRUE(d.fired);
  EXPECT_EQ(d.clause, c.clause);
  EXPECT_EQ(d.message, c.message);
}

// The row's check judging its text as the rule table's driver does, with
// the text as the scan in progress: the scan's filter and shared views may
// only spare searches, never change a result. The text is padded past the
// length below which the filter is not asked, and judged both ways.
inline void expect_same_under_scan(const CheckCase& c) {
  const std::string padded = c.content + "\n" + std::string(160, ' ');
  const Decision alone = c.check(c.path, padded);
  const detail::ScanScope scope(padded, detail::Searches::many, detail::ScanScope::Keep::no);
  const Decision scanned = c.check(c.path, padded);
  EXPECT_EQ(scanned.fired, alone.fired);
  EXPECT_EQ(scanned.clause, alone.clause);
  EXPECT_EQ(scanned.message, alone.message);
}

inline std::string case_name(const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; }
inline std::string exact_name(const ::testing::TestParamInfo<ExactCase>& info) { return info.param.name; }

}  // namespace tolvar::governance::testing

// Declares the two parameterised suites of one family.
#define TOLVAR_CHECK_SUITES(Family, cases, exact_cases)                                                   \
  class Family##Cases : public ::testing::TestWithParam<::tolvar::governance::testing::CheckCase> {};   \
  TEST_P(Family##Cases, FiresOrStaysQuiet) { ::tolvar::governance::testing::expect_case(GetParam()); }  \
  TEST_P(Family##Cases, JudgesTheSameAsTheScanInProgress) {                                             \
    ::tolvar::governance::testing::expect_same_under_scan(GetParam());                                  \
  }                                                                                                     \
  INSTANTIATE_TEST_SUITE_P(Table, Family##Cases, ::testing::ValuesIn(cases),                            \
                           ::tolvar::governance::testing::case_name);                                    \
  class Family##Messages : public ::testing::TestWithParam<::tolvar::governance::testing::ExactCase> {}; \
  TEST_P(Family##Messages, ExactText) { ::tolvar::governance::testing::expect_exact(GetParam()); }      \
  INSTANTIATE_TEST_SUITE_P(Table, Family##Messages, ::testing::ValuesIn(exact_cases),                   \
                           ::tolvar::governance::testing::exact_name)
