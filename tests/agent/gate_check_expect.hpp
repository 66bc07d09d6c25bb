#pragma once

// The outcome a gate check is expected to reach, compared field by field so
// a failure names the check and what it found.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "agent/quality/quality_gate.hpp"

namespace tolvar::agent::quality {

struct Expect {
  std::string status;
  std::uint32_t score;
  std::string details;
};

inline void expect_result(const QualityCheck& check, const Expect& want) {
  EXPECT_EQ(check_status_name(check.status), want.status) << check.name << ": " << check.details;
  EXPECT_EQ(check.score, want.score) << check.name;
  EXPECT_EQ(check.details, want.details) << check.name;
}

}  // namespace tolvar::agent::quality
