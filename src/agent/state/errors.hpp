#pragma once

#include "core/error.hpp"

namespace tolvar::agent::state {

// An error of the already-exists kind: the thing to create is there and may
// not be replaced (a differing manifest, a run lock held by another run).
class AlreadyExistsError : public Error {
 public:
  using Error::Error;
};

// An error of the would-block kind: this session already runs a round on the
// workspace, so a second one may not start now.
class WouldBlockError : public Error {
 public:
  using Error::Error;
};

// An error of the invalid-data kind: what was asked does not match what is
// recorded (an approved gate that is not the gate the run waits at).
class InvalidDataError : public Error {
 public:
  using Error::Error;
};

}  // namespace tolvar::agent::state
