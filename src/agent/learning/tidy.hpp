#pragma once

// The upkeep pass over a project's learned store. With the verdicts of the
// curation turns it retires the lessons they condemn and the weaker of
// contradicting lessons, folds recurring lessons into beliefs and re-exports
// the notes with old lessons aged out; without verdicts it only re-exports
// the notes.

#include <chrono>
#include <filesystem>

#include "agent/learning/curation.hpp"

namespace tolvar::agent::learning {

// Never fails; every read or write problem is passed over. An empty
// `verdict_for` means no verdict source.
void tidy_learned_store(const std::filesystem::path& root, const VerdictSource& verdict_for = {},
                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tolvar::agent::learning
