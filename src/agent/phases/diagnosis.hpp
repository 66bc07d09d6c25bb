#pragma once

// Small text helpers shared by the runner's steps: the likely cause of a
// failed worker call, the first JSON object of a reply, the tail of a command
// output and whether a Markdown section holds content. All pure.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent/state/next_step.hpp"

namespace tolvar::agent::phases {

// The catalog key ("diag.rate_limit" … "diag.generic") naming the likely cause.
// Case-sensitive: callers pass the text ASCII lower-cased.
std::string_view diagnose_worker_failure(std::string_view failure_text);

// The steps the text of a diagnosis key advises, in the order it names them
// (each fills one "{}" of the text); none for a key it does not know.
std::span<const state::NextStep> diagnosis_steps(std::string_view key);

// The first balanced JSON object, starting at the first "{"; strings and their
// escapes respected. Nothing when there is no "{" or it never closes.
std::optional<std::string> extract_json_object(std::string_view reply);

// The last 8 non-blank lines, trimmed, in order, joined by "\n"; beyond 1200
// characters cut to 1200 bytes at a character boundary plus "\n…[truncated]".
std::string tail_lines(std::string_view output);

// Whether the section whose heading starts at byte `start` (heading length
// `skip`) holds a line other than blanks and deeper headings before the next
// "## " heading.
bool section_has_content(std::string_view text, std::size_t start, std::size_t skip);

}  // namespace tolvar::agent::phases
