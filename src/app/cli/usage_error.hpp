#pragma once

// A command's own check of its arguments failed: the words parsed, but one
// names nothing the command knows (a phase, a base to install into, a
// transport). Reported like any error, with the exit status of a
// command-line usage error, so scripts can tell a typo from a failed run.

#include "core/error.hpp"

namespace tolvar::app::cli {

class UsageError : public Error {
 public:
  using Error::Error;
};

}  // namespace tolvar::app::cli
