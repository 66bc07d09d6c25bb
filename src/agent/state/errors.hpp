#pragma once

#include "core/error.hpp"

namespace tolvar::agent::state {

// An error of the already-exists kind: the thing to create is there and may
// not be replaced (a differing manifest, a run lock held by another run).
class AlreadyExistsError : public Error {
 public:
  using Error::Error;
};

}  // namespace tolvar::agent::state
