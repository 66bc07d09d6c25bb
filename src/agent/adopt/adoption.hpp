#pragma once

// Whether a project was adopted from an existing codebase: `tolvar adopt`
// leaves its record `.tolvar/adopt.json`, and the runner then works
// incrementally on what is there instead of scaffolding anew.

#include <filesystem>

namespace tolvar::agent::adopt {

// True when `.tolvar/adopt.json` exists under `root` and is not a directory.
bool is_adopted(const std::filesystem::path& root);

}  // namespace tolvar::agent::adopt
