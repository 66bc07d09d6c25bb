#pragma once

// How what a floor held was given back once the tree it held in check had
// ended: each holder (the placeholders, the kept places and keys of HOME,
// the governance watch) says it from its explicit finish, and a holder
// says the worst of what it holds.

#include <cstdint>

namespace tolvar::host {

enum class FloorRelease : std::uint8_t {
  // Nothing the tree did needed putting back; what the floor made for it is
  // gone, or still stands for another floor that needs it.
  Clean,
  // The tree changed what the floor keeps, and it was put back or removed:
  // the user was told, and the audit has a row for each.
  PutBack,
  // Something could not be put back or removed: the user was told, or the
  // log says what.
  Incomplete,
};

// The worse of two: Incomplete over PutBack over Clean.
constexpr FloorRelease worse(FloorRelease a, FloorRelease b) noexcept { return a > b ? a : b; }

}  // namespace tolvar::host
