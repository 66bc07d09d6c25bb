/*
 * Pins down the text and flags recorded for a verification step, comparing results with literal
 * tables. The first test feeds strings straight to the 8192-byte cap. The second builds whole
 * outcomes for steps that timed out, were skipped or failed to spawn, and checks that their text
 * goes through the same cap. Both tables spell out lengths and wording, so changing the cap, the
 * marker or a message means updating them together.
 */
#include "agent/quality/verify_outcome.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tolvar::agent::quality {
namespace {

// Appended after the cut, not counted within it: capped text can reach 8192 + 15 = 8207 bytes.
const std::string kMarker = "\n...[truncated]";

struct CapCase {
  const char* name;
  std::string input;
  std::string expected;
};

// The cut may move back but never forward. With 8191 'a's, the two-byte character occupies offsets
// 8191 and 8192, so the cut falls back to 8191. With 8190, it ends exactly at 8192 and stays, and
// only the "x" is dropped.
TEST(CapStepText, KeepsShortTextAndCutsLongTextOnACharacterBoundary) {
  const std::vector<CapCase> cases = {
      {"empty", "", ""},
      {"exactly the cap", std::string(8192, 'a'), std::string(8192, 'a')},
      {"one byte over", std::string(8193, 'a'), std::string(8192, 'a') + kMarker},
      {"50,000 bytes", std::string(50000, 'b'), std::string(8192, 'b') + kMarker},
      // "é" is two bytes straddling the cap: it goes whole.
      {"character across the cap", std::string(8191, 'a') + "\xC3\xA9" + "tail", std::string(8191, 'a') + kMarker},
      {"character ending at the cap", std::string(8190, 'a') + "\xC3\xA9" + "x",
       std::string(8190, 'a') + "\xC3\xA9" + kMarker},
  };
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cap_step_text(c.input), c.expected);
  }
  EXPECT_EQ(kMarker.size(), 15U);
}

// Fixes the values shared by all the constructor cases, including exit code -1, so each row states
// only what varies.
VerifyOutcome expected(std::string stdout_text, std::string stderr_text, std::uint64_t duration_ms, bool passed,
                       bool skipped) {
  VerifyOutcome o;
  o.project_kind = ProjectKind::Node;
  o.step = "test";
  o.command = "npm run test";
  o.stdout_text = std::move(stdout_text);
  o.stderr_text = std::move(stderr_text);
  o.duration_ms = duration_ms;
  o.exit_code = -1;
  o.passed = passed;
  o.skipped = skipped;
  return o;
}

struct ConstructorCase {
  const char* name;
  VerifyOutcome actual;
  VerifyOutcome expected;
};

TEST(StepConstructors, FillEveryFieldAsTheStepsFateSays) {
  const auto k = ProjectKind::Node;
  // Exactly at the cap, so it would pass unchanged alone; any appended note pushes it over.
  const std::string full(8192, 'e');
  // Time-outs are given in seconds and recorded in milliseconds, so 600 becomes 600000, while a
  // spawn error's duration stays as passed. The "skipped: " prefix takes 9 bytes of the cap,
  // leaving 8183 for the reason. A skippable spawn error sets skipped, yet passed remains false.
  const std::vector<ConstructorCase> cases = {
      {"time-out, empty stderr", timed_out_step_output(k, "test", "npm run test", 600, "partial", ""),
       expected("partial", "timed out after 600s", 600000, false, false)},
      {"time-out, stderr kept before the note", timed_out_step_output(k, "test", "npm run test", 600, "", "boom"),
       expected("", "boom\n...[timed out after 600s]", 600000, false, false)},
      // The note goes in before the cap, so a full stderr loses it to the marker.
      {"time-out, full stderr", timed_out_step_output(k, "test", "npm run test", 30, "", full),
       expected("", full + kMarker, 30000, false, false)},
      {"time-out, long stdout capped", timed_out_step_output(k, "test", "npm run test", 0, std::string(9000, 'o'), ""),
       expected(std::string(8192, 'o') + kMarker, "timed out after 0s", 0, false, false)},
      // A time-out too large to express in milliseconds saturates instead of wrapping around.
      {"time-out, huge", timed_out_step_output(k, "test", "npm run test", std::numeric_limits<std::uint64_t>::max(), "", ""),
       expected("", "timed out after 18446744073709551615s", std::numeric_limits<std::uint64_t>::max(), false, false)},
      {"skipped", skipped_step_output(k, "test", "npm run test", "no reason"),
       expected("", "skipped: no reason", 0, false, true)},
      {"skipped, long reason capped", skipped_step_output(k, "test", "npm run test", std::string(9000, 'r')),
       expected("", "skipped: " + std::string(8192 - 9, 'r') + kMarker, 0, false, true)},
      {"spawn error, not skippable", from_spawn_error(k, "test", "npm run test", "npm: No such file", 7, false),
       expected("", "failed to spawn: npm: No such file", 7, false, false)},
      {"spawn error, skippable", from_spawn_error(k, "test", "npm run test", "tsc not found on PATH", 0, true),
       expected("", "failed to spawn: tsc not found on PATH", 0, false, true)},
  };
  for (const ConstructorCase& c : cases) {
    // Names the failing row, since the expectations below do not stop the loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual.step, c.expected.step);
    EXPECT_EQ(c.actual.command, c.expected.command);
    EXPECT_EQ(c.actual.stdout_text, c.expected.stdout_text);
    EXPECT_EQ(c.actual.stderr_text, c.expected.stderr_text);
    EXPECT_EQ(c.actual.duration_ms, c.expected.duration_ms);
    EXPECT_EQ(c.actual.exit_code, -1);
    EXPECT_EQ(c.actual.passed, c.expected.passed);
    EXPECT_EQ(c.actual.skipped, c.expected.skipped);
    EXPECT_EQ(c.actual.project_kind, ProjectKind::Node);
  }
}

}  // namespace
}  // namespace tolvar::agent::quality
