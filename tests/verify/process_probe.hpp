#pragma once

// Whether a process is still running, read from /proc (a zombie counts as gone).

#include <string>

#include <sys/types.h>

#include "support/temp_dir.hpp"

namespace tolvar::test_support {

inline bool process_alive(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace tolvar::test_support
