#pragma once

// Ends the test binary when an open or a scan blocks (a FIFO taken for a
// file, say), so a regression fails instead of hanging the suite.

#include <unistd.h>

namespace tolvar::test_support {

class Watchdog {
 public:
  Watchdog() { ::alarm(120); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

}  // namespace tolvar::test_support
