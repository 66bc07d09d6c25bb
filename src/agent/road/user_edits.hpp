#pragma once

// The documents the user edited by hand, kept across a block that may
// rewrite them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "agent/state/user_edits.hpp"

namespace tolvar::agent::road {

// "[keep] output/x-prd.md held your edits; …": one line for a kept copy.
std::string kept_user_copy_line(const std::filesystem::path& root, const state::KeptUserCopy& kept);

// Runs `block` between taking and settling the copies of the documents the
// user edited (`UserEditGuard`), whether it returns or throws; each copy kept
// is told through `say` (a line). A copy that cannot be taken throws before
// `block` runs.
template <class Block>
auto keeping_user_edits(const std::filesystem::path& root, const std::function<void(std::string)>& say,
                        Block&& block) -> decltype(block()) {
  state::UserEditGuard guard(root, std::chrono::system_clock::now());
  const auto settle = [&] {
    for (const state::KeptUserCopy& kept : guard.finish()) say(kept_user_copy_line(root, kept));
  };
  try {
    auto result = block();
    settle();
    return result;
  } catch (...) {
    settle();
    throw;
  }
}

}  // namespace tolvar::agent::road
