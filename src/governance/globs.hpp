#pragma once

// Exclusion patterns of the governance policy. A pattern with neither '/' nor
// '*' is a bare name matched as a plain suffix of the path; any other pattern
// is matched segment by segment ('**' spans any number of whole segments, '*'
// any run inside one segment), case-sensitively, anchored at both ends.
// Backslashes in both the path and the pattern count as '/'.

#include <string>
#include <string_view>
#include <vector>

namespace tolvar::governance {

// True when `path` matches one of `patterns`.
bool is_path_excluded(std::string_view path, const std::vector<std::string>& patterns);

// Anchored segment match of one pattern against one path, both already split at '/'.
bool match_glob_segments(const std::vector<std::string_view>& pattern, const std::vector<std::string_view>& path);

}  // namespace tolvar::governance
