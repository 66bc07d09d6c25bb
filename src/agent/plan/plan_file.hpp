#pragma once

// The plan file `.tolvar/plan.json`: read fail-open, written whole.

#include <filesystem>
#include <optional>
#include <string>

#include "agent/plan/plan.hpp"

namespace tolvar::agent::plan {

// `<root>/.tolvar/plan.json`.
std::filesystem::path plan_file_path(const std::filesystem::path& root);

// The plan in the file, or none when the file is absent, unreadable, not UTF-8,
// not JSON or not of the plan's shape. Nothing is reported.
std::optional<Plan> load_plan(const std::filesystem::path& root);

// Parses the text of a plan file by the same rules; none on any failure.
std::optional<Plan> parse_plan_text(std::string_view text);

// The exact bytes `save_plan` writes for `plan`: two-space indented JSON,
// fields in declaration order, no newline after the final brace.
std::string render_plan(const Plan& plan);

// Writes `plan` as it is (no normalising) to `.tolvar/plan.json`, creating
// `.tolvar` when needed, through a temporary file and a rename, so a reader
// sees the old plan or the new one whole. Saves within one process are
// serialised; between processes the last rename wins. Returns the file's path;
// throws `Error` on an input/output failure (the previous file stays).
std::filesystem::path save_plan(const std::filesystem::path& root, const Plan& plan);

}  // namespace tolvar::agent::plan
