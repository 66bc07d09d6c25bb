#pragma once

// The ways a test starts a child: plainly, below its keeper alone, on the
// kernel floor or on Landlock, each floor leaving one folder writable.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "platform/read_only_floor.hpp"

namespace tolvar::platform::testing {

enum class Mode { Plain, Keeper, Kernel, Landlock };

inline std::string mode_name(Mode mode) {
  switch (mode) {
    case Mode::Plain: return "Plain";
    case Mode::Keeper: return "KeeperAlone";
    case Mode::Kernel: return "KernelFloor";
    case Mode::Landlock: return "Landlock";
  }
  return "Unknown";
}

// Sets `options` up to start the `mode` way, `writable` the one folder a
// floor leaves writable. The reason to skip where this machine cannot.
inline std::optional<std::string> start_the_way(Mode mode, const std::filesystem::path& writable,
                                                SpawnOptions& options) {
  ReadOnlyFloor floor;
  floor.paths.emplace_back(writable, false);
  switch (mode) {
    case Mode::Plain:
      break;
    case Mode::Keeper:
      options.contained = true;
      break;
    case Mode::Kernel:
      if (!kernel_floor_support().available) return kernel_floor_support().reason();
      options.floor = floor;
      break;
    case Mode::Landlock:
      if (landlock_abi() < 1) return "no Landlock in this kernel";
      floor.landlock = true;
      options.floor = floor;
      break;
  }
  return std::nullopt;
}

}  // namespace tolvar::platform::testing
