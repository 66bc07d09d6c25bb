/*
 * Plays keys and pastes at made-up times into KeyBurst and checks which keys count as part of a
 * typing burst. The time is passed in with each key, so nothing sleeps, and the answer depends on
 * the key before it and on any paste in between.
 */
#include "tui/loop/key_burst.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;

// One input handled at `at` ms: a key (with whether it is in a burst) or a
// bracketed paste.
struct Step {
  enum Kind { Key, Paste } kind;
  int at;
  // Read for Key steps alone; a paste returns nothing to compare.
  bool burst = false;
};

struct Case {
  std::string name;
  std::vector<Step> steps;
};

TEST(KeyBurst, KeysWithinThirtyMillisecondsAreABurstAndAPasteEndsIt) {
  // The limit includes 30 ms: a key at 30 follows one at 0 and is in the burst, the key at 61
  // comes 31 ms later and is not, and a second key at 61 has a gap of 0 and is again.
  const std::vector<Case> cases = {
      {"the first key starts no burst", {{Step::Key, 0, false}}},
      {"30 ms after the last key is in the burst, 31 ms is not",
       {{Step::Key, 0, false}, {Step::Key, 30, true}, {Step::Key, 61, false}, {Step::Key, 61, true}}},
      {"each key counts from the one just before it",
       {{Step::Key, 0, false}, {Step::Key, 20, true}, {Step::Key, 40, true}, {Step::Key, 60, true}}},
      {"an Enter at 0 ms after a paste is its own key",
       {{Step::Key, 0, false}, {Step::Paste, 0}, {Step::Key, 0, false}}},
      {"a paste between two quick keys splits them",
       {{Step::Key, 0, false}, {Step::Paste, 5}, {Step::Key, 10, false}}},
      {"typing after a paste makes bursts again",
       {{Step::Paste, 0}, {Step::Key, 0, false}, {Step::Key, 10, true}}},
  };
  const KeyBurst::Instant start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyBurst burst;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const KeyBurst::Instant at = start + std::chrono::milliseconds(step.at);
      if (step.kind == Step::Paste) {
        // A paste is given no time: it forgets the key before it, so even a key at the same
        // millisecond starts anew.
        burst.paste();
        continue;
      }
      EXPECT_EQ(burst.key(at), step.burst) << "step " << i << " at " << step.at << " ms";
    }
  }
}

}  // namespace
}  // namespace tolvar::tui
