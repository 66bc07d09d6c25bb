#pragma once

// The project's end-to-end tests, run once against the app that is already
// answering: the runner is found from the project's own files, run in its own
// process group under a hard limit, and judged by its exit code. Nothing is
// installed for it; a project without a runner simply has no result.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/proof/runtime_proof_record.hpp"

namespace tolvar::agent::proof {

struct E2eLimits {
  // The whole run; past it the runner's process group is killed.
  std::chrono::seconds run_limit{600};
  // After that kill: how long the runner may take to end.
  std::chrono::milliseconds reap_grace{5000};
  // After the runner has ended: how long its output streams may take to close.
  std::chrono::milliseconds drain_grace{5000};
  // The last bytes kept of each output stream while it is read.
  std::size_t keep_per_stream = 262144;
};

// "npm run test:e2e" when package.json has a "test:e2e" script, else
// "npx playwright test" for a Playwright configuration file, else
// "npx cypress run" for a Cypress one; none otherwise. Only the root itself
// is looked at, and only regular files count.
std::optional<std::string> detect_e2e_command(const std::filesystem::path& root);

// Runs the detected runner in `root` and records the outcome; none when the
// project has no runner. Never throws: a runner that cannot be started, a
// failed wait and a time-out all end up in the result.
std::optional<E2eResult> run_e2e(const std::filesystem::path& root, const E2eLimits& limits = {});

}  // namespace tolvar::agent::proof
