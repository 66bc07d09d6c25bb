#pragma once

// Folding the early part of a long chat into one summary written by the base,
// so later turns carry its facts in far less space. One single-shot call of
// the base, off the UI thread; the loop applies the result.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "runtime/types.hpp"
#include "tui/app/turn_results.hpp"

namespace tolvar::tui {

struct CompactionJob {
  std::optional<std::string> base;  // none when offline
  std::filesystem::path project_root;
  std::vector<runtime::Message> messages;  // the oldest messages, to fold
  std::uint64_t generation = 0;
};

// Builds the runtime for a base (none: offline); throws when it cannot.
using RuntimeBuilder =
    std::function<std::unique_ptr<runtime::Runtime>(const std::optional<std::string>& base, const std::filesystem::path& root)>;

// The real builder: the base's single-shot runtime.
RuntimeBuilder base_runtime_builder();

// The system text that asks for the structured summary.
std::string_view compaction_prompt();

// Runs the call on the calling thread and returns the one result: a summary
// (at most 2,400 characters) or a failure when offline, when there is too
// little to fold, or when the base fails or says nothing.
CompactionResult compact_conversation(const CompactionJob& job, const RuntimeBuilder& build = base_runtime_builder(),
                                      std::stop_token stop = {});

}  // namespace tolvar::tui
