#pragma once

// How the local model runs a list of texts: stopping, progress, threads.

#include <cstddef>
#include <functional>
#include <stop_token>

namespace tolvar::knowledge::embed {

// How a list of texts is run.
struct EmbedControl {
  // Once requested, texts not yet begun are skipped (their entries stay
  // none); a text under way finishes.
  std::stop_token stop{};
  // Told the number of texts finished so far after each one, one call at a
  // time and counting up, from whichever worker finished it.
  std::function<void(std::size_t done)> on_progress{};
  // Threads to use; 0 for one per core, bounded as the program's other pools.
  std::size_t workers = 0;
};

}  // namespace tolvar::knowledge::embed
