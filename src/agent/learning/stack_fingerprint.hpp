#pragma once

// The stack fingerprint of a project: lower-case terms made from the names of
// the packages it depends on (`package.json` and `Cargo.toml` in its root).
// Lessons learned on one stack matter most on the same stack, so selection
// and pitfall recording match these terms. Every declared dependency
// contributes; no list of known frameworks filters them.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::learning {

inline constexpr std::size_t kMaxStackTerms = 60;

// The distinct terms in order of first appearance, at most 60. Missing or
// broken manifests contribute nothing. Never fails.
std::vector<std::string> stack_fingerprint(const std::filesystem::path& root);

// Appends the new terms of one dependency name: each piece of its normalised
// form (split at "-") of at least 2 bytes, then the whole normalised name
// when it has at least 3 bytes.
void push_stack_terms(std::vector<std::string>& terms, std::string_view name);

}  // namespace tolvar::agent::learning
