#pragma once

// Helpers for tests that must see processes die.

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <sys/types.h>

#include "support/eventually.hpp"

namespace tolvar::platform::testing {

// Alive means present under /proc and neither a zombie nor dead.
inline bool is_alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

// Polls until `pid` is gone; true when it died within `limit`. The processes
// the tests watch sleep far longer than the bound, so only a kill ends them
// in time.
inline bool becomes_dead(pid_t pid, std::chrono::milliseconds limit = test_support::kEventWait) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!is_alive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !is_alive(pid);
}

}  // namespace tolvar::platform::testing
